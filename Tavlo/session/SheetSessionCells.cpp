// Cell editing, the edit text of a cell, clearing, copying and pasting.
#include <algorithm>
#include <utility>

#include "Tavlo/session/SheetSession.h"
#include "core/editing/FormulaText.h"
#include "core/editing/ReferenceShift.h"
#include "core/formats/CellInput.h"
#include "core/formats/ValueFormatter.h"
#include "core/model/DecimalMath.h"
#include "core/model/UnwritableTextError.h"

namespace tavlo {

std::string editText(const Cell& cell, CellAddress at, const StyleTable& styles, DateSystem dateSystem) {
  if (const CellFormula* formula = cell.formula(); formula && formula->hasText())
    return "=" + FormulaText::at(*formula, at);
  const CellValue& value = cell.value;
  if (const Decimal* number = value.asNumber()) {
    const std::string code = styles.formatCode(cell.styleIndex);
    if (!ValueFormatter::isDateFormat(code)) return ValueFormatter::general(*number, 15);
    const bool whole = DecimalMath::truncate(*number, 0) == *number;
    std::string date =
        ValueFormatter::format(value, whole ? "yyyy/m/d" : "yyyy/m/d h:mm:ss", dateSystem).text;
    // A number outside the calendar ("########"), a time of day ("1900/1/0 12:00:00") or the
    // 1900 leap day would be typed or pasted back as text and lose the number: those show it plainly.
    if (!CellInput::parse(date, dateSystem).asNumber()) return ValueFormatter::general(*number, 15);
    return date;
  }
  if (const std::string* text = value.asText()) {
    if (text->empty()) return {};
    // A text that would read back as something else is written with the apostrophe that keeps it text.
    const bool readsBack = CellInput::parse(*text, dateSystem) == CellInput::value(value);
    return readsBack ? *text : "'" + *text;
  }
  if (const bool* truth = value.asBoolean()) return *truth ? "TRUE" : "FALSE";
  if (const CellError* error = value.asError()) return error->code();
  return {};
}

std::string editText(const Cell& cell, const StyleTable& styles, DateSystem dateSystem) {
  const CellFormula* formula = cell.formula();
  const CellAddress at = formula && formula->anchor ? *formula->anchor : CellAddress();
  return editText(cell, at, styles, dateSystem);
}

std::string SheetSession::editText(std::int64_t row, std::int64_t column) const {
  if (row < 0 || row >= CellAddress::maxRows || column < 0 || column >= CellAddress::maxColumns) return {};
  const CellAddress at(static_cast<int>(row), static_cast<int>(column));
  const Cell* cell = currentSheet().cells.find(at);
  return cell ? tavlo::editText(*cell, at, *workbook_.styles, workbook_.dateSystem) : std::string();
}

void SheetSession::beginEditing(CellEditing::Origin origin, std::optional<std::string> text) {
  CellAddress cell = selection_.cursor;
  if (const CellRange* merge = mergeContaining(cell)) cell = merge->start();
  const bool untouched = !text;
  std::string initial = text ? std::move(*text) : editText(cell.row, cell.column);
  setEditing(CellEditing{cell, std::move(initial), origin, untouched});
}

void SheetSession::commitEditing(std::int64_t movingRows, std::int64_t columns) {
  if (!editing_) return;
  const CellEditing edit = *editing_;
  const std::size_t sheet = sheetIndex_;
  setEditing(std::nullopt);
  if (!edit.untouched && edit.text != editText(edit.address.row, edit.address.column)) {
    try {
      performEdit("Typing", std::nullopt, [&](Workbook& workbook) {
        workbook.enter(CellInput::parse(edit.text, workbook.dateSystem), edit.address, sheet);
      });
    } catch (const UnwritableTextError& error) {
      setEditing(edit);  // the user mends the text rather than losing it
      if (showRefusal) showRefusal(error.what());
      return;
    } catch (...) {
      setEditing(edit);  // whatever failed, what was typed is not lost with it
      throw;
    }
  }
  moveCursor(movingRows, columns, false);
}

bool SheetSession::commitOpenEdit() {
  // A field's composition may be all that was typed, with no edit open yet.
  if (keepComposition) keepComposition();
  if (!editing_) return true;
  // Undoing the command that follows must leave what was typed, as after Return.
  const std::shared_ptr<UndoManager> undo = undoManager.lock();
  const bool own = undo && undo->groupingLevel() == 0;
  if (own) undo->beginUndoGrouping();
  try {
    commitEditing(0, 0);
  } catch (...) {
    // A group left open would hold every later step and leave undo answering false.
    if (own && undo->groupingLevel() > 0) {
      try {
        undo->endUndoGrouping();
      } catch (...) {  // the first failure is the one passed on
      }
    }
    throw;
  }
  if (own) undo->endUndoGrouping();
  return !editing_;
}

void SheetSession::clearSelectedCells() {
  const std::size_t sheet = sheetIndex_;
  const CellRange range = selection_.range;
  performEdit("Clear", std::nullopt, [&](Workbook& workbook) { workbook.clearContents(range, sheet); });
}

std::optional<CellRange> SheetSession::blockForCopy() const {
  return selectedCellRange().value_or(CellRange(selection_.cursor));
}

std::optional<CellClip> SheetSession::copySelection() const {
  const CellRange block = *blockForCopy();
  // A whole sheet would be 2^34 texts; past the cap nothing is copied.
  if (block.cellCount() > maxBlockCells) return std::nullopt;
  CellClip clip{block.start().row, block.start().column, {}};
  clip.rows.assign(static_cast<std::size_t>(block.rowCount()),
                   std::vector<std::string>(static_cast<std::size_t>(block.columnCount())));
  const StyleTable& styles = *workbook_.styles;
  currentSheet().cells.forEachIn(block, [&](CellAddress at, const Cell& cell) {
    clip.rows[at.row - block.start().row][at.column - block.start().column] =
        tavlo::editText(cell, at, styles, workbook_.dateSystem);
  });
  return clip;
}

bool SheetSession::paste(const std::vector<std::vector<std::string>>& rows, std::optional<CellAddress> origin,
                         const std::string& actionName) {
  if (rows.empty()) return true;
  // An origin off the sheet cannot come from a copy; its distances could overflow.
  if (origin && !origin->isOnSheet()) origin.reset();
  const CellRange target = selection_.kind == Selection::Kind::cells
                               ? selection_.range
                               : selectedCellRange().value_or(CellRange(selection_.range.start()));
  std::vector<PasteItem> items;
  const bool fill = rows.size() == 1 && rows[0].size() == 1 && target.cellCount() > 1;
  if (fill) {
    if (target.cellCount() > maxBlockCells) return false;
    items.reserve(static_cast<std::size_t>(target.cellCount()));
    for (int r = target.start().row; r <= target.end().row; ++r) {
      for (int c = target.start().column; c <= target.end().column; ++c) {
        items.push_back({CellAddress(r, c), origin, &rows[0][0]});
      }
    }
  } else {
    std::int64_t texts = 0;
    for (const auto& row : rows) texts += static_cast<std::int64_t>(row.size());
    if (texts > maxBlockCells) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < rows[i].size(); ++j) {
        const std::int64_t row = std::int64_t{target.start().row} + static_cast<std::int64_t>(i);
        const std::int64_t column = std::int64_t{target.start().column} + static_cast<std::int64_t>(j);
        if (row >= CellAddress::maxRows || column >= CellAddress::maxColumns) continue;
        std::optional<CellAddress> source;
        if (origin) {
          source = CellAddress(static_cast<int>(origin->row + static_cast<std::int64_t>(i)),
                               static_cast<int>(origin->column + static_cast<std::int64_t>(j)));
        }
        items.push_back({CellAddress(static_cast<int>(row), static_cast<int>(column)), source, &rows[i][j]});
      }
    }
  }
  const std::size_t sheet = sheetIndex_;
  try {
    pasteItems(actionName, items, sheet);
  } catch (const UnwritableTextError& error) {
    // Nothing of the paste went in: a save would fail on that one formula.
    if (showRefusal) showRefusal(error.what());
    return true;
  }
  if (!fill && !items.empty()) {
    setCursor(target.start().row, target.start().column, false, true);
    setCursor(items.back().target.row, items.back().target.column, true, true);
  }
  return true;
}

void SheetSession::pasteItems(const std::string& actionName, const std::vector<PasteItem>& items,
                              std::size_t sheet) {
  performEdit(actionName, std::nullopt, [&](Workbook& workbook) {
    const auto& merges = *workbook.sheet(sheet).merges;
    for (const PasteItem& item : items) {
      // A position hidden under a merge would land in the merge's top-left cell and
      // overwrite what was pasted there, a formula moved for the wrong cell.
      const bool covered = std::any_of(merges.begin(), merges.end(), [&](const CellRange& merge) {
        return merge.contains(item.target) && merge.start() != item.target;
      });
      if (covered) continue;
      std::string text = *item.text;
      if (item.source && CellInput::isFormula(text)) {
        text =
            "=" + ReferenceShift::shift(std::string_view(text).substr(1), item.target.row - item.source->row,
                                        item.target.column - item.source->column);
      }
      workbook.enter(CellInput::parse(text, workbook.dateSystem), item.target, sheet);
    }
  });
}

}  // namespace tavlo
