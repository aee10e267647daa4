/*
 * Keeps the formula bar in step with the session and turns what happens in its field into session
 * edits. While an edit is open the bar shows that edit's address and text; otherwise it shows the
 * cursor cell's edit text. Typing in the field opens an edit from the formula bar if none is open.
 * Return, Tab, Backtab and Escape commit or cancel it, and the grid gets the keyboard back only
 * when no edit remains open.
 */
#include "Tavlo/view/FormulaBarModel.h"

namespace tavlo {

CellAddress FormulaBarModel::currentCell() const {
  if (const auto& editing = session_.editing()) return editing->address;
  return session_.selection().cursor;
}

std::string FormulaBarModel::wantedText() const {
  if (const auto& editing = session_.editing()) return editing->text;
  const CellAddress cursor = session_.selection().cursor;
  return session_.editText(cursor.row, cursor.column);
}

std::optional<std::string> FormulaBarModel::fieldUpdate(const std::string& fieldText,
                                                        bool fieldIsComposing) const {
  // While the field is composing input, its text is not replaced, so the text being composed is
  // left as it is.
  if (fieldIsComposing) return std::nullopt;
  std::string wanted = wantedText();
  // Returns a text only when it differs, so an up-to-date field is not rewritten.
  if (wanted == fieldText) return std::nullopt;
  return wanted;
}

std::optional<std::string> FormulaBarModel::notRecalculatedTooltip() const {
  if (session_.editing()) return std::nullopt;
  const CellAddress cursor = session_.selection().cursor;
  const Cell* cell = session_.currentSheet().cells.find(cursor.row, cursor.column);
  const CellFormula* formula = cell ? cell->formula() : nullptr;
  // Only a formula whose status is not recalculated gets a tooltip, giving the status's reason.
  if (!formula || !formula->status.isNotRecalculated()) return std::nullopt;
  return "Tavlo shows the value saved in the file: " + formula->status.reason() + ".";
}

void FormulaBarModel::beginEditing() {
  if (!session_.editing()) {
    session_.beginEditing(CellEditing::Origin::formulaBar);
    return;
  }
  // An edit already open keeps its address and text; only its origin changes to the formula bar.
  session_.modifyEditing([](CellEditing& editing) { editing.origin = CellEditing::Origin::formulaBar; });
}

void FormulaBarModel::dropUntouchedEdit() {
  // An edit that was opened but never changed is dropped instead of being committed.
  if (session_.editing() && session_.editing()->untouched) session_.setEditing(std::nullopt);
}

void FormulaBarModel::textChanged(const std::string& text) {
  if (!session_.editing()) session_.beginEditing(CellEditing::Origin::formulaBar);
  session_.modifyEditing([&](CellEditing& editing) { editing.text = text; });
}

void FormulaBarModel::handle(FieldCommand command, bool shift) {
  switch (command) {
    case FieldCommand::returnKey:
      // Return moves one row down and Shift+Return one row up, in the same column; Tab and Backtab
      // move one column right or left.
      session_.commitEditing(shift ? -1 : 1, 0);
      break;
    case FieldCommand::tab:
      session_.commitEditing(0, 1);
      break;
    case FieldCommand::backtab:
      session_.commitEditing(0, -1);
      break;
    case FieldCommand::escape:
      session_.setEditing(std::nullopt);
      break;
  }
  // A refused entry stays in the field, with the keyboard, to be mended.
  if (session_.editing()) return;
  if (session_.focusGrid) session_.focusGrid();
}

}  // namespace tavlo
