#include <gtest/gtest.h>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/PaneView.h"
#include "Tavlo/app/SnapshotRenderer.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/view/tests/CanvasFixture.h"

namespace tavlo {
namespace {

using testing::CanvasFixture;

class GridWidgetTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }
  std::shared_ptr<FontBook> fonts = std::make_shared<FontBook>();
};

TEST_F(GridWidgetTests, PixelsShowFillsGridlinesAndTheSelectionOutline) {
  CanvasFixture f;
  f.fill("B2", "FF0000");
  const auto canvas = f.canvas(fonts);
  const QImage image = SnapshotRenderer::render(canvas, Selection({4, 3}, {4, 3}), QSize(600, 300), fonts);
  const SheetGeometry& g = canvas->geometry();
  const double left = GridLayout::rowHeaderWidth(g.rowCount()), top = GridLayout::columnHeaderHeight;
  const auto at = [&](double x, double y) {
    return image.pixelColor(static_cast<int>(left + x), static_cast<int>(top + y));
  };
  // Inside B2: the fill.
  EXPECT_EQ(at(g.x(1) + 10, g.y(1) + 8), QColor(255, 0, 0));
  // The last pixel column of A, inside row 6: a gridline (white 0.88).
  EXPECT_EQ(at(g.x(1) - 1, g.y(5) + 8), QColor(224, 224, 224));
  // Inside C6: white ground.
  EXPECT_EQ(at(g.x(2) + 10, g.y(5) + 8), QColor(255, 255, 255));
  // The outline of the selected D5 straddles its left edge in the accent colour.
  EXPECT_EQ(at(g.x(3), g.y(4) + 8), QColor(0, 122, 255));
  // Headers: grey ground away from the labels.
  EXPECT_EQ(image.pixelColor(static_cast<int>(left + 3), 3), QColor(246, 246, 246));
}

TEST_F(GridWidgetTests, AMillionRowsScrollWithoutADocumentSizedWidget) {
  CanvasFixture f;
  f.put("A1048576", "last");
  GridWidget grid(fonts);
  grid.resize(800, 600);
  grid.setCanvas(f.canvas(fonts));
  grid.scrollCellIntoView({1'048'575, 0});
  const GridFrames& frames = grid.frames();
  EXPECT_EQ(grid.scrollOffset().y, frames.maxScrollY);
  EXPECT_GT(frames.maxScrollY, 16'777'215.0);
  EXPECT_LE(grid.pane(PaneRole::main)->height(), grid.height());
  const auto bottom = grid.cellAt(QPointF(frames.main.x + 5, frames.main.maxY() - 2));
  ASSERT_TRUE(bottom);
  EXPECT_EQ(bottom->row, 1'048'575);
  // Scrolling back to the top by the offset.
  grid.scrollTo({0, 0});
  EXPECT_EQ(grid.cellAt(QPointF(frames.main.x + 5, frames.main.y + 2))->row, 0);
}

TEST_F(GridWidgetTests, FrozenPanesKeepTheirLinesWhileTheMainPaneScrolls) {
  CanvasFixture f;
  f.sheet().freeze(2, 1);
  GridWidget grid(fonts);
  grid.resize(800, 600);
  grid.setCanvas(f.canvas(fonts));
  grid.scrollTo({200, 300});
  const double ex = grid.canvas()->frozenWidth(), ey = grid.canvas()->frozenHeight();
  EXPECT_EQ(grid.pane(PaneRole::main)->origin(), (ViewPoint{ex + 200, ey + 300}));
  EXPECT_EQ(grid.pane(PaneRole::frozenRows)->origin(), (ViewPoint{ex + 200, 0}));
  EXPECT_EQ(grid.pane(PaneRole::frozenColumns)->origin(), (ViewPoint{0, ey + 300}));
  EXPECT_EQ(grid.pane(PaneRole::corner)->origin(), (ViewPoint{0, 0}));
}

}  // namespace
}  // namespace tavlo
