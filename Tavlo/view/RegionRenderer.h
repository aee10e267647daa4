#pragma once
// Paints one region of a pane (a block of rows and columns) from a canvas,
// in fixed layers: white ground, gridlines, fills, AI marks, text, borders,
// selection. Everything is clipped to the dirty rectangle, and only the
// stored cells of the region's rows are visited (plus up to 32 columns on
// each side for text spilling in), so the cost follows what is visible.

#include <cstdint>
#include <vector>

#include "Tavlo/session/Selection.h"
#include "Tavlo/view/GridLayout.h"
#include "Tavlo/view/RenderSurface.h"
#include "Tavlo/view/SheetCanvas.h"

namespace tavlo {

class RegionRenderer {
 public:
  // How far text may come from outside the region, and how far it may spill.
  static constexpr std::int64_t textReach = 32;
  static constexpr std::int64_t overflowLimit = 64;

  // `lines`: the rows and columns to draw (GridLayout::region); `pane`: all
  // the lines the pane may show, the limit for spilling text; `dirty`: the
  // clip, in sheet pixels.
  RegionRenderer(const SheetCanvas& canvas, LineRanges lines, LineRanges pane, ViewRect dirty);

  void draw(RenderSurface& surface, const Selection& selection) const;

 private:
  void drawGridlines(RenderSurface& surface) const;
  void drawFills(RenderSurface& surface) const;
  void drawAIMarks(RenderSurface& surface) const;
  void drawTexts(RenderSurface& surface) const;
  void drawCellText(RenderSurface& surface, const Cell& cell, std::int64_t row, std::int64_t column,
                    const ViewRect& r, bool overflow) const;
  void drawBorders(RenderSurface& surface) const;
  void strokeEdges(RenderSurface& surface, const ResolvedStyle& style, const ViewRect& r) const;
  void drawSelection(RenderSurface& surface, const Selection& selection) const;

  const CellRange* visibleMergeHolding(std::int64_t row, std::int64_t column) const;
  ViewRect cellRect(std::int64_t row, std::int64_t column) const;

  const SheetCanvas& canvas_;
  LineRanges lines_;
  LineRanges pane_;
  ViewRect dirty_;
  // The merges whose rectangle meets the dirty rectangle, in stored order.
  std::vector<CellRange> merges_;
};

}  // namespace tavlo
