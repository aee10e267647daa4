// Commands on whole sheets: duplicating, deleting, renaming and changing a sheet's role.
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
  performEdit("Rename Sheet", std::nullopt, [&](Workbook& workbook) { workbook.renameSheet(index, name); });
}

void setSheetRole(std::size_t index, bool ai, SheetSession& session) {
  if (index >= session.workbook().sheetCount()) return;
  const auto now = std::chrono::floor<std::chrono::seconds>(session.clock());
  const SheetRole role =
      ai ? SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), now)))
         : SheetRole::original();
  session.performEdit(ai ? "Let AI Edit" : "Mark as Original Data", std::nullopt,
                      [&](Workbook& workbook) { workbook.mutableSheet(index).role = role; });
}

std::string message(const SheetName::Problem& problem) {
  switch (problem.kind()) {
    case SheetName::Problem::Kind::empty:
      return "The sheet name can't be empty.";
    case SheetName::Problem::Kind::tooLong:
      return "Sheet names can be at most 31 characters long.";
    case SheetName::Problem::Kind::apostropheAtEdge:
      return "Sheet names can't begin or end with an apostrophe.";
    case SheetName::Problem::Kind::reserved:
      return "\u201CHistory\u201D is a name Excel reserves for itself.";
    case SheetName::Problem::Kind::duplicate:
      return "Another sheet already has this name.";
    case SheetName::Problem::Kind::invalidCharacter:
      return "Sheet names can't contain \u201C" + problem.character() + "\u201D.";
  }
  return {};
}

}  // namespace tavlo
