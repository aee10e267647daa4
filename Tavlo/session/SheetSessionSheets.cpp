// Commands on whole sheets: duplicating, deleting and renaming.
#include <stdexcept>
#include <string>

#include "Tavlo/session/SheetCommands.h"
#include "Tavlo/session/SheetSession.h"
#include "core/editing/SheetName.h"

namespace tavlo {

namespace {
void checkIndex(std::size_t index, const Workbook& workbook) {
  if (index >= workbook.sheetCount()) throw std::out_of_range("no sheet at index " + std::to_string(index));
}
}  // namespace

void SheetSession::duplicateSheet(std::size_t index) {
  if (index >= workbook_.sheetCount()) return;
  // What is typed belongs to the sheet it was typed on, which the copy is about to replace on show.
  if (!commitOpenEdit()) return;  // refused: the user mends it first
  std::size_t copy = index;
  performEdit("Duplicate Sheet", std::nullopt, [&](Workbook& workbook) {
    try {
      copy = workbook.copySheet(index);
    } catch (const SheetEditError&) {
      copy = index;  // a failed copy is not reported: the source is shown
    }
  });
  if (copy < workbook_.sheetCount() && copy != sheetIndex_) setSheetIndex(copy);
  resetSelection();
}

void SheetSession::deleteSheet(std::size_t index) {
  checkIndex(index, workbook_);
  checkSheetNameLock(*this, index, true);
  // What is typed is committed on its own sheet before the sheet list changes under it.
  if (!commitOpenEdit()) return;  // refused: the user mends it first
  const std::size_t before = sheetIndex_;
  performEdit("Delete Sheet", std::nullopt, [&](Workbook& workbook) { workbook.deleteSheet(index); });
  if (index != before) return;
  const auto visible = visibleSheetIndices();
  std::size_t next = 0;
  if (!visible.empty()) {
    next = visible.back();
    for (std::size_t candidate : visible) {
      if (candidate >= index) {
        next = candidate;
        break;
      }
    }
  }
  if (next != sheetIndex_) setSheetIndex(next);
  resetSelection();
}

void SheetSession::renameSheet(std::size_t index, const std::string& name) {
  checkIndex(index, workbook_);
  if (name != workbook_.sheet(index).name) checkSheetNameLock(*this, index, false);
  // A formula being typed names the sheet as it is called now: committed
  // first, it follows the rename as every formula in a cell does.
  if (!commitOpenEdit()) return;  // refused: the user mends it first
  performEdit("Rename Sheet", std::nullopt, [&](Workbook& workbook) { workbook.renameSheet(index, name); });
}

}  // namespace tavlo
