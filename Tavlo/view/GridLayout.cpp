/*
 * Computes the grid's geometry from the canvas's frozen line counts, frozen sizes and sheet
 * geometry, plus a view size and scroll offset, keeping no state of its own. frames is the hub: it
 * sizes the headers, the four panes and the bars, derives the scroll range, then places each
 * pane's origin from the clamped scroll. cellAt, viewRect and scrollToReveal repeat the same
 * convention without the frames' origins: header sizes are added or subtracted, and only
 * coordinates past a frozen band are shifted by the scroll offset. Line ranges are half-open and
 * cut to the pane role, so a pane never draws its neighbour's lines.
 */
#include "Tavlo/view/GridLayout.h"

#include <algorithm>
#include <string>

namespace tavlo::GridLayout {
namespace {

// Makes an empty range 0 ..< 0 on both axes' own terms.
void normalise(std::int64_t& first, std::int64_t& end) {
  // Collapsing to 0 ..< 0 keeps isEmpty true and makes every empty result compare equal, whatever
  // the dirty rectangle was.
  if (end <= first) first = end = 0;
}

// The scroll offset along one axis that shows [start, start + length) in a
// window of `visible` pixels at `offset`, moving as little as possible.
double reveal(double start, double length, double offset, double visible) {
  // Example with offset 400 and visible 300: start 500, length 20 ends at 520 ≤ 700, so the offset
  // stays 400; start 690 ends at 710 > 700, giving 410, which puts the cell's far edge at the
  // window's far edge. A start before the window, or a cell longer than the window, aligns its
  // start with the window's start.
  if (start < offset || length > visible) return start;
  if (start + length > offset + visible) return start + length - visible;
  return offset;
}

}  // namespace

double rowHeaderWidth(std::int64_t rowCount) {
  // Negative counts count as 0. Example: 100 rows has 3 digits, 8 × 3 + 14 = 38; 5 rows gives 22,
  // raised to the 36 minimum.
  const auto digits = static_cast<double>(std::to_string(std::max<std::int64_t>(rowCount, 0)).size());
  return std::max(8 * digits + 14, 36.0);
}

LineRanges lineRanges(const SheetCanvas& canvas, PaneRole role) {
  const std::int64_t fr = canvas.frozenRows(), fc = canvas.frozenColumns();
  const std::int64_t rows = canvas.geometry().rowCount(), columns = canvas.geometry().columnCount();
  switch (role) {
    case PaneRole::corner:
      return {0, fr, 0, fc};
    case PaneRole::frozenRows:
      return {0, fr, fc, columns};
    case PaneRole::frozenColumns:
      return {fr, rows, 0, fc};
    case PaneRole::main:
      break;
  }
  return {fr, rows, fc, columns};
}

LineRanges region(const SheetCanvas& canvas, PaneRole role, const ViewRect& dirty) {
  const LineRanges limits = lineRanges(canvas, role);
  const SheetGeometry& geometry = canvas.geometry();
  // The line under the dirty rectangle's far edge is included by adding one to it, since ends are
  // exclusive; each edge is then intersected with the role's limits.
  LineRanges result{std::max(geometry.row(dirty.minY()), limits.firstRow),
                    std::min(geometry.row(dirty.maxY()) + 1, limits.endRow),
                    std::max(geometry.column(dirty.minX()), limits.firstColumn),
                    std::min(geometry.column(dirty.maxX()) + 1, limits.endColumn)};
  // A dirty rectangle lying wholly outside the role's lines leaves end at or before first here,
  // which becomes the empty range.
  normalise(result.firstRow, result.endRow);
  normalise(result.firstColumn, result.endColumn);
  return result;
}

GridFrames frames(const SheetCanvas& canvas, double width, double height, double bar, ViewPoint scroll) {
  const SheetGeometry& geometry = canvas.geometry();
  const double w = rowHeaderWidth(geometry.rowCount());
  const double h = columnHeaderHeight;
  const double ex = canvas.frozenWidth(), ey = canvas.frozenHeight();
  // The scrolling width is what remains after the row header, the frozen columns and the bar,
  // never negative; example: width 800, header 38, frozen 100, bar 15 gives 647.
  const double vw = std::max(width - w - ex - bar, 0.0);
  const double vh = std::max(height - h - ey - bar, 0.0);

  GridFrames f;
  f.cornerBox = {0, 0, w, h};
  // Headers span the frozen and scrolling parts together and stop short of the bars.
  f.columnHeader = {w, 0, std::max(width - w - bar, 0.0), h};
  f.rowHeader = {0, h, w, std::max(height - h - bar, 0.0)};
  f.corner = {w, h, ex, ey};
  f.frozenRows = {w + ex, h, vw, ey};
  f.frozenColumns = {w, h + ey, ex, vh};
  f.main = {w + ex, h + ey, vw, vh};
  f.verticalBar = {width - bar, h, bar, std::max(height - h - bar, 0.0)};
  f.horizontalBar = {w, height - bar, std::max(width - w - bar, 0.0), bar};
  // Example: total width 2000, frozen 100, visible 647 allows scrolling 1253 pixels; a sheet that
  // fits gives 0.
  f.maxScrollX = std::max(geometry.totalWidth() - ex - vw, 0.0);
  f.maxScrollY = std::max(geometry.totalHeight() - ey - vh, 0.0);

  // Origins use the clamped offset so a stale offset never shows space past the sheet's end.
  // Scrolled coordinates start after the frozen band, hence the frozen extent added to each
  // scrolled origin; the frozen rows move only across, the frozen columns only down.
  const ViewPoint s = clampScroll(f, scroll);
  f.cornerOrigin = {0, 0};
  f.frozenRowsOrigin = {s.x + ex, 0};
  f.frozenColumnsOrigin = {0, s.y + ey};
  f.mainOrigin = {s.x + ex, s.y + ey};
  return f;
}

ViewPoint clampScroll(const GridFrames& frames, ViewPoint scroll) {
  return {std::clamp(scroll.x, 0.0, frames.maxScrollX), std::clamp(scroll.y, 0.0, frames.maxScrollY)};
}

CellAddress cellAt(const SheetCanvas& canvas, ViewPoint point, ViewPoint scroll) {
  const SheetGeometry& geometry = canvas.geometry();
  double x = point.x - rowHeaderWidth(geometry.rowCount());
  if (x >= canvas.frozenWidth()) x += scroll.x;
  double y = point.y - columnHeaderHeight;
  if (y >= canvas.frozenHeight()) y += scroll.y;
  return CellAddress(static_cast<int>(geometry.row(std::max(y, 0.0))),
                     static_cast<int>(geometry.column(std::max(x, 0.0))));
}

ViewPoint scrollToReveal(const SheetCanvas& canvas, const GridFrames& frames, CellAddress cell,
                         ViewPoint scroll) {
  // reveal works in scrolled coordinates, which begin after the frozen band, hence the subtraction
  // of the frozen extent. The first clamp makes the starting offset valid; the last keeps the
  // result in range when a cell near the sheet's end asks for more scrolling than exists.
  const ViewRect area = canvas.rect(canvas.area(cell));
  ViewPoint result = clampScroll(frames, scroll);
  if (cell.column >= canvas.frozenColumns()) {
    result.x = reveal(area.minX() - canvas.frozenWidth(), area.width, result.x, frames.main.width);
  }
  if (cell.row >= canvas.frozenRows()) {
    result.y = reveal(area.minY() - canvas.frozenHeight(), area.height, result.y, frames.main.height);
  }
  return clampScroll(frames, result);
}

ViewRect viewRect(const SheetCanvas& canvas, const CellRange& range, ViewPoint scroll) {
  const ViewRect area = canvas.rect(range);
  // Only the range's start decides, so a range beginning in a frozen band and reaching into the
  // scrolled part is placed unscrolled along that axis.
  const double sx = range.start().column >= canvas.frozenColumns() ? scroll.x : 0;
  const double sy = range.start().row >= canvas.frozenRows() ? scroll.y : 0;
  return area.offsetBy(rowHeaderWidth(canvas.geometry().rowCount()) - sx, columnHeaderHeight - sy);
}

ViewRect editorFrame(const ViewRect& cell, double textWidth, double lineHeight, double rightEdge) {
  // Example: a cell 80 wide with text 100 wide wants 112; with room 300 that stays 112, plus 2 for
  // the pixel outside each side gives 114. A cell 20 high gives height 22 unless lineHeight is
  // larger, centred on the cell's midY.
  const double room = std::max(cell.width, rightEdge - cell.minX());
  const double width = std::min(std::max(cell.width, textWidth + 12), room) + 2;
  const double height = std::max(cell.height + 2, lineHeight);
  return {cell.minX() - 1, cell.midY() - height / 2, width, height};
}

std::vector<ViewRect> paneDividers(PaneRole role, const ViewRect& bounds, const ViewRect& dirty) {
  // Both strips are one pixel thick at the bounds' inner right and bottom edges, stretched only
  // over the dirty extent along their length.
  const ViewRect right{bounds.maxX() - 1, dirty.minY(), 1, dirty.height};
  const ViewRect bottom{dirty.minX(), bounds.maxY() - 1, dirty.width, 1};
  switch (role) {
    case PaneRole::corner:
      return {right, bottom};
    case PaneRole::frozenRows:
      return {bottom};
    case PaneRole::frozenColumns:
      return {right};
    case PaneRole::main:
      break;
  }
  return {};
}

}  // namespace tavlo::GridLayout
