#pragma once
// Where the parts of a grid sit and which lines each shows: the four panes
// (frozen corner, frozen rows, frozen columns, the scrolling main pane), the
// two headers, the corner box and the scroll bars, for a view size and a
// scroll offset; the rows and columns a pane draws for a dirty rectangle;
// the cell under a point; the scrolling that brings a cell into view. The
// grid is never larger than its view: the main pane shows the sheet through
// the scroll offset, so a sheet taller than any widget can be scrolled.

#include <cstdint>
#include <vector>

#include "Tavlo/view/SheetCanvas.h"
#include "Tavlo/view/ViewRect.h"

namespace tavlo {

enum class PaneRole : std::uint8_t { corner, frozenRows, frozenColumns, main };

// Half-open row and column ranges; empty ranges are 0 ..< 0.
struct LineRanges {
  std::int64_t firstRow = 0;
  std::int64_t endRow = 0;
  std::int64_t firstColumn = 0;
  std::int64_t endColumn = 0;
  bool isEmpty() const { return endRow <= firstRow || endColumn <= firstColumn; }
  friend bool operator==(const LineRanges&, const LineRanges&) = default;
};

struct GridFrames {
  ViewRect cornerBox, columnHeader, rowHeader;
  ViewRect corner, frozenRows, frozenColumns, main;
  ViewRect verticalBar, horizontalBar;
  // The sheet point shown at each pane's top-left.
  ViewPoint cornerOrigin, frozenRowsOrigin, frozenColumnsOrigin, mainOrigin;
  // How far the main pane can scroll.
  double maxScrollX = 0, maxScrollY = 0;
};

namespace GridLayout {

inline constexpr double columnHeaderHeight = 22;

// max(8 × digits of the row count + 14, 36): 38 for 100 rows, 70 for 1,048,576.
double rowHeaderWidth(std::int64_t rowCount);

// The lines a pane of the role may show.
LineRanges lineRanges(const SheetCanvas& canvas, PaneRole role);

// The lines of a role that a dirty rectangle (sheet pixels) touches.
LineRanges region(const SheetCanvas& canvas, PaneRole role, const ViewRect& dirty);

// Frames of a grid of width × height view pixels scrolled by `scroll`
// (clamped into range first), with scroll bars `bar` pixels thick along the
// right and bottom edges.
GridFrames frames(const SheetCanvas& canvas, double width, double height, double bar, ViewPoint scroll);

// The scroll offset clamped to what the frames allow.
ViewPoint clampScroll(const GridFrames& frames, ViewPoint scroll);

// The cell under a point of the grid: frozen bands map without scrolling,
// the rest through the scroll offset; points over a header map to row or
// column 0 and points beyond the last line to the last line.
CellAddress cellAt(const SheetCanvas& canvas, ViewPoint point, ViewPoint scroll);

// The least scrolling that shows the cell's area in the main pane; a cell
// in a frozen band does not scroll along that band's axis.
ViewPoint scrollToReveal(const SheetCanvas& canvas, const GridFrames& frames, CellAddress cell,
                         ViewPoint scroll);

// The rectangle of a range in grid coordinates: a range starting in a
// frozen band stays put along that band's axis, any other moves with the
// scroll offset.
ViewRect viewRect(const SheetCanvas& canvas, const CellRange& range, ViewPoint scroll);

// The in-cell editor's frame over the edited area `cell` (grid
// coordinates): one pixel outside it on every side, widened to the text
// (`textWidth` plus room for the caret) up to `rightEdge` but never
// narrower than the area. A line of text needing a taller frame
// (`lineHeight`, the editor's border and margins included) grows it as much
// above as below, so the text stays centred on the area.
ViewRect editorFrame(const ViewRect& cell, double textWidth, double lineHeight, double rightEdge);

// The lines a pane draws against its neighbours, in pane coordinates over
// the dirty extent: the corner its right and bottom edges, the frozen rows
// their bottom edge, the frozen columns their right edge, the main pane none.
std::vector<ViewRect> paneDividers(PaneRole role, const ViewRect& bounds, const ViewRect& dirty);

}  // namespace GridLayout
}  // namespace tavlo
