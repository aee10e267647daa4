#pragma once
// What the grid's keys and mouse do to the editing session, decided without
// a GUI toolkit: the movement commands of the key table, the page step, the
// selection of whole rows and columns from the headers, the lines a header
// border acts on, the editor's commit and cancel, and the scrolling a drag
// past the panes' edge asks for. The widgets only translate events.

#include <cstdint>
#include <optional>

#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/GridKeys.h"
#include "Tavlo/view/GridLayout.h"

namespace tavlo::GridNavigation {

// Rows a page step moves: the whole default rows in the visible height,
// less one, at least one; 20 when nothing is shown yet.
int pageRows(std::optional<double> visibleHeight, double defaultRowHeight);

// Carries out a grid command on the session. `page` is the page step;
// `shift` is whether Shift is held (Return then moves up). The edit key
// (beginEditing) is the view's own: it opens the editor, not only the edit.
void perform(SheetSession& session, GridCommand command, int page, bool shift);

// Closes or cancels the open edit for an editor command; returns false for
// commands the text field carries out itself (a line break).
bool perform(SheetSession& session, EditorCommand command);

// The kind of a whole-line selection along the axis (columns for the column header).
Selection::Kind lineKind(SheetAxis axis);

// Whether the selection is whole lines of the axis and spans `line`.
bool selectsWholeLine(const Selection& selection, SheetAxis axis, int line);

// Selects whole lines from a header: not extending, anchor and cursor go to
// (firstVisibleOther, line) or (line, firstVisibleOther), so selecting a
// column keeps the rows in view; extending, the anchor stays and the cursor
// moves to the line, keeping its other coordinate when the selection
// already is whole lines of this axis, else taking the anchor's.
void selectLines(SheetSession& session, SheetAxis axis, int line, bool extending, int firstVisibleOther);

// Before a header's menu: a line outside the current whole-line selection
// of the axis becomes the selection; returns whether the selection changed.
bool selectLineForMenu(SheetSession& session, SheetAxis axis, int line, int firstVisibleOther);

// The lines a press on the trailing border of `line` resizes or fits: the
// selection's lines when it is whole lines of the axis holding `line`, else
// that line alone.
LineSpan borderLines(const Selection& selection, SheetAxis axis, int line);

// A border dragged to `viewPixels` (at the zoom): the size it stores, in
// characters of the default font for columns (at most 255) or points for
// rows (at most 409), and the whole pixels at zoom 1 the size label shows.
struct DraggedSize {
  double size = 0;
  long pixels = 0;
  friend bool operator==(const DraggedSize&, const DraggedSize&) = default;
};
DraggedSize draggedSize(SheetAxis axis, double viewPixels, double zoom, double digitWidth);

// Where the size label goes: below and right of the pointer, kept 2 pixels
// inside the bounds.
ViewRect sizeLabelFrame(ViewPoint pointer, double width, double height, const ViewRect& bounds);

// The first line of the axis at the top or left of the scrolled pane; 0
// when that axis has frozen lines, so the selection starts at the frozen band.
int firstVisibleLine(const SheetCanvas& canvas, SheetAxis axis, ViewPoint scroll);

// The scroll offset after a drag reached `point` (grid coordinates): along
// each axis asked for, moved by as much as the point lies beyond the main
// pane's edge, clamped to the scroll range.
ViewPoint autoscroll(const GridFrames& frames, ViewPoint point, ViewPoint scroll, bool horizontally,
                     bool vertically);

}  // namespace tavlo::GridNavigation
