#include "Tavlo/app/CellEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Tavlo/app/KeyTranslation.h"
#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/view/GridLayout.h"

namespace tavlo {
namespace {

// The accent border's width and the text's margin inside it.
constexpr int borderWidth = 2;
constexpr int textMargin = 1;

}  // namespace

CellEditor::CellEditor(SpreadsheetView* view) : QPlainTextEdit(view), view_(view) {
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUndoRedoEnabled(false);
  setTabChangesFocus(false);
  document()->setDocumentMargin(textMargin);
  setStyleSheet(
      QStringLiteral(
          "QPlainTextEdit { background: white; color: black; border: %1px solid rgb(0, 122, 255); }")
          .arg(borderWidth));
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
  // The glyphs' box of the lines as the editor lays them out: a line in a
  // fallback font (Chinese in a Latin family) reaches higher and lower than
  // the cell font. The leading below it may fall outside.
  double glyphsHeight = metrics.ascent() + metrics.descent();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    document()->documentLayout()->blockBoundingRect(block);  // lays the block out
    if (block.layout()->lineCount() == 0) continue;
    const QTextLine line = block.layout()->lineAt(0);
    glyphsHeight = std::max(glyphsHeight, line.ascent() + line.descent());
  }
  const double needed = glyphsHeight + 2 * (borderWidth + textMargin);
  const ViewRect frame = GridLayout::editorFrame(cell, textWidth, needed, rightEdge);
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
  if (event->isAccepted()) return;
  // The text field leaves text whose first character Qt's tables do not
  // know (unassigned, a noncharacter, a letter newer than its tables): it is
  // typed here, once.
  if (GridKeys::startsTyping(event->text().toStdString(), keyModifiers(*event)))
    insertPlainText(event->text());
  // Whatever the field leaves stays here: handed on to the grid, a key would
  // run a grid command over the open entry (the edit key opening a new edit
  // over it), or come back to the editor again.
  event->accept();
}

}  // namespace tavlo
