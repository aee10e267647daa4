#pragma once
// What the formula bar shows and does, without Qt: the current cell's name,
// the text of its field, the warning for a formula shown with its saved value,
// and what typing, Return, Tab and Escape in the field do to the session's one
// cell edit (the same edit the in-cell editor shows). The widget only paints
// and forwards; it holds no state of its own.

#include <optional>
#include <string>

#include "Tavlo/session/SheetSession.h"

namespace tavlo {

class FormulaBarModel {
 public:
  // The keys the field hands over instead of handling them itself.
  enum class FieldCommand { returnKey, tab, backtab, escape };

  // The session must outlive the model.
  explicit FormulaBarModel(SheetSession& session) : session_(session) {}

  // The open edit's cell, else the cursor.
  CellAddress currentCell() const;
  // "B7": the current cell in A1 form.
  std::string nameBoxText() const { return currentCell().a1(); }
  // The open edit's text, else the cursor cell's edit text.
  std::string wantedText() const;
  // The text to put into the field now, or none to leave it alone: what an
  // input method composes in the field is never replaced, and an equal text
  // is not written again (the caret stays). The user's own typing is in the
  // session at once, so an open edit's text that differs from the field's
  // was rewritten under it (a formula following inserted lines) and is shown.
  std::optional<std::string> fieldUpdate(const std::string& fieldText, bool fieldIsComposing) const;
  // The tooltip of the "Not recalculated" mark; none hides the mark (an edit
  // is open, or the cursor cell has no formula shown with its saved value).
  std::optional<std::string> notRecalculatedTooltip() const;

  // Whether a cell edit is open, begun in either field.
  bool editOpen() const { return session_.editing().has_value(); }
  // The user's first change in the field (or the start of a composition in
  // it): opens an edit of the cursor cell, or takes over the one open, as
  // the bar's.
  void beginEditing();
  // A composition that opened the edit was dropped having typed nothing:
  // the edit closes unless the user changed its text meanwhile.
  void dropUntouchedEdit();
  // The field's whole text after a change becomes the edit's text.
  void textChanged(const std::string& text);
  // Return (Shift: upwards), Tab, Shift-Tab commit and move; Escape drops the
  // edit. The grid gets the keyboard focus back after each, unless a refused
  // entry stays open in the field to be mended.
  void handle(FieldCommand command, bool shift = false);

 private:
  SheetSession& session_;
};

}  // namespace tavlo
