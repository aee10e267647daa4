#pragma once
// The grid of a workbook window bound to the document's editing session:
// it keeps a canvas of the session (rebuilt once per event-loop turn of
// changes, through SessionWatch), follows the selection and scrolls the
// cursor cell into view, hosts the in-cell editor, and turns the mouse and
// the keys into session calls. What a key or a click means is decided in
// TavloView (GridKeys, GridNavigation); this widget only translates events.
// Like the session it serves, it belongs to the main thread: its entry
// points do nothing when called from any other.

#include <QLabel>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/SessionWatch.h"

namespace tavlo {

class CellEditor;

class SpreadsheetView : public GridWidget {
 public:
  SpreadsheetView(std::shared_ptr<SheetSession> session, std::shared_ptr<FontBook> fonts,
                  QWidget* parent = nullptr);
  ~SpreadsheetView() override;

  SheetSession& session() const { return *session_; }
  CellEditor* editor() const { return editor_; }

  // Shows the menu of a header at a global position, without waiting for
  // it (no nested event loop); the command layer sets it. By the time it is
  // called the clicked line is selected.
  std::function<void(SheetAxis, QPoint)> showHeaderMenu;
  // Fits the lines to their content (a double-click on a header border); the command layer sets it.
  std::function<void(SheetAxis, LineSpan)> fitLines;

  // Builds a new canvas from the session; after a change of sheet or zoom
  // the cursor cell is scrolled into view at the next layout of the shown
  // view with a size.
  void rebuildCanvas();
  // Repaints the selection and scrolls its cursor cell into view.
  void selectionDidChange();
  void scrollSelectionIntoView();
  // Shows, fills and places the editor after the session's open edit.
  void syncEditor();
  void layoutEditor();
  // Opens an edit of the cursor cell and gives the editor the keyboard;
  // `replay` is the key that began a typed edit, typed into the editor.
  void beginEditing(CellEditing::Origin origin, std::optional<std::string> text = std::nullopt,
                    const QKeyEvent* replay = nullptr);
  // Rows a page step moves.
  int pageRows() const;
  // The first row or column in view along the axis (0 when it has frozen lines).
  int firstVisibleLine(SheetAxis axis) const;

  // Keys reaching the open editor; true when the editor's key table took it.
  bool handleEditorKey(const QKeyEvent& event);

  // While the editor is open the input method asks it, placed in this widget.
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  bool commitPendingEdit() override;
  void selectLines(SheetAxis axis, int line, bool extending) override;
  void headerDragged(SheetAxis axis, QPointF point) override;
  void headerMenuRequested(SheetAxis axis, int line, QPoint globalPosition) override;
  void cornerPressed() override;
  void previewResize(SheetAxis axis, LineSpan lines, double pixels, QPointF point) override;
  void finishResize() override;
  void autoFit(SheetAxis axis, LineSpan lines) override;
  void dragEnded() override { stopAutoscroll(); }

  // A selecting drag past the edge of the panes goes on scrolling while the
  // pointer is held still there (no events arrive then): a timer repeats
  // the last drag step until the button is released, the pointer comes back
  // or the grid can scroll no further.
  bool isAutoscrolling() const { return autoscrollTimer_->isActive(); }
  // One repetition of the timer.
  void autoscrollStep();

  // The live size shown during a border drag; hidden otherwise.
  QLabel* sizeLabel() const { return sizeLabel_; }

 protected:
  void didLayout() override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Typing through an input method from the grid: its first composition
  // opens a typed edit and goes to the editor whole; the editor takes the
  // keyboard on a later turn, after the commit.
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Tab moves the cursor, not the focus.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void press(QMouseEvent* event, bool doubleClick);
  void editorTextChanged();
  // Gives the editor the keyboard on a later turn, once nothing is being composed.
  void focusEditorLater();
  // Makes a composition the editor shows part of the edit's text.
  void keepComposition();
  // Whether an input method composes in the editor, or at the grid for it.
  bool editorIsComposing() const;
  // Closes the edit a composition opened when the composition ends having
  // committed nothing (dropped with Escape, or backspaced away); says whether it did.
  bool cancelDroppedComposition(const QInputMethodEvent& event);
  // Extends the selection to the cell or line under a point of a drag,
  // scrolling first by how far the point lies past the panes (only along the
  // header's axis for a header drag); keeps the timer running while it scrolls.
  void dragTo(std::optional<SheetAxis> header, QPointF point);
  void stopAutoscroll();

  std::shared_ptr<SheetSession> session_;
  CellEditor* editor_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  bool needsInitialScroll_ = true;
  struct CanvasKey {
    std::int64_t sheet;
    double zoom;
    friend bool operator==(const CanvasKey&, const CanvasKey&) = default;
  };
  std::optional<CanvasKey> canvasKey_;
  bool fillingEditor_ = false;
  // Input-method events reaching the grid: one is being handled; the editor
  // shows a composition the grid gave it; the editor is to take the keyboard;
  // the editor is taking it.
  bool handlingInputMethod_ = false;
  bool editorComposing_ = false;
  // The open edit was opened by a composition at the grid that has committed nothing yet.
  bool editOpenedByComposition_ = false;
  bool editorFocusPending_ = false;
  bool focusingEditor_ = false;
  // A key is being offered to the editor: one it hands back to the grid is dropped, never offered again.
  bool offeringKey_ = false;
  // Sends a copy of the key to the editor, offered once.
  void offerToEditor(const QKeyEvent& key);
  struct Drag {
    std::optional<SheetAxis> header;  // none: a drag over the cells
    QPointF point;
  };
  std::optional<Drag> drag_;
  QTimer* autoscrollTimer_ = nullptr;
  std::unique_ptr<SessionWatch> watch_;
};

}  // namespace tavlo
