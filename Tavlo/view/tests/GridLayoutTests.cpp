#include <gtest/gtest.h>

#include "Tavlo/view/GridLayout.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/RecordingSurface.h"

namespace tavlo::GridLayoutTests {
namespace {

using testing::CanvasFixture;

std::shared_ptr<const SheetCanvas> frozenCanvas(int rows, int columns) {
  CanvasFixture f;
  if (rows || columns) f.sheet().freeze(rows, columns);
  return f.canvas(std::make_shared<testing::FakeMeasurer>(testing::sevenPixelCharacters));
}

TEST(GridLayoutTests, RowHeaderWidthFollowsTheDigitsOfTheRowCount) {
  EXPECT_EQ(GridLayout::rowHeaderWidth(100), 38);
  EXPECT_EQ(GridLayout::rowHeaderWidth(1'048'576), 70);
  EXPECT_EQ(GridLayout::rowHeaderWidth(9), 36);
}

TEST(GridLayoutTests, EachRoleShowsItsBlockOfLines) {
  const auto canvas = frozenCanvas(2, 1);
  EXPECT_EQ(GridLayout::lineRanges(*canvas, PaneRole::corner), (LineRanges{0, 2, 0, 1}));
  EXPECT_EQ(GridLayout::lineRanges(*canvas, PaneRole::frozenRows), (LineRanges{0, 2, 1, 26}));
  EXPECT_EQ(GridLayout::lineRanges(*canvas, PaneRole::frozenColumns), (LineRanges{2, 100, 0, 1}));
  EXPECT_EQ(GridLayout::lineRanges(*canvas, PaneRole::main), (LineRanges{2, 100, 1, 26}));
}

TEST(GridLayoutTests, RegionIsTheLinesTheDirtyRectangleTouchesWithinTheRole) {
  const auto canvas = frozenCanvas(2, 1);
  // Rows are 20 pixels, columns 64.
  EXPECT_EQ(GridLayout::region(*canvas, PaneRole::main, {70, 45, 100, 30}), (LineRanges{2, 4, 1, 3}));
  // Below the frozen rows the frozen-rows pane has nothing to draw.
  const LineRanges below = GridLayout::region(*canvas, PaneRole::frozenRows, {64, 100, 100, 30});
  EXPECT_TRUE(below.isEmpty());
  EXPECT_EQ(below.endRow, 0);
  // Beyond the last row the last row is drawn.
  EXPECT_EQ(GridLayout::region(*canvas, PaneRole::main, {64, 5000, 10, 10}).firstRow, 99);
}

TEST(GridLayoutTests, FramesWithoutFrozenPanesStartTheMainPaneAtTheHeaders) {
  const auto canvas = frozenCanvas(0, 0);
  const GridFrames f = GridLayout::frames(*canvas, 800, 600, 14, {0, 0});
  EXPECT_EQ(f.cornerBox, (ViewRect{0, 0, 38, 22}));
  EXPECT_EQ(f.main, (ViewRect{38, 22, 800 - 38 - 14, 600 - 22 - 14}));
  EXPECT_TRUE(f.corner.isEmpty());
  EXPECT_TRUE(f.frozenRows.isEmpty());
  EXPECT_TRUE(f.frozenColumns.isEmpty());
  EXPECT_EQ(f.maxScrollY, 100 * 20 - f.main.height);
  EXPECT_EQ(f.maxScrollX, 26 * 64 - f.main.width);
}

TEST(GridLayoutTests, FrozenPanesWiderThanTheViewLeaveAZeroSizedMainPane) {
  const auto canvas = frozenCanvas(50, 20);
  const GridFrames f = GridLayout::frames(*canvas, 400, 300, 14, {0, 0});
  EXPECT_EQ(f.main.width, 0);
  EXPECT_EQ(f.main.height, 0);
  EXPECT_EQ(f.frozenRows.width, 0);
}

TEST(GridLayoutTests, OriginsFollowTheClampedScroll) {
  const auto canvas = frozenCanvas(2, 1);
  const GridFrames f = GridLayout::frames(*canvas, 800, 600, 14, {100, 1e9});
  EXPECT_EQ(f.mainOrigin, (ViewPoint{164, 40 + f.maxScrollY}));
  EXPECT_EQ(f.frozenRowsOrigin, (ViewPoint{164, 0}));
  EXPECT_EQ(f.frozenColumnsOrigin, (ViewPoint{0, 40 + f.maxScrollY}));
  EXPECT_EQ(f.cornerOrigin, (ViewPoint{0, 0}));
}

TEST(GridLayoutTests, HitTestMapsFrozenBandsWithoutScrolling) {
  const auto canvas = frozenCanvas(2, 1);
  const ViewPoint scroll{640, 200};
  struct Case {
    ViewPoint point;
    CellAddress cell;
  };
  const Case cases[] = {
      {{38 + 10, 22 + 5}, {0, 0}},      // corner
      {{38 + 70, 22 + 45}, {12, 11}},   // main: 45 + 200 = 245 -> row 12; 70 + 640 -> column 11
      {{38 + 10, 22 + 45}, {12, 0}},    // frozen columns scroll vertically only
      {{38 + 70, 22 + 5}, {0, 11}},     // frozen rows scroll horizontally only
      {{38 + 70, 3}, {0, 11}},          // over the column header: row 0
      {{5, 22 + 45}, {12, 0}},          // over the row header: column 0
      {{38 + 70, 22 + 1e7}, {99, 11}},  // beyond the last row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GridLayout::cellAt(*canvas, c.point, scroll), c.cell) << c.point.x << "," << c.point.y;
  }
}

TEST(GridLayoutTests, RevealScrollsOnlyAlongUnfrozenAxes) {
  const auto canvas = frozenCanvas(2, 1);
  const GridFrames f = GridLayout::frames(*canvas, 600, 400, 14, {0, 0});
  // Below the frozen rows, inside the frozen columns: only vertical.
  EXPECT_EQ(GridLayout::scrollToReveal(*canvas, f, {60, 0}, {128, 0}),
            (ViewPoint{128, 61 * 20 - 40 - f.main.height}));
  // Inside both frozen bands: no scrolling at all.
  EXPECT_EQ(GridLayout::scrollToReveal(*canvas, f, {1, 0}, {128, 300}), (ViewPoint{128, 300}));
  // Left of the view: the cell's left edge comes to the pane's left edge.
  EXPECT_EQ(GridLayout::scrollToReveal(*canvas, f, {5, 3}, {640, 0}), (ViewPoint{128, 0}));
  // Already visible: nothing moves.
  EXPECT_EQ(GridLayout::scrollToReveal(*canvas, f, {5, 3}, {64, 0}), (ViewPoint{64, 0}));
}

TEST(GridLayoutTests, DividersSeparateFrozenPanesOnly) {
  const ViewRect bounds{0, 0, 100, 40};
  const ViewRect dirty{10, 5, 50, 20};
  EXPECT_EQ(GridLayout::paneDividers(PaneRole::corner, bounds, dirty),
            (std::vector<ViewRect>{{99, 5, 1, 20}, {10, 39, 50, 1}}));
  EXPECT_EQ(GridLayout::paneDividers(PaneRole::frozenRows, bounds, dirty),
            (std::vector<ViewRect>{{10, 39, 50, 1}}));
  EXPECT_EQ(GridLayout::paneDividers(PaneRole::frozenColumns, bounds, dirty),
            (std::vector<ViewRect>{{99, 5, 1, 20}}));
  EXPECT_TRUE(GridLayout::paneDividers(PaneRole::main, bounds, dirty).empty());
}

TEST(GridLayoutTests, ViewRectMovesWithTheScrollOutsideTheFrozenBands) {
  const auto canvas = frozenCanvas(2, 1);
  // 38-pixel row header, 22-pixel column header; rows 20, columns 64.
  EXPECT_EQ(GridLayout::viewRect(*canvas, CellRange(CellAddress(5, 3), CellAddress(5, 3)), {100, 200}),
            (ViewRect{38 + 192 - 100, 22 + 100 - 200, 64, 20}));
  // In the frozen rows: only the horizontal offset applies.
  EXPECT_EQ(GridLayout::viewRect(*canvas, CellRange(CellAddress(1, 3), CellAddress(1, 3)), {100, 200}),
            (ViewRect{38 + 192 - 100, 22 + 20, 64, 20}));
  // In both frozen bands nothing moves; a merge keeps its whole size.
  EXPECT_EQ(GridLayout::viewRect(*canvas, CellRange(CellAddress(0, 0), CellAddress(2, 1)), {100, 200}),
            (ViewRect{38, 22, 128, 60}));
}

TEST(GridLayoutTests, EditorGrowsRightToTheTextUpToTheEdge) {
  const ViewRect cell{100, 50, 64, 20};
  // Short text: the cell's size plus a pixel all round.
  EXPECT_EQ(GridLayout::editorFrame(cell, 10, 15, 800), (ViewRect{99, 49, 66, 22}));
  // Long text widens it by the text and the caret's room.
  EXPECT_EQ(GridLayout::editorFrame(cell, 200, 15, 800), (ViewRect{99, 49, 214, 22}));
  // Not past the view's right edge ...
  EXPECT_EQ(GridLayout::editorFrame(cell, 2000, 15, 800), (ViewRect{99, 49, 702, 22}));
  // ... unless the cell itself is wider; never taller than a line needs,
  // and a taller line grows it evenly above and below the cell.
  EXPECT_EQ(GridLayout::editorFrame({700, 50, 300, 40}, 2000, 15, 800), (ViewRect{699, 49, 302, 42}));
  EXPECT_EQ(GridLayout::editorFrame(cell, 10, 30, 800), (ViewRect{99, 45, 66, 30}));
}

}  // namespace
}  // namespace tavlo::GridLayoutTests
