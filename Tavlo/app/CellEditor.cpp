#include "Tavlo/app/CellEditor.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/view/GridLayout.h"

namespace tavlo {

CellEditor::CellEditor(SpreadsheetView* view) : QPlainTextEdit(view), view_(view) {
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
  setTabChangesFocus(false);
  document()->setDocumentMargin(1);
  setStyleSheet(QStringLiteral(
      "QPlainTextEdit { background: white; color: black; border: 2px solid rgb(0, 122, 255); }"));
  hide();
}

std::string CellEditor::text() const {
  return toPlainText().toStdString();
}

void CellEditor::setText(const std::string& text) {
  setPlainText(QString::fromStdString(text));
  moveCursor(QTextCursor::End);
}

void CellEditor::fit(const QFont& font, const ViewRect& cell, double rightEdge) {
  if (this->font() != font) setFont(font);
  const QFontMetricsF metrics(font);
  double textWidth = 0;
  for (const QString& line : toPlainText().split(QLatin1Char('\n'))) {
    textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  }
  const ViewRect frame = GridLayout::editorFrame(cell, textWidth, metrics.height(), rightEdge);
  setGeometry(QRect(static_cast<int>(std::floor(frame.x)), static_cast<int>(std::floor(frame.y)),
                    static_cast<int>(std::ceil(frame.width)), static_cast<int>(std::ceil(frame.height))));
}

bool CellEditor::event(QEvent* event) {
  // The editor keeps no undo of its own: Ctrl+Z and Ctrl+Shift+Z reach the
  // menu, whose Undo drops the open edit ("Undo Typing").
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) return false;
  }
  return QPlainTextEdit::event(event);
}

void CellEditor::keyPressEvent(QKeyEvent* event) {
  if (view_->handleEditorKey(*event)) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace tavlo
