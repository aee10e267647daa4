/*
 * Turns grid and editor commands into SheetSession calls and computes the header, resize and drag
 * helpers the grid widgets use. Cursor changes go through the session, by moveCursor for steps,
 * setCursor for jumps and setSelection for header selections; apart from firstVisibleLine, every
 * query reads its inputs from its arguments and keeps nothing. Editor commands either close the
 * edit, with commitEditing or setEditing(nullopt), or swap its origin between typing and editing,
 * which changes whether GridKeys::editorCommand hands the arrow keys to the editor or to the text
 * field.
 */
#include "Tavlo/view/GridNavigation.h"

#include <algorithm>
#include <cmath>

namespace tavlo::GridNavigation {
namespace {

// The last used row or column of the sheet on show; 0 when it is empty.
int lastUsed(const SheetSession& session, SheetAxis axis) {
  const auto used = session.currentSheet().cells.usedRange();
  if (!used) return 0;
  return axis == SheetAxis::rows ? used->end().row : used->end().column;
}

void set(SheetSession& session, int row, int column) {
  session.setCursor(row, column, false, true);
}

// Signed overshoot: with low 100 and high 500, p 530 gives 30, p 80 gives -20, anything between
// gives 0.
double beyond(double p, double low, double high) {
  if (p < low) return p - low;
  if (p > high) return p - high;
  return 0;
}

}  // namespace

int pageRows(std::optional<double> visibleHeight, double defaultRowHeight) {
  if (!visibleHeight) return 20;
  // The row height is floored at 1 against dividing by zero, and the count capped before the cast
  // so it fits an int. Example: visible 400, row height 20 gives 20 rows, less one is 19; visible
  // 10 gives 0, raised to 1.
  const double rows = std::trunc(*visibleHeight / std::max(defaultRowHeight, 1.0));
  return std::max(static_cast<int>(std::min(rows, 1e9)) - 1, 1);
}

void perform(SheetSession& session, GridCommand command, int page, bool shift) {
  // Read before any move, so the jumps below keep the cursor's other coordinate.
  const CellAddress cursor = session.selection().cursor;
  using C = GridCommand;
  switch (command) {
    case C::moveUp:
      return session.moveCursor(-1, 0, false);
    case C::moveDown:
      return session.moveCursor(1, 0, false);
    case C::moveLeft:
      return session.moveCursor(0, -1, false);
    case C::moveRight:
      return session.moveCursor(0, 1, false);
    case C::moveUpAndModifySelection:
      return session.moveCursor(-1, 0, true);
    case C::moveDownAndModifySelection:
      return session.moveCursor(1, 0, true);
    case C::moveLeftAndModifySelection:
      return session.moveCursor(0, -1, true);
    case C::moveRightAndModifySelection:
      return session.moveCursor(0, 1, true);
    // Tab and Shift-Tab step like plain Right and Left, never extending the selection.
    case C::insertTab:
      return session.moveCursor(0, 1, false);
    case C::insertBacktab:
      return session.moveCursor(0, -1, false);
    case C::insertNewline:
      // Both Enter rows of the key table arrive here as insertNewline, so the direction comes from
      // the shift flag.
      return session.moveCursor(shift ? -1 : 1, 0, false);
    case C::pageDown:
      return session.moveCursor(page, 0, false);
    case C::pageUp:
      return session.moveCursor(-page, 0, false);
    case C::moveToBeginningOfDocument:
      return set(session, 0, cursor.column);
    case C::moveToEndOfDocument:
      return set(session, lastUsed(session, SheetAxis::rows), cursor.column);
    case C::moveToBeginningOfLine:
      return set(session, cursor.row, 0);
    case C::moveToEndOfLine:
      return set(session, cursor.row, lastUsed(session, SheetAxis::columns));
    case C::scrollToBeginningOfDocument:
      return set(session, 0, 0);
    case C::scrollToEndOfDocument:
      return set(session, lastUsed(session, SheetAxis::rows), lastUsed(session, SheetAxis::columns));
    case C::selectAll:
      return session.selectAll();
    // Both delete keys clear the selected cells alike.
    case C::deleteBackward:
    case C::deleteForward:
      return session.clearSelectedCells();
    case C::beginEditing:
      return session.beginEditing(CellEditing::Origin::editing);
  }
}

bool perform(SheetSession& session, EditorCommand command) {
  using E = EditorCommand;
  switch (command) {
    // Each commit shares its case with the matching arrow commit; the two differ only in GridKeys,
    // which lets the arrows through only for an edit begun by typing.
    case E::commitDown:
    case E::commitMovingDown:
      session.commitEditing(1, 0);
      return true;
    case E::commitUp:
    case E::commitMovingUp:
      session.commitEditing(-1, 0);
      return true;
    case E::commitRight:
    case E::commitMovingRight:
      session.commitEditing(0, 1);
      return true;
    case E::commitLeft:
    case E::commitMovingLeft:
      session.commitEditing(0, -1);
      return true;
    case E::cancel:
      session.setEditing(std::nullopt);
      return true;
    case E::insertLineBreak:
      // A line break is inserted by the text field itself, so the edit stays open.
      return false;
    case E::switchArrows:
      // Only the typing and editing origins swap; any other origin is left as it is, and true is
      // still returned.
      session.modifyEditing([](CellEditing& editing) {
        if (editing.origin == CellEditing::Origin::typing) {
          editing.origin = CellEditing::Origin::editing;
        } else if (editing.origin == CellEditing::Origin::editing) {
          editing.origin = CellEditing::Origin::typing;
        }
      });
      return true;
  }
  return false;
}

Selection::Kind lineKind(SheetAxis axis) {
  return axis == SheetAxis::columns ? Selection::Kind::columns : Selection::Kind::rows;
}

bool selectsWholeLine(const Selection& selection, SheetAxis axis, int line) {
  return selection.kind == lineKind(axis) && span(axis, selection.range).contains(line);
}

void selectLines(SheetSession& session, SheetAxis axis, int line, bool extending, int firstVisibleOther) {
  const SheetAxis other = axis == SheetAxis::rows ? SheetAxis::columns : SheetAxis::rows;
  // The line is clamped into 0 ..< limit(axis) first, so a drag past the sheet's end selects its
  // last line.
  line = std::clamp(line, 0, limit(axis) - 1);
  const Selection& current = session.selection();
  if (!extending) {
    const CellAddress cell = moving(axis, moving(other, CellAddress(), firstVisibleOther), line);
    session.setSelection(Selection(cell, cell, lineKind(axis)));
    return;
  }
  // With a whole-line selection of this axis the cursor keeps its own other coordinate; otherwise
  // it takes the anchor's, so both ends share one.
  const CellAddress from = current.kind == lineKind(axis) ? current.cursor : current.anchor;
  session.setSelection(Selection(current.anchor, moving(axis, from, line), lineKind(axis)));
}

bool selectLineForMenu(SheetSession& session, SheetAxis axis, int line, int firstVisibleOther) {
  // A line already inside the whole-line selection keeps that selection, so the menu acts on all
  // of its lines.
  if (selectsWholeLine(session.selection(), axis, line)) return false;
  selectLines(session, axis, line, false, firstVisibleOther);
  return true;
}

LineSpan borderLines(const Selection& selection, SheetAxis axis, int line) {
  if (selectsWholeLine(selection, axis, line)) return span(axis, selection.range);
  return {line, line};
}

DraggedSize draggedSize(SheetAxis axis, double viewPixels, double zoom, double digitWidth) {
  // A zoom of zero or less counts as 1. The pixels shown are recomputed from the capped size, so
  // the label never reports more than the stored limit allows. Example for rows: 30 points shows
  // 30 × 4 / 3 = 40 pixels.
  const double px = viewPixels / (zoom > 0 ? zoom : 1);
  if (axis == SheetAxis::columns) {
    const double width = std::min(SheetGeometry::columnWidthForPixels(px, digitWidth), Sheet::maxColumnWidth);
    return {width, std::lround(SheetGeometry::columnPixels(width, digitWidth))};
  }
  const double height = std::min(SheetGeometry::rowHeightForPixels(px), Sheet::maxRowHeight);
  return {height, std::lround(height * 4 / 3)};
}

ViewRect sizeLabelFrame(ViewPoint pointer, double width, double height, const ViewRect& bounds) {
  // Each coordinate gets its lower limit first and its upper limit last, so when the label is too
  // big for the bounds the upper limit wins.
  double x = std::max(pointer.x + 12, bounds.minX() + 2);
  double y = std::max(pointer.y + 12, bounds.minY() + 2);
  x = std::min(x, bounds.maxX() - width - 2);
  y = std::min(y, bounds.maxY() - height - 2);
  return {x, y, width, height};
}

int firstVisibleLine(const SheetCanvas& canvas, SheetAxis axis, ViewPoint scroll) {
  const SheetGeometry& geometry = canvas.geometry();
  if (axis == SheetAxis::rows) {
    // With any frozen line on the axis the answer is 0 whatever the scroll offset.
    return canvas.frozenRows() > 0 ? 0 : static_cast<int>(geometry.row(std::max(scroll.y, 0.0)));
  }
  return canvas.frozenColumns() > 0 ? 0 : static_cast<int>(geometry.column(std::max(scroll.x, 0.0)));
}

ViewPoint autoscroll(const GridFrames& frames, ViewPoint point, ViewPoint scroll, bool horizontally,
                     bool vertically) {
  ViewPoint moved = scroll;
  // Example: main pane starting at x 138, a drag at x 100 lowers scroll.x by 38; the clamp stops
  // it at 0.
  if (horizontally) moved.x += beyond(point.x, frames.main.minX(), frames.main.maxX());
  if (vertically) moved.y += beyond(point.y, frames.main.minY(), frames.main.maxY());
  return GridLayout::clampScroll(frames, moved);
}

}  // namespace tavlo::GridNavigation
