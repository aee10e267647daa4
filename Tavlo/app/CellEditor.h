#pragma once
// The in-cell editor: one text field the spreadsheet view lays over the
// edited cell. It keeps no edit of its own; the session's open edit is the
// state, which the view mirrors into it. It scrolls sideways instead of
// wrapping, holds line breaks without growing taller, and hands the keys of
// the editor's key table (Return, Tab, Escape, the arrows of a typed edit)
// to the view before handling anything else.

#include <QPlainTextEdit>
#include <string>

#include "Tavlo/view/ViewRect.h"

namespace tavlo {

class SpreadsheetView;

class CellEditor : public QPlainTextEdit {
 public:
  explicit CellEditor(SpreadsheetView* view);

  std::string text() const;
  // Replaces the text, leaving the caret at its end.
  void setText(const std::string& text);
  // Takes the font when it differs and sets the frame: over the cell, as
  // wide as the text needs up to `rightEdge`, never smaller than the cell.
  void fit(const QFont& font, const ViewRect& cell, double rightEdge);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  SpreadsheetView* view_;
};

}  // namespace tavlo
