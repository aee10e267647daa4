/*
 * Checks HeaderStrip, which lays out one axis's header labels for a canvas at a scroll offset and
 * a visible length. The strip's items carry index, position and size, and they drive border hit
 * testing, reachability behind frozen lines and the labels drawn into a recording surface. The
 * canvases here use seven-pixel characters, which makes columns 64 pixels and rows 20.
 */
#include <gtest/gtest.h>

#include "Tavlo/view/HeaderStrip.h"
#include "Tavlo/view/ViewColors.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/RecordingSurface.h"

namespace tavlo::HeaderStripTests {
namespace {

using testing::CanvasFixture;
using testing::DrawCall;
using Item = HeaderStrip::Item;

// Builds the canvas with the fake seven-pixel measurer, so column and text widths are fixed
// numbers.
std::shared_ptr<const SheetCanvas> canvasOf(const CanvasFixture& f) {
  return f.canvas(std::make_shared<testing::FakeMeasurer>(testing::sevenPixelCharacters));
}

// Column A is frozen at 0..64. With E hidden, F starts unscrolled at 4 × 64 = 256, and 256 - 192 =
// 64 puts it right after the frozen band. Hidden E is still listed, with size 0 at 64, because it
// sits just before F. G and H follow at 128 and 192.
TEST(HeaderStripTests, FrozenLinesStayAndHiddenLinesBeforeTheFirstVisibleOneAreListed) {
  CanvasFixture f;
  f.sheet().freeze(0, 1);
  f.sheet().setHidden(true, SheetAxis::columns, {4, 4});
  const auto canvas = canvasOf(f);
  // Scrolled by 192: column E (hidden) sits right before F, the first in view.
  const HeaderStrip strip(*canvas, SheetAxis::columns, 192, 200);
  EXPECT_EQ(strip.visibleItems(),
            (std::vector<Item>{{0, 0, 64}, {4, 64, 0}, {5, 64, 64}, {6, 128, 64}, {7, 192, 64}}));
  EXPECT_EQ(strip.frozenExtent(), 64);
}

// A border is grabbed within 4 pixels. 60 is exactly 4 from A's border at 64, but 59.5 is too far.
// Between A's border at 64 and B's at 67, the nearer one wins: 65 picks A, 66 picks B. Hidden D
// has zero width, so the border at 131 = 67 + 64 belongs to C.
TEST(HeaderStripTests, BordersAreGrabbedWithinFourPixelsNearestFirst) {
  CanvasFixture f;
  f.sheet().setColumnWidth(0.5, {1, 1});  // column B: 3 pixels wide, ending at 67
  f.sheet().setHidden(true, SheetAxis::columns, {3, 3});
  const auto canvas = canvasOf(f);
  const HeaderStrip strip(*canvas, SheetAxis::columns, 0, 800);
  EXPECT_EQ(strip.resizeTarget(60)->index, 0);
  EXPECT_FALSE(strip.resizeTarget(59.5));
  EXPECT_EQ(strip.resizeTarget(65)->index, 0);  // 1 from A's border, 2 from B's
  EXPECT_EQ(strip.resizeTarget(66)->index, 1);
  // Hidden column D has no border to grab; C's border at 131 is there.
  EXPECT_EQ(strip.resizeTarget(131)->index, 2);
  EXPECT_EQ(strip.resizeTarget(135)->index, 2);
}

// Scrolled by 100, column C (128..192) shows at 28..92 under the 128-pixel frozen band. Its border
// at 92 cannot be grabbed and its item counts as unreachable, while B's border at 128 stays
// grabbable. Column D is listed from 92.
TEST(HeaderStripTests, BordersBehindTheFrozenBandCannotBeGrabbed) {
  CanvasFixture f;
  f.sheet().freeze(0, 2);  // 128 pixels frozen
  const auto canvas = canvasOf(f);
  // Scrolled by 100: column C (128..192) lies behind the band, its border at 92.
  const HeaderStrip strip(*canvas, SheetAxis::columns, 100, 800);
  EXPECT_EQ(strip.resizeTarget(128)->index, 1);
  EXPECT_FALSE(strip.resizeTarget(92));
  EXPECT_EQ(strip.visibleItems()[2], (Item{3, 92, 64}));
  EXPECT_FALSE(strip.isReachable(Item{2, 28, 64}));
}

// The label scales 11 by the zoom (0.8 gives 8.8) and stays between 8.8 at zoom 0.5 and 15.4 at
// zoom 3.
TEST(HeaderStripTests, LabelSizeFollowsTheZoomWithinLimits) {
  EXPECT_EQ(HeaderStrip::labelSize(0.5), 8.8);
  EXPECT_EQ(HeaderStrip::labelSize(0.8), 8.8);
  EXPECT_EQ(HeaderStrip::labelSize(1), 11);
  EXPECT_DOUBLE_EQ(HeaderStrip::labelSize(3), 15.4);
}

// The selection {1,1}..{2,2} covers B2:C3. Its labels always use the accent colour. A cell or
// cross-axis selection gives a 0.18 highlight and plain labels, and a whole-line selection on its
// own axis gives 0.32 and bold. At least two matching fills are expected, one for each of the two
// selected lines.
TEST(HeaderStripTests, WholeLineSelectionsGetBoldLabelsAndAStrongerHighlight) {
  const auto canvas = canvasOf(CanvasFixture());
  const ResolvedFont labelFont{"", 11};
  struct Case {
    Selection selection;
    SheetAxis axis;
    double alpha;
    bool bold;
  };
  const Case cases[] = {
      {Selection({1, 1}, {2, 2}), SheetAxis::columns, 0.18, false},
      {Selection({1, 1}, {2, 2}, Selection::Kind::columns), SheetAxis::columns, 0.32, true},
      // Whole rows highlight every column weakly, and their rows strongly.
      {Selection({1, 1}, {2, 2}, Selection::Kind::rows), SheetAxis::columns, 0.18, false},
      {Selection({1, 1}, {2, 2}, Selection::Kind::rows), SheetAxis::rows, 0.32, true},
  };
  for (const Case& c : cases) {
    testing::RecordingSurface surface;
    HeaderStrip(*canvas, c.axis, 0, 300).draw(surface, {0, 0, 300, 22}, c.selection, labelFont);
    const std::string label = c.axis == SheetAxis::columns ? "B" : "2";
    const DrawCall* text = surface.text(label);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->bold, c.bold);
    EXPECT_EQ(text->color, ViewColors::accent);
    int highlights = 0;
    for (const DrawCall& call : surface.of(DrawCall::Kind::fill)) {
      if (call.color == ViewColors::withAlpha(ViewColors::accent, c.alpha)) ++highlights;
    }
    EXPECT_GE(highlights, 2);
    // With 300 pixels only a few columns fit, so "Z" may not be drawn at all. The colour is
    // checked only when the label exists and the selection is not whole rows.
    const DrawCall* unselected = surface.text(c.axis == SheetAxis::columns ? "Z" : "9");
    if (unselected && c.selection.kind != Selection::Kind::rows) {
      EXPECT_EQ(unselected->color, ViewColors::secondaryLabel);
    }
  }
}

// Hidden row 3 gets no label. A 2-pixel bar spans the 38-pixel strip at y 38.5, and row 4's label
// still appears.
TEST(HeaderStripTests, HiddenLinesDrawAThinBarInsteadOfALabel) {
  CanvasFixture f;
  f.sheet().setHidden(true, SheetAxis::rows, {2, 2});
  const auto canvas = canvasOf(f);
  testing::RecordingSurface surface;
  HeaderStrip(*canvas, SheetAxis::rows, 0, 200).draw(surface, {0, 0, 38, 200}, Selection(), {"", 11});
  EXPECT_FALSE(surface.text("3"));
  EXPECT_TRUE(surface.text("4"));
  bool bar = false;
  for (const DrawCall& call : surface.of(DrawCall::Kind::fill)) {
    bar = bar || (call.color == ViewColors::hiddenLineBar && call.rect == ViewRect{0, 38.5, 38, 2});
  }
  EXPECT_TRUE(bar);
}

}  // namespace
}  // namespace tavlo::HeaderStripTests
