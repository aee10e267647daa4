/*
 * Tests RegionRenderer by drawing a fixture sheet into a RecordingSurface and checking the
 * recorded calls: gridline positions, how far fills and merges reach, AI marks, how far text
 * spills and where it is clipped, borders and the selection tint. Each test builds a
 * CanvasFixture, turns it into a SheetCanvas with the fake seven-pixel measurer, and `render` lays
 * out the region for one pane and dirty rectangle before drawing it. Columns are 64 pixels and
 * rows 20, so expected rectangles are multiples of those.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Tavlo/view/RegionRenderer.h"
#include "Tavlo/view/ViewColors.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/RecordingSurface.h"

namespace tavlo::RegionRendererTests {
namespace {

using testing::CanvasFixture;
using testing::DrawCall;
using testing::RecordingSurface;
using Kind = DrawCall::Kind;

// Columns are 64 pixels, rows 20, characters 7.
std::shared_ptr<const SheetCanvas> canvasOf(const CanvasFixture& f) {
  // The same seven-pixel measurer the RecordingSurface uses, so layout and drawing agree on text
  // widths.
  return f.canvas(std::make_shared<testing::FakeMeasurer>(testing::sevenPixelCharacters));
}

// Cursor and anchor at row and column 5000, outside every dirty area used here, so by default no
// tint or outline is drawn.
const Selection farAway = Selection({5000, 5000}, {5000, 5000});

RecordingSurface render(const SheetCanvas& canvas, ViewRect dirty, PaneRole role = PaneRole::main,
                        const Selection& selection = farAway) {
  RecordingSurface surface;
  // The region, the line ranges and the renderer are all built for the same role and dirty
  // rectangle, so the renderer draws exactly that part of that pane.
  RegionRenderer(canvas, GridLayout::region(canvas, role, dirty), GridLayout::lineRanges(canvas, role), dirty)
      .draw(surface, selection);
  return surface;
}

// The default 26 columns by 100 rows: 1664 by 2000 pixels.
const ViewRect wholeGrid{0, 0, 26 * 64, 100 * 20};

// n copies of 'x', which the fake measurer makes 7n pixels wide.
std::string text(std::size_t characters) {
  return std::string(characters, 'x');
}

// Two frozen rows make the frozenRows pane 40 pixels tall; this dirty area starts at y 100, wholly
// below it, so the one call expected is the ground fill and A1's text is not drawn.
TEST(RegionRendererTests, DirtyAreaOutsideThePaneGetsOnlyTheGround) {
  CanvasFixture f;
  f.sheet().freeze(2, 0);
  f.put("A1", "hello");
  const RecordingSurface s = render(*canvasOf(f), {0, 100, 200, 40}, PaneRole::frozenRows);
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].kind, Kind::fill);
  EXPECT_EQ(s.calls[0].color, ViewColors::ground);
}

// The dirty area covers columns B and C (x 64 to 191) and rows 2 and 3 (y 20 to 59). The
// boundaries at x 128 and 192 give lines at 127.5 and 191.5, so a one-pixel line covers exactly
// the pixel before each boundary.
TEST(RegionRendererTests, GridlinesLieOnTheLastPixelBeforeEachBoundary) {
  const RecordingSurface s = render(*canvasOf(CanvasFixture()), {64, 20, 127, 39});
  const auto lines = s.of(Kind::lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].color, ViewColors::gridline);
  // Columns B..C and rows 2..3: boundaries after each, none before the first.
  EXPECT_EQ(lines[0].lines, (std::vector<ViewLine>{{{127.5, 20}, {127.5, 60}},
                                                   {{191.5, 20}, {191.5, 60}},
                                                   {{64, 39.5}, {192, 39.5}},
                                                   {{64, 59.5}, {192, 59.5}}}));
}

// A fill grows half a pixel on every side: A1 at {0, 0, 64, 20} becomes {-0.5, -0.5, 65, 21}. The
// merge C3:D4 spans x 128 to 256 and y 40 to 80, so its white fill {127.5, 39.5, 129, 41} covers
// the inner lines at 191.5 and 59.5. The whole-grid white fill is left out of the comparison.
TEST(RegionRendererTests, FillsCoverTheGridlinesAroundThemAndMergesHideInnerLines) {
  CanvasFixture f;
  f.fill("A1:B1", "FFFF00");
  f.merge("C3:D4");
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  const RGBAColor yellow{1, 1, 0, 1};
  std::vector<ViewRect> yellowFills, whiteFills;
  for (const DrawCall& call : s.of(Kind::fill)) {
    if (call.color == yellow) yellowFills.push_back(call.rect);
    if (call.color == RGBAColor::white() && call.rect != wholeGrid) whiteFills.push_back(call.rect);
  }
  EXPECT_EQ(yellowFills, (std::vector<ViewRect>{{-0.5, -0.5, 65, 21}, {63.5, -0.5, 65, 21}}));
  EXPECT_EQ(whiteFills, (std::vector<ViewRect>{{127.5, 39.5, 129, 41}}));
  // Fills come after the gridlines, so they hide them.
  const auto firstLines =
      std::find_if(s.calls.begin(), s.calls.end(), [](auto& c) { return c.kind == Kind::lines; });
  // Iterators into one vector compare by position, so this checks that the gridlines were recorded
  // before the first yellow fill.
  const auto firstYellow =
      std::find_if(s.calls.begin(), s.calls.end(), [&](auto& c) { return c.color == yellow; });
  EXPECT_LT(firstLines, firstYellow);
}

// Marks for sheet id 1. Cells (1, 1) and (2, 2) both lie in the merge B2:C3, and each tints the
// whole merge, giving two identical rects {64, 20, 128, 40}; (5, 0) is A6 at {0, 100, 64, 20}.
TEST(RegionRendererTests, AIMarksTintTheWholeMergeOncePerTouchedCell) {
  CanvasFixture f;
  f.merge("B2:C3");
  f.aiTouched[1] = {{1, 1}, {2, 2}, {5, 0}};
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  std::vector<ViewRect> marks;
  for (const DrawCall& call : s.of(Kind::fill)) {
    if (call.color == ViewColors::aiMark) marks.push_back(call.rect);
  }
  EXPECT_EQ(marks, (std::vector<ViewRect>{{64, 20, 128, 40}, {64, 20, 128, 40}, {0, 100, 64, 20}}));
}

// The clip width shows how far A1's text may reach. With empty neighbours it spreads over A to D
// (256); a value or a merge at C1 stops it at the end of B (128); an empty text in B1 counts as
// content, so the text stays in A (64). In every case it starts 2 pixels in.
TEST(RegionRendererTests, LongTextSpillsOverEmptyNeighboursUntilSomethingStopsIt) {
  struct Case {
    const char* name;
    void (*setUp)(CanvasFixture&);
    double clipWidth;
  };
  // 30 characters: 210 + 4 pixels of padding, four columns' worth.
  const Case cases[] = {
      {"empty neighbours", [](CanvasFixture&) {}, 256},
      {"a value in C1", [](CanvasFixture& f) { f.put("C1", "1"); }, 128},
      {"a merge at C1", [](CanvasFixture& f) { f.merge("C1:C2"); }, 128},
      {"an empty text in B1", [](CanvasFixture& f) { f.sheet().cells.set(0, 1, Cell(CellValue::text(""))); },
       64},
  };
  for (const Case& c : cases) {
    CanvasFixture f;
    f.put("A1", text(30));
    c.setUp(f);
    const RecordingSurface s = render(*canvasOf(f), wholeGrid);
    const DrawCall* call = s.text(text(30));
    ASSERT_TRUE(call) << c.name;
    EXPECT_EQ(call->clip, (ViewRect{0, 0, c.clipWidth, 20})) << c.name;
    EXPECT_EQ(call->at.x, 2) << c.name;
  }
}

// Spilling would reach 256 pixels, but the frozenColumns pane is one column wide, so the clip ends
// at 64.
TEST(RegionRendererTests, TextInFrozenColumnsStopsAtThePaneEdge) {
  CanvasFixture f;
  f.sheet().freeze(0, 1);
  f.put("A1", text(30));
  const RecordingSurface s = render(*canvasOf(f), {0, 0, 64, 2000}, PaneRole::frozenColumns);
  ASSERT_TRUE(s.text(text(30)));
  EXPECT_EQ(s.text(text(30))->clip, (ViewRect{0, 0, 64, 20}));
}

// 1000 characters are 7004 pixels, far past the grid; the clip ends after A and 64 more columns,
// 65 × 64 pixels.
TEST(RegionRendererTests, SpillingStopsAfterSixtyFourColumns) {
  CanvasFixture f;
  f.put("A1", text(1000));
  f.put("CZ100", "1");  // widens the grid to 104 columns
  const RecordingSurface s = render(*canvasOf(f), {0, 0, 104 * 64, 20});
  ASSERT_TRUE(s.text(text(1000)));
  EXPECT_EQ(s.text(text(1000))->clip, (ViewRect{0, 0, 65 * 64, 20}));
}

// C spans x 128 to 192, centre 160; the centred 140-pixel text starts at 160 − 70 = 90 and its
// clip covers B to D (64 to 256). In D3, which ends at 256, right-aligned text ends 2 pixels short
// and starts at 256 − 2 − 140 = 114, with the clip reaching left to B.
TEST(RegionRendererTests, CentredTextSpillsBothWaysAndRightAlignedTextSpillsLeft) {
  CanvasFixture f;
  f.put("C1", text(20));  // 140 + 4 pixels: 80 more than one column
  f.restyle("C1", {.horizontal = Workbook::CellStyleChange::Horizontal::center});
  f.put("D3", text(20));
  f.restyle("D3", {.horizontal = Workbook::CellStyleChange::Horizontal::right});
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  const auto calls = s.of(Kind::text);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].clip, (ViewRect{64, 0, 192, 20}));
  EXPECT_DOUBLE_EQ(calls[0].at.x, 160 - 70);
  EXPECT_EQ(calls[1].clip, (ViewRect{64, 40, 192, 20}));
  EXPECT_DOUBLE_EQ(calls[1].at.x, 256 - 2 - 140);
}

// 400 characters are 2804 pixels, about 44 columns. A region starting at column 32 (x 2048) still
// draws A1's text, while one starting at column 33 does not, although the text would reach it.
// BZ100 widens the grid enough to hold both regions.
TEST(RegionRendererTests, TextReachesInFromThirtyTwoColumnsLeftOfTheRegionButNotThirtyThree) {
  CanvasFixture f;
  f.put("A1", text(400));
  f.put("BZ100", "1");
  const auto canvas = canvasOf(f);
  EXPECT_TRUE(render(*canvas, {32 * 64, 0, 64, 20}).text(text(400)));
  EXPECT_FALSE(render(*canvas, {33 * 64, 0, 64, 20}).text(text(400)));
}

// Column A is 7 pixels wide, so both numbers are drawn as "#" clipped to the cell instead of
// spilling. B3 now starts at x 7; its wrapped text is clipped to B3 alone, and the box is 60 wide,
// the 64-pixel column less 2 pixels on each side.
TEST(RegionRendererTests, NumbersShrinkInsteadOfSpillingAndWrappedTextStaysInItsCell) {
  CanvasFixture f;
  f.put("A1", "123456789.123");
  f.put("A2", "12.5%");
  f.sheet().setColumnWidth(1.0, {0, 0});  // 7 pixels
  f.put("B3", text(40));
  f.restyle("B3", {.wrapText = true});
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  const auto calls = s.of(Kind::text);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "#");
  EXPECT_EQ(calls[0].clip, (ViewRect{0, 0, 7, 20}));
  EXPECT_EQ(calls[1].text, "#");
  const auto wrapped = s.of(Kind::wrappedText);
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_EQ(wrapped[0].clip, (ViewRect{7, 40, 64, 20}));
  EXPECT_EQ(wrapped[0].rect.width, 60);
  // Lines lie one row of the font (11 points: 15 points, 20 pixels) apart.
  EXPECT_EQ(wrapped[0].lineHeight, 20);
}

// The merge B2:C3 spans x 64 to 192, centre 128. The 280-pixel text starts at 128 − 140 = −12, yet
// the clip stays the merge rectangle, so nothing spills.
TEST(RegionRendererTests, TextInAMergeIsLaidOutInTheWholeMergeWithoutSpilling) {
  CanvasFixture f;
  f.put("B2", text(40));
  f.merge("B2:C3");
  f.restyle("B2", {.horizontal = Workbook::CellStyleChange::Horizontal::center});
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  const DrawCall* call = s.text(text(40));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->clip, (ViewRect{64, 20, 128, 40}));
  EXPECT_DOUBLE_EQ(call->at.x, 128 - 140);
}

// At zoom 0.5, B2 spans x 32 to 64 and y 10 to 20. The thin left edge sits at 31.5, the last pixel
// before 32, and keeps a width of 1 instead of halving. The dashed bottom edge lies at 19.5 from
// 32 to 64.
TEST(RegionRendererTests, BordersSitOnGridlinePixelsAndKeepOnePixelAtSmallZoom) {
  CanvasFixture f;
  f.zoom = 0.5;
  f.border("B2", {.left = BorderEdge{"thin"}, .bottom = BorderEdge{"dashed"}});
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  std::vector<DrawCall> edges;
  for (const DrawCall& call : s.of(Kind::lines)) {
    if (call.color != ViewColors::gridline) edges.push_back(call);
  }
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].lines, (std::vector<ViewLine>{{{31.5, 10}, {31.5, 20}}}));
  EXPECT_EQ(edges[0].width, 1);
  EXPECT_EQ(edges[0].dash, LineDash::solid);
  EXPECT_EQ(edges[1].lines, (std::vector<ViewLine>{{{32, 19.5}, {64, 19.5}}}));
  EXPECT_EQ(edges[1].dash, LineDash::dashed);
}

// Only a single edge call is expected: the medium top border runs along the whole merge, x 64 to
// 192 at y 19.5, with a width of 2.
TEST(RegionRendererTests, AMergeTakesTheBordersOfItsTopLeftCellOnly) {
  CanvasFixture f;
  f.border("B2:C3", {.top = BorderEdge{"medium"}});
  f.merge("B2:C3");
  const RecordingSurface s = render(*canvasOf(f), wholeGrid);
  std::vector<DrawCall> edges;
  for (const DrawCall& call : s.of(Kind::lines)) {
    if (call.color != ViewColors::gridline) edges.push_back(call);
  }
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].lines, (std::vector<ViewLine>{{{64, 19.5}, {192, 19.5}}}));
  EXPECT_EQ(edges[0].width, 2);
}

// The selection spans B2:D4 {64, 20, 192, 60}, and the cursor lies in B2, merged with C2. The
// even-odd fill of the selection with the merge {64, 20, 128, 20} tints the range and leaves the
// cursor's merge clear. Then comes one accent outline 2 pixels wide.
TEST(RegionRendererTests, SelectionTintsTheRangeButTheCursorArea) {
  CanvasFixture f;
  f.merge("B2:C2");
  const auto canvas = canvasOf(f);
  const RecordingSurface s = render(*canvas, wholeGrid, PaneRole::main, Selection({3, 3}, {1, 1}));
  const auto tint = s.of(Kind::evenOdd);
  ASSERT_EQ(tint.size(), 1u);
  EXPECT_EQ(tint[0].rect, (ViewRect{64, 20, 192, 60}));
  EXPECT_EQ(tint[0].other, (ViewRect{64, 20, 128, 20}));
  const auto outline = s.of(Kind::strokeRect);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].width, 2);
  EXPECT_EQ(outline[0].color, ViewColors::accent);
  // Nothing of a selection far from the dirty area.
  EXPECT_TRUE(render(*canvas, {0, 0, 64, 20}, PaneRole::main, Selection({50, 20}, {50, 20}))
                  .of(Kind::strokeRect)
                  .empty());
}

}  // namespace
}  // namespace tavlo::RegionRendererTests
