/*
 * Paints one region's part of the dirty rectangle: the constructor keeps the merges that meet the
 * dirty rectangle, and draw lays down the ground and then the layers in order, each painting over
 * the ones before it. Fills, texts and borders walk the stored cells of the region's rows. Any
 * cell under a kept merge is skipped in those walks, and the merge is painted once, from its
 * top-left cell, over its whole rectangle. Text is also read from up to textReach columns on each
 * side of the region, within the pane, so that text spilling in from neighbouring columns appears.
 */
#include "Tavlo/view/RegionRenderer.h"

#include <algorithm>

#include "Tavlo/view/ViewColors.h"
#include "display/CellDisplay.h"

namespace tavlo {
namespace {

// A negative inset enlarges the rectangle by `by` on every side.
ViewRect grown(const ViewRect& r, double by) {
  return r.insetBy(-by, -by);
}

// Both corners are inclusive: a range from (2,3) to (4,5) holds (4,5) but not (5,5).
bool contains(const CellRange& range, std::int64_t row, std::int64_t column) {
  return row >= range.start().row && row <= range.end().row && column >= range.start().column &&
         column <= range.end().column;
}

// A doubled edge has no dash of its own and is stroked as one solid line.
LineDash dashOf(ResolvedEdge::Pattern pattern) {
  switch (pattern) {
    case ResolvedEdge::Pattern::dashed:
      return LineDash::dashed;
    case ResolvedEdge::Pattern::dotted:
      return LineDash::dotted;
    case ResolvedEdge::Pattern::solid:
    case ResolvedEdge::Pattern::doubled:
      break;
  }
  return LineDash::solid;
}

}  // namespace

// The merges are filtered once here, so every later lookup scans only the merges that can appear
// in the dirty rectangle.
RegionRenderer::RegionRenderer(const SheetCanvas& canvas, LineRanges lines, LineRanges pane, ViewRect dirty)
    : canvas_(canvas), lines_(lines), pane_(pane), dirty_(dirty) {
  for (const CellRange& merge : *canvas_.sheet().merges) {
    if (canvas_.rect(merge).intersects(dirty_)) merges_.push_back(merge);
  }
}

void RegionRenderer::draw(RenderSurface& surface, const Selection& selection) const {
  surface.fillRect(dirty_, ViewColors::ground);
  // With no rows or columns to draw, only the ground is painted.
  if (lines_.isEmpty()) return;
  // The order is the stacking: fills cover gridlines, the AI tint lies over fills, text over the
  // tint, borders over text, and the selection over everything.
  drawGridlines(surface);
  drawFills(surface);
  drawAIMarks(surface);
  drawTexts(surface);
  drawBorders(surface);
  drawSelection(surface, selection);
}

// Linear scan, returning the first kept merge in stored order that holds the cell.
const CellRange* RegionRenderer::visibleMergeHolding(std::int64_t row, std::int64_t column) const {
  for (const CellRange& merge : merges_) {
    if (contains(merge, row, column)) return &merge;
  }
  return nullptr;
}

// Width and height come from neighbouring boundaries: with x(3) = 100 and x(4) = 164, column 3 is
// 64 pixels wide.
ViewRect RegionRenderer::cellRect(std::int64_t row, std::int64_t column) const {
  const SheetGeometry& g = canvas_.geometry();
  return {g.x(column), g.y(row), g.x(column + 1) - g.x(column), g.y(row + 1) - g.y(row)};
}

// Each line lies on the last pixel before its boundary: the region's right
// and bottom edges are drawn, its left and top edges belong to the neighbour.
void RegionRenderer::drawGridlines(RenderSurface& surface) const {
  const SheetGeometry& g = canvas_.geometry();
  std::vector<ViewLine> lines;
  // One vertical line per column boundary after the first and one horizontal line per row boundary
  // after the first; columns 5 to 10 give five vertical lines, at boundaries 6 to 10.
  lines.reserve(
      static_cast<std::size_t>(lines_.endRow - lines_.firstRow + lines_.endColumn - lines_.firstColumn));
  const double top = g.y(lines_.firstRow), bottom = g.y(lines_.endRow);
  const double left = g.x(lines_.firstColumn), right = g.x(lines_.endColumn);
  for (std::int64_t j = lines_.firstColumn + 1; j <= lines_.endColumn; ++j) {
    // Half a pixel back from the boundary centres the 1-pixel stroke on the last pixel before it.
    const double x = g.x(j) - 0.5;
    lines.push_back({{x, top}, {x, bottom}});
  }
  for (std::int64_t i = lines_.firstRow + 1; i <= lines_.endRow; ++i) {
    const double y = g.y(i) - 0.5;
    lines.push_back({{left, y}, {right, y}});
  }
  surface.strokeLines(lines, 1, ViewColors::gridline, LineDash::solid);
}

// Fills grow by half a pixel to cover the gridlines around them; a merged
// area is always filled (white without a fill), hiding its inner gridlines.
void RegionRenderer::drawFills(RenderSurface& surface) const {
  const StyleResolver& styles = canvas_.styles();
  // The region's ends are exclusive, while forEachIn is given the last row and column themselves.
  canvas_.sheet().cells.forEachIn(lines_.firstRow, lines_.endRow - 1, lines_.firstColumn,
                                  lines_.endColumn - 1,
                                  [&](std::int64_t row, std::int64_t column, const Cell& cell) {
                                    const ResolvedStyle& style = styles.style(cell.styleIndex);
                                    // Cells under a kept merge are skipped here; the merge loop
                                    // below paints their whole area.
                                    if (style.fill && !visibleMergeHolding(row, column)) {
                                      surface.fillRect(grown(cellRect(row, column), 0.5), *style.fill);
                                    }
                                  });
  for (const CellRange& merge : merges_) {
    const Cell* topLeft = canvas_.sheet().cells.find(merge.start());
    // A merge with no stored top-left cell takes style 0.
    const ResolvedStyle& style = styles.style(topLeft ? topLeft->styleIndex : 0);
    surface.fillRect(grown(canvas_.rect(merge), 0.5), style.fill.value_or(RGBAColor::white()));
  }
}

// Each touched cell tints its whole area, so several marks in one merge
// give a stronger tint.
void RegionRenderer::drawAIMarks(RenderSurface& surface) const {
  const std::vector<CellAddress>& touched = canvas_.aiTouched();
  // aiTouched is sorted row-major, so this finds the first mark in firstRow or a later row.
  auto at = std::lower_bound(touched.begin(), touched.end(), lines_.firstRow,
                             [](const CellAddress& a, std::int64_t row) { return a.row < row; });
  // Stops at the first mark past the region's last row; marks outside its columns are skipped.
  for (; at != touched.end() && at->row < lines_.endRow; ++at) {
    if (at->column < lines_.firstColumn || at->column >= lines_.endColumn) continue;
    // A mark inside a merge tints the entire merge rectangle.
    surface.fillRect(canvas_.rect(canvas_.area(*at)), ViewColors::aiMark);
  }
}

void RegionRenderer::drawTexts(RenderSurface& surface) const {
  // Widens the columns by textReach on each side, clamped to the pane: with region columns 40 to
  // 50 and pane columns 0 to 100, columns 8 to 82 are visited.
  const std::int64_t first = std::max(pane_.firstColumn, lines_.firstColumn - textReach);
  const std::int64_t end = std::min(lines_.endColumn + textReach, pane_.endColumn);
  canvas_.sheet().cells.forEachIn(lines_.firstRow, lines_.endRow - 1, first, end - 1,
                                  [&](std::int64_t row, std::int64_t column, const Cell& cell) {
                                    if (visibleMergeHolding(row, column)) return;
                                    // Plain cells may spill into neighbouring columns; merge text
                                    // below is passed false and stays inside the merge.
                                    drawCellText(surface, cell, row, column, cellRect(row, column), true);
                                  });
  for (const CellRange& merge : merges_) {
    // A merge without a stored top-left cell shows no text.
    if (const Cell* topLeft = canvas_.sheet().cells.find(merge.start())) {
      drawCellText(surface, *topLeft, merge.start().row, merge.start().column, canvas_.rect(merge), false);
    }
  }
}

void RegionRenderer::drawCellText(RenderSurface& surface, const Cell& cell, std::int64_t row,
                                  std::int64_t column, const ViewRect& r, bool overflow) const {
  const ResolvedStyle& style = canvas_.styles().style(cell.styleIndex);
  const DisplayContent content = CellDisplay::content(cell, style, canvas_.dateSystem());
  if (content.kind == DisplayContent::Kind::empty || content.text.empty()) return;
  const double zoom = canvas_.geometry().zoom();
  const TextLook look{&style.font, canvas_.geometry().fontPoints(style.font.size), content.color};
  // Horizontal padding: 2 pixels at zoom 1, scaled with the zoom.
  const double p = 2 * zoom;

  if (content.kind == DisplayContent::Kind::text && style.wrapText) {
    // Lines lie one row pitch apart, centred in their slots, so a row sized
    // for n lines holds n lines exactly; the slots carry their own space
    // above and below, so the text box takes the row's whole height.
    const ViewRect c = r.insetBy(p, 0);
    const double pitch = canvas_.geometry().lineHeight(style.font.size);
    const double measured = surface.wrappedHeight(content.text, style.font, look.pixelSize, c.width, pitch);
    // The text box is never taller than the cell for alignment, but drawing uses the measured
    // height, and the clip to the cell cuts off the extra lines.
    const double h = std::min(c.height, measured);
    double y = c.midY() - h / 2;
    if (style.vertical == VerticalAlignment::top) y = c.minY();
    if (style.vertical == VerticalAlignment::bottom) y = c.maxY() - h;
    surface.pushClip(r.intersection(dirty_));
    surface.drawWrappedText(content.text, look, {c.minX(), y, c.width, measured}, content.placement, pitch);
    surface.popClip();
    return;
  }

  // The string to show comes from CellDisplay::fitNumber, given the room between the paddings and
  // a callback that measures with this surface.
  const std::string shown = CellDisplay::fitNumber(content, r.width - 2 * p, [&](std::string_view text) {
    return surface.textWidth(text, style.font, look.pixelSize);
  });
  const double w = surface.textWidth(shown, style.font, look.pixelSize);
  const double h = surface.textHeight(style.font, look.pixelSize);

  ViewRect box = r;
  // Only unwrapped text in a plain cell spills, and only when it is wider than the padded cell.
  if (overflow && content.kind == DisplayContent::Kind::text && w > r.width - 2 * p) {
    const SheetGeometry& g = canvas_.geometry();
    // The spill may take only pane columns that are empty by SheetCanvas::isEmpty, and
    // overflowColumns is also given overflowLimit; the needed width includes both paddings.
    const ColumnSpan span = CellDisplay::overflowColumns(
        column, w + 2 * p, content.placement, [&](std::int64_t c) { return g.columnWidth(c); },
        [&](std::int64_t c) {
          return c >= pane_.firstColumn && c < pane_.endColumn && canvas_.isEmpty(row, c);
        },
        pane_.endColumn, overflowLimit);
    // The box spans span.first to span.last inclusive and keeps the row's height.
    box = {g.x(span.first), r.y, g.x(span.last + 1) - g.x(span.first), r.height};
  }
  // Tested after widening, because text from a column outside the region may still land in the
  // dirty rectangle.
  if (!box.intersects(dirty_)) return;

  // With box minX 100, width 80, text width 40 and p = 2: left gives x = 102, centre gives 120,
  // right gives 138.
  double x = box.minX() + p;
  if (content.placement == HorizontalPlacement::center) x = box.midX() - w / 2;
  if (content.placement == HorizontalPlacement::right) x = box.maxX() - p - w;
  // Vertical placement uses the cell and not the spill box, with 1 pixel of inset for top and
  // bottom.
  double y = r.midY() - h / 2;
  if (style.vertical == VerticalAlignment::top) y = r.minY() + 1;
  if (style.vertical == VerticalAlignment::bottom) y = r.maxY() - h - 1;

  surface.pushClip(box.intersection(dirty_));
  surface.drawText(shown, look, {x, y});
  surface.popClip();
}

// Only stored cells have borders; a merge takes its top-left cell's edges.
void RegionRenderer::drawBorders(RenderSurface& surface) const {
  const StyleResolver& styles = canvas_.styles();
  canvas_.sheet().cells.forEachIn(lines_.firstRow, lines_.endRow - 1, lines_.firstColumn,
                                  lines_.endColumn - 1,
                                  [&](std::int64_t row, std::int64_t column, const Cell& cell) {
                                    const ResolvedStyle& style = styles.style(cell.styleIndex);
                                    // A style with no edge needs no further work.
                                    if (!style.left && !style.right && !style.top && !style.bottom) return;
                                    if (const CellRange* merge = visibleMergeHolding(row, column)) {
                                      // Only the merge's top-left cell strokes, around the whole
                                      // merge; edges styled on the merge's other cells are
                                      // dropped.
                                      if (merge->start().row == row && merge->start().column == column) {
                                        strokeEdges(surface, style, canvas_.rect(*merge));
                                      }
                                      return;
                                    }
                                    strokeEdges(surface, style, cellRect(row, column));
                                  });
}

// Edges lie exactly on the gridline pixels; widths never fall below one
// pixel and dash lengths do not follow the zoom.
void RegionRenderer::strokeEdges(RenderSurface& surface, const ResolvedStyle& style,
                                 const ViewRect& r) const {
  const double zoom = canvas_.geometry().zoom();
  // An absent edge draws nothing.
  const auto stroke = [&](const std::optional<ResolvedEdge>& edge, ViewLine line) {
    if (!edge) return;
    // An edge 1 wide at zoom 0.5 would be 0.5 pixels and is raised to 1.
    surface.strokeLines({line}, std::max(edge->width * zoom, 1.0), edge->color, dashOf(edge->pattern));
  };
  // Minus half a pixel lands each edge on the same pixel as the gridline at that boundary, so a
  // border replaces its gridline.
  stroke(style.left, {{r.minX() - 0.5, r.minY()}, {r.minX() - 0.5, r.maxY()}});
  stroke(style.right, {{r.maxX() - 0.5, r.minY()}, {r.maxX() - 0.5, r.maxY()}});
  stroke(style.top, {{r.minX(), r.minY() - 0.5}, {r.maxX(), r.minY() - 0.5}});
  stroke(style.bottom, {{r.minX(), r.maxY() - 0.5}, {r.maxX(), r.maxY() - 0.5}});
}

// The range is tinted except for the cursor's area; the outline straddles
// the range's edge.
void RegionRenderer::drawSelection(RenderSurface& surface, const Selection& selection) const {
  const ViewRect a = canvas_.rect(selection.range);
  // Grown by 3 because the 2-pixel outline straddles the range's edge, so a range just outside the
  // dirty rectangle can still reach into it.
  if (!a.intersects(grown(dirty_, 3))) return;
  const ViewRect b = canvas_.rect(canvas_.area(selection.cursor));
  // The even-odd fill leaves the cursor's area untinted inside the range.
  surface.fillEvenOdd(a, b, ViewColors::selectionFill);
  surface.strokeRect(a, 2, ViewColors::accent);
}

}  // namespace tavlo
