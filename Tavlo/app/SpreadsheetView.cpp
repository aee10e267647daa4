#include "Tavlo/app/SpreadsheetView.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

#include "Tavlo/app/CellEditor.h"
#include "Tavlo/app/KeyTranslation.h"
#include "Tavlo/view/GridKeys.h"
#include "Tavlo/view/GridNavigation.h"

namespace tavlo {
namespace {

// Twenty steps a second, as fast as a held key repeats.
constexpr int autoscrollInterval = 50;

SheetAxis otherAxis(SheetAxis axis) {
  return axis == SheetAxis::rows ? SheetAxis::columns : SheetAxis::rows;
}

// What an input method shows in the editor and has not committed.
QString preeditText(const CellEditor& editor) {
  return editor.textCursor().block().layout()->preeditAreaText();
}

}  // namespace

SpreadsheetView::SpreadsheetView(std::shared_ptr<SheetSession> session, std::shared_ptr<FontBook> fonts,
                                 QWidget* parent)
    : GridWidget(std::move(fonts), parent), session_(std::move(session)) {
  // Not on a click: a click takes the keyboard only once the typing it
  // interrupts is taken in (commitPendingEdit); a refused entry keeps it.
  setFocusPolicy(Qt::TabFocus);
  // Keys typed at the grid reach the input method first.
  setAttribute(Qt::WA_InputMethodEnabled);
  editor_ = new CellEditor(this);
  sizeLabel_ = new QLabel(this);
  sizeLabel_->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(255, 255, 255, 242); color: black; border: 1px solid rgb(179, 179, 179);"
      " border-radius: 4px; font-size: 11pt; }"));
  sizeLabel_->hide();
  autoscrollTimer_ = new QTimer(this);
  autoscrollTimer_->setInterval(autoscrollInterval);
  connect(autoscrollTimer_, &QTimer::timeout, this, [this] { autoscrollStep(); });
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { editorTextChanged(); });
  rebuildCanvas();
  setSelection(session_->selection());
  watch_ = std::make_unique<SessionWatch>(
      *session_,
      [this](std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
      },
      SessionWatch::Actions{[this] { rebuildCanvas(); }, [this] { syncEditor(); },
                            [this] { selectionDidChange(); }});
  if (session_->editing()) syncEditor();
  session_->keepComposition = [this] { keepComposition(); };
  session_->composing = [this] { return editorIsComposing(); };
}

SpreadsheetView::~SpreadsheetView() {
  session_->keepComposition = nullptr;
  session_->composing = nullptr;
  // The editor outlives this part of the object; its last signals must not reach it.
  QObject::disconnect(editor_, nullptr, this, nullptr);
}

void SpreadsheetView::rebuildCanvas() {
  const CanvasKey key{session_->currentSheet().id, session_->zoom()};
  if (canvasKey_ != key) needsInitialScroll_ = true;
  canvasKey_ = key;
  setCanvas(SheetCanvas::make(*session_, sharedFonts()));
}

void SpreadsheetView::selectionDidChange() {
  // A cursor moved past the grid's last line makes the grid longer.
  if (canvas() && !canvas()->holds(session_->selection().cursor)) rebuildCanvas();
  setSelection(session_->selection());
  scrollSelectionIntoView();
  // The input method opens its candidate window beside the cell typing goes to.
  updateMicroFocus(Qt::ImCursorRectangle);
}

void SpreadsheetView::scrollSelectionIntoView() {
  scrollCellIntoView(session_->selection().cursor);
}

void SpreadsheetView::didLayout() {
  // A widget's size means nothing before it is shown (Qt gives new widgets
  // a placeholder size); showing it delivers the real one.
  if (needsInitialScroll_ && isVisible() && width() > 0 && height() > 0) {
    needsInitialScroll_ = false;
    scrollSelectionIntoView();
  }
  layoutEditor();
  updateMicroFocus(Qt::ImCursorRectangle);
}

void SpreadsheetView::showEvent(QShowEvent* event) {
  GridWidget::showEvent(event);
  didLayout();
}

void SpreadsheetView::syncEditor() {
  const std::optional<CellEditing>& editing = session_->editing();
  fillingEditor_ = true;
  if (!editing) {
    editorComposing_ = false;
    editOpenedByComposition_ = false;
    if (editor_->isVisible()) {
      const bool typing = editor_->hasFocus();
      editor_->hide();
      editor_->setText("");
      if (typing) setFocus();
    }
  } else {
    if (editor_->isHidden()) editor_->show();
    // Every change typed here is in the session at once, so a text that
    // differs was rewritten under the typing (a formula following inserted
    // lines); the caret keeps its distance from the end. A composition is
    // never rewritten: the session refuses such a change.
    if (!editorIsComposing() && editor_->text() != editing->text) {
      const bool typedInto = editor_->hasFocus();
      QTextCursor caret = editor_->textCursor();
      const int fromEnd = static_cast<int>(editor_->toPlainText().size()) - caret.position();
      editor_->setText(editing->text);
      if (typedInto) {
        caret = editor_->textCursor();
        caret.setPosition(std::max(0, static_cast<int>(editor_->toPlainText().size()) - fromEnd));
        editor_->setTextCursor(caret);
      }
    }
  }
  fillingEditor_ = false;
  layoutEditor();
}

void SpreadsheetView::layoutEditor() {
  const std::optional<CellEditing>& editing = session_->editing();
  if (!canvas() || !editing) return;
  const SheetCanvas& canvas = *this->canvas();
  const CellAddress address = editing->address;
  const ViewRect cell = GridLayout::viewRect(canvas, canvas.area(address), scrollOffset());
  const Cell* stored = canvas.sheet().cells.find(address.row, address.column);
  const ResolvedFont& font = canvas.styles().style(stored ? stored->styleIndex : 0).font;
  editor_->fit(fonts().font(font, canvas.geometry().fontPoints(font.size)), cell,
               frames().columnHeader.maxX());
  updateMicroFocus(Qt::ImCursorRectangle);
}

void SpreadsheetView::beginEditing(CellEditing::Origin origin, std::optional<std::string> text,
                                   const QKeyEvent* replay) {
  session_->beginEditing(origin, std::move(text));
  syncEditor();
  if (!session_->editing()) return;
  editor_->setFocus();
  editor_->moveCursor(QTextCursor::End);
  if (replay) {
    offerToEditor(*replay);
  }
}

void SpreadsheetView::editorTextChanged() {
  if (fillingEditor_ || !session_->editing()) return;
  std::string text = editor_->text();
  if (text != session_->editing()->text) {
    session_->modifyEditing([&](CellEditing& editing) { editing.text = std::move(text); });
  }
  layoutEditor();
}

bool SpreadsheetView::handleEditorKey(const QKeyEvent& event) {
  const std::optional<CellEditing>& editing = session_->editing();
  if (!editing) return false;
  const auto command = GridKeys::editorCommand(gridKey(event), keyModifiers(event), editing->origin);
  if (!command) return false;
  if (*command == EditorCommand::insertLineBreak) {
    editor_->insertPlainText(QStringLiteral("\n"));
    return true;
  }
  GridNavigation::perform(*session_, *command);
  // A refused entry stays in the editor, with the keyboard, to be mended.
  if (session_->editing()) {
    editor_->setFocus();
  } else {
    setFocus();
  }
  return true;
}

int SpreadsheetView::pageRows() const {
  if (!canvas()) return GridNavigation::pageRows(std::nullopt, 0);
  return GridNavigation::pageRows(frames().main.height, canvas()->geometry().rows().defaultSize());
}

int SpreadsheetView::firstVisibleLine(SheetAxis axis) const {
  return canvas() ? GridNavigation::firstVisibleLine(*canvas(), axis, scrollOffset()) : 0;
}

void SpreadsheetView::offerToEditor(const QKeyEvent& key) {
  // Offered once: what the editor hands back to the grid is dropped there.
  const QScopedValueRollback offering(offeringKey_, true);
  QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                 static_cast<ushort>(key.count()));
  QCoreApplication::sendEvent(editor_, &copy);
}

void SpreadsheetView::keyPressEvent(QKeyEvent* event) {
  if (session_->editing() && editor_->isVisible()) {
    // An open entry has every key: one reaching the grid (which holds the
    // keyboard for a moment after an input method's pick) is offered to the
    // editor, once (the editor keeps what it does not take). No grid command
    // runs over the entry: the edit key would open a new edit over what was
    // typed.
    event->accept();
    if (offeringKey_) return;
    editor_->setFocus();
    offerToEditor(*event);
    return;
  }
  const KeyModifiers modifiers = keyModifiers(*event);
  if (const auto command = GridKeys::gridCommand(gridKey(*event), modifiers)) {
    event->accept();
    if (*command == GridCommand::beginEditing) {
      beginEditing(CellEditing::Origin::editing);
    } else {
      GridNavigation::perform(*session_, *command, pageRows(), modifiers.shift);
    }
    return;
  }
  if (GridKeys::startsTyping(event->text().toStdString(), modifiers)) {
    event->accept();
    beginEditing(CellEditing::Origin::typing, std::string(), event);
    return;
  }
  GridWidget::keyPressEvent(event);
}

void SpreadsheetView::inputMethodEvent(QInputMethodEvent* event) {
  event->accept();
  // Text the input method commits because the editor takes the keyboard is
  // a composition the user dropped: ibus keeps it after Escape.
  if (focusingEditor_) return;
  const bool composing = !event->preeditString().isEmpty();
  const bool empty = !composing && event->commitString().isEmpty();
  // An input method may answer what an event sets off with another event at
  // once, to whatever has the keyboard then; a nested one only reaches the
  // open editor.
  if (handlingInputMethod_) {
    if (session_->editing() && (!empty || editorComposing_) && !cancelDroppedComposition(*event)) {
      QCoreApplication::sendEvent(editor_, event);
      editorComposing_ = composing;
    }
    return;
  }
  const QScopedValueRollback handling(handlingInputMethod_, true);
  if (!session_->editing()) {
    if (empty) return;
    session_->beginEditing(CellEditing::Origin::typing, std::string());
    syncEditor();
    if (!session_->editing()) return;
    editOpenedByComposition_ = true;
  } else if (empty && !editorComposing_) {
    // An input method clearing itself after a commit or a reset: nothing to show.
    return;
  }
  if (cancelDroppedComposition(*event)) return;
  QCoreApplication::sendEvent(editor_, event);
  editorComposing_ = composing;
  updateMicroFocus(Qt::ImCursorRectangle);
  if (!composing) focusEditorLater();
}

bool SpreadsheetView::cancelDroppedComposition(const QInputMethodEvent& event) {
  if (!event.commitString().isEmpty()) editOpenedByComposition_ = false;
  if (!editOpenedByComposition_ || !editorComposing_ || !event.preeditString().isEmpty() ||
      !event.commitString().isEmpty())
    return false;
  // Nothing was typed: the cell keeps what it held, as Escape in the editor
  // leaves it. The input method forgets the text it may still hold, which it
  // would otherwise commit to the grid when the keyboard next moves.
  session_->setEditing(std::nullopt);
  syncEditor();
  QGuiApplication::inputMethod()->reset();
  return true;
}

void SpreadsheetView::focusEditorLater() {
  // Moving the keyboard makes the input method commit what it holds, to the
  // grid, at once: never from inside one of its events. The editor takes it
  // once nothing is being composed; a composition begun since waits for its
  // own commit.
  if (editorFocusPending_) return;
  editorFocusPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        editorFocusPending_ = false;
        if (editorComposing_ || !session_->editing() || editor_->isHidden() ||
            window()->focusWidget() != this)
          return;
        const QScopedValueRollback focusing(focusingEditor_, true);
        editor_->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

bool SpreadsheetView::editorIsComposing() const {
  return editorComposing_ || !preeditText(*editor_).isEmpty();
}

void SpreadsheetView::keepComposition() {
  // As in a text field, a click elsewhere keeps what is shown of a
  // composition (given to the editor by the grid, or typed in the editor):
  // the input method is asked to commit it, and what it leaves is taken as
  // typed and the input method told to forget it.
  if (!editorIsComposing()) return;
  QGuiApplication::inputMethod()->commit();
  if (!editorIsComposing()) return;
  QInputMethodEvent commit;
  commit.setCommitString(preeditText(*editor_));
  QCoreApplication::sendEvent(editor_, &commit);
  editorComposing_ = false;
  editOpenedByComposition_ = false;
  QGuiApplication::inputMethod()->reset();
}

QVariant SpreadsheetView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (editor_->isVisible()) {
    const QVariant answer = editor_->inputMethodQuery(query);
    if (answer.typeId() == QMetaType::QRectF) return answer.toRectF().translated(editor_->pos());
    if (answer.typeId() == QMetaType::QRect) return answer.toRect().translated(editor_->pos());
    return answer;
  }
  if (query == Qt::ImCursorRectangle && canvas()) {
    // The candidate window opens beside the cell that typing would edit.
    const CellAddress cursor = session_->selection().cursor;
    const ViewRect cell = GridLayout::viewRect(*canvas(), canvas()->area(cursor), scrollOffset());
    return QRectF(cell.x, cell.y, cell.width, cell.height);
  }
  return GridWidget::inputMethodQuery(query);
}

void SpreadsheetView::mousePressEvent(QMouseEvent* event) {
  press(event, false);
}

void SpreadsheetView::mouseDoubleClickEvent(QMouseEvent* event) {
  press(event, true);
}

void SpreadsheetView::press(QMouseEvent* event, bool doubleClick) {
  event->accept();
  if (event->button() != Qt::LeftButton) {
    // The keyboard comes with any press, as to a widget taking it on a
    // click, but only a left click takes an open entry in: the entry keeps it.
    if (!session_->editing()) setFocus(Qt::MouseFocusReason);
    return;
  }
  if (!commitPendingEdit()) return;
  const auto cell = cellAt(event->position());
  if (!cell) return;
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  session_->setCursor(cell->row, cell->column, shift, false);
  if (doubleClick && !shift) beginEditing(CellEditing::Origin::editing);
}

void SpreadsheetView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!event->buttons().testFlag(Qt::LeftButton) || session_->editing()) return;
  dragTo(std::nullopt, event->position());
}

void SpreadsheetView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  stopAutoscroll();
}

void SpreadsheetView::focusOutEvent(QFocusEvent* event) {
  // A dialog or another window took the keyboard: the drag is over.
  stopAutoscroll();
  GridWidget::focusOutEvent(event);
}

void SpreadsheetView::dragTo(std::optional<SheetAxis> header, QPointF point) {
  if (!canvas()) return;
  const ViewPoint target =
      GridNavigation::autoscroll(frames(), {point.x(), point.y()}, scrollOffset(), header != SheetAxis::rows,
                                 header != SheetAxis::columns);
  const bool scrolls = target != scrollOffset();
  scrollTo(target);
  if (const auto cell = cellAt(point)) {
    if (header) {
      selectLines(*header, index(*header, *cell), true);
    } else {
      session_->setCursor(cell->row, cell->column, true, true);
    }
  }
  if (!scrolls) return stopAutoscroll();
  drag_ = Drag{header, point};
  if (!autoscrollTimer_->isActive()) autoscrollTimer_->start();
}

void SpreadsheetView::autoscrollStep() {
  if (!drag_ || session_->editing()) return stopAutoscroll();
  const Drag drag = *drag_;
  dragTo(drag.header, drag.point);
}

void SpreadsheetView::stopAutoscroll() {
  autoscrollTimer_->stop();
  drag_.reset();
}

bool SpreadsheetView::commitPendingEdit() {
  // Either field's composition is taken in with the rest of the typing. A
  // refused entry keeps the cursor and the keyboard where it is typed.
  if (!session_->commitOpenEdit()) return false;
  setFocus();
  return true;
}

void SpreadsheetView::selectLines(SheetAxis axis, int line, bool extending) {
  GridNavigation::selectLines(*session_, axis, line, extending, firstVisibleLine(otherAxis(axis)));
}

void SpreadsheetView::headerDragged(SheetAxis axis, QPointF point) {
  dragTo(axis, point);
}

void SpreadsheetView::headerMenuRequested(SheetAxis axis, int line, QPoint globalPosition) {
  if (!GridNavigation::selectsWholeLine(session_->selection(), axis, line)) {
    if (!commitPendingEdit()) return;
    GridNavigation::selectLineForMenu(*session_, axis, line, firstVisibleLine(otherAxis(axis)));
  }
  if (showHeaderMenu) showHeaderMenu(axis, globalPosition);
}

void SpreadsheetView::previewResize(SheetAxis axis, LineSpan lines, double pixels, QPointF point) {
  if (!canvas()) return;
  const auto dragged = GridNavigation::draggedSize(axis, pixels, session_->zoom(), canvas()->digitWidth());
  session_->setResizePreview(ResizePreview{axis, lines, dragged.size});
  const QString text =
      (axis == SheetAxis::columns ? QCoreApplication::translate("SpreadsheetView", "Width: ")
                                  : QCoreApplication::translate("SpreadsheetView", "Height: ")) +
      QLocale().toString(dragged.size, 'f', 2) + QStringLiteral(" (") + QString::number(dragged.pixels) +
      QStringLiteral(" px)");
  sizeLabel_->setText(text);
  const QSize fitted = sizeLabel_->sizeHint();
  const ViewRect frame =
      GridNavigation::sizeLabelFrame({point.x(), point.y()}, fitted.width() + 10, fitted.height() + 4,
                                     {0, 0, static_cast<double>(width()), static_cast<double>(height())});
  sizeLabel_->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                          static_cast<int>(frame.height));
  sizeLabel_->show();
  sizeLabel_->raise();
}

void SpreadsheetView::finishResize() {
  sizeLabel_->hide();
  autoscrollTimer_ = new QTimer(this);
  autoscrollTimer_->setInterval(autoscrollInterval);
  connect(autoscrollTimer_, &QTimer::timeout, this, [this] { autoscrollStep(); });
  const std::optional<ResizePreview> preview = session_->resizePreview();
  if (!preview) return;
  session_->setResizePreview(std::nullopt);
  if (preview->size <= 0) {
    session_->setHidden(true, preview->axis, preview->lines);
  } else {
    session_->setSize(preview->size, preview->axis, preview->lines);
  }
}

void SpreadsheetView::autoFit(SheetAxis axis, LineSpan lines) {
  if (fitLines) fitLines(axis, lines);
}

void SpreadsheetView::cornerPressed() {
  if (!commitPendingEdit()) return;
  session_->selectAll();
}

}  // namespace tavlo
