#include <gtest/gtest.h>

#include <QImage>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/PaneView.h"
#include "Tavlo/app/SnapshotRenderer.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/ContentFit.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "display/AutoFit.h"

namespace tavlo::GridWidgetTests {
namespace {

using testing::CanvasFixture;

// A pixel of black text, underline or strike line (headers, dividers and
// scroll bars are lighter greys, the selection blue).
bool dark(QRgb p) {
  return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
}

// The longest run of dark pixels along one row of the image.
int darkRun(const QImage& image, int y) {
  int longest = 0, run = 0;
  for (int x = 0; x < image.width(); ++x) {
    run = dark(image.pixel(x, y)) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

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

// Beside the ends of the scroll bars (above the vertical one, left of the
// horizontal one, the corner between them) only the grid paints: header
// ground, also where a bar lay before a sheet with a wider row header.
TEST_F(GridWidgetTests, TheRectanglesBesideTheScrollBarsAreHeaderGround) {
  CanvasFixture narrow;  // 100 rows: a narrow row header
  CanvasFixture wide;
  wide.put("A1048576", "last");
  GridWidget grid(fonts);
  grid.resize(600, 400);
  // What a window's pixels may hold where nothing painted.
  QImage image(grid.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  for (const CanvasFixture* f : {&narrow, &wide}) {
    grid.setCanvas(f->canvas(fonts));
    grid.render(&image);
    const GridFrames& g = grid.frames();
    const ViewRect aboveVertical{g.verticalBar.x, 0, g.verticalBar.width, g.verticalBar.y};
    const ViewRect leftOfHorizontal{0, g.horizontalBar.y, g.horizontalBar.x, g.horizontalBar.height};
    const ViewRect corner{g.verticalBar.x, g.horizontalBar.y, g.verticalBar.width, g.horizontalBar.height};
    for (const ViewRect& r : {aboveVertical, leftOfHorizontal, corner}) {
      ASSERT_FALSE(r.isEmpty());
      int wrong = 0;
      for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
          if (image.pixelColor(x, y) != QColor(246, 246, 246)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "at " << r.x << ", " << r.y << " (" << r.width << " x " << r.height << ")";
    }
  }
}

// The grid inside a window at an offset, as a document window holds it:
// underline and strike lines lie on their text, in every pane and zoom.
TEST_F(GridWidgetTests, UnderlineAndStrikeLinesLieOnTheirText) {
  struct Case {
    bool underline;
    const char* text;
    double zoom;
    const char* cell;  // A1 lies in the frozen corner; B40 in the main pane, scrolled to
  };
  std::vector<Case> cases;
  for (bool underline : {true, false}) {
    for (const char* text : {"Plain ASCII text", "\u4E2D\u6587\u7684\u6587\u5B57"}) {
      for (double zoom : {1.0, 2.0}) {
        for (const char* cell : {"B40", "A1"}) cases.push_back({underline, text, zoom, cell});
      }
    }
  }
  const QPoint offset(37, 53);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.underline ? "underline " : "strike ") + c.text + " at " +
                 std::to_string(c.zoom) + " in " + c.cell);
    CanvasFixture f;
    f.zoom = c.zoom;
    f.sheet().freeze(2, 1);
    f.sheet().setColumnWidth(25.0, {0, 1});
    f.put(c.cell, c.text);
    f.font(
        c.cell,
        FontStyle{.name = "Calibri", .size = 11.0, .underline = c.underline, .strikethrough = !c.underline});
    QWidget window;
    window.resize(1000 + offset.x(), 600 + offset.y());
    GridWidget grid(fonts, &window);
    grid.setGeometry(QRect(offset, QSize(1000, 600)));
    grid.setCanvas(f.canvas(fonts));
    const CellAddress address = *CellAddress::fromA1(c.cell);
    grid.scrollCellIntoView(address);
    if (address.row > 0) ASSERT_GT(grid.scrollOffset().y, 0);
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    window.render(&image);

    const SheetCanvas& canvas = *grid.canvas();
    const ViewRect r = GridLayout::viewRect(canvas, CellRange(address, address), grid.scrollOffset())
                           .offsetBy(offset.x(), offset.y());
    const ResolvedFont& font = canvas.styles().style(canvas.sheet().cells.find(address)->styleIndex).font;
    const double pixelSize = canvas.geometry().fontPoints(font.size);
    const QFontMetricsF& metrics = fonts->metrics(font, pixelSize);
    // Bottom-aligned, as a cell is by default.
    const double baseline = r.maxY() - metrics.height() - 1 + metrics.ascent();
    const int least = static_cast<int>(0.6 * fonts->width(c.text, font, pixelSize));
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
      if (darkRun(image, y) < least) continue;
      ++found;
      EXPECT_GE(y, r.minY()) << "a line above its cell's row at y " << y;
      EXPECT_LT(y, r.maxY()) << "a line below its cell's row at y " << y;
      if (c.underline) {
        EXPECT_GE(y, baseline - 1) << y;
        EXPECT_LE(y, baseline + metrics.descent()) << y;
      } else {
        EXPECT_GE(y, baseline - metrics.ascent() / 2) << y;
        EXPECT_LE(y, baseline) << y;
      }
    }
    EXPECT_GE(found, 1) << "no line under or through the text";
  }
}

// A row auto-fitted for wrapped text shows every line whole, as does a row
// another program sized for the same lines (the same height).
TEST_F(GridWidgetTests, ARowFittedToWrappedTextShowsAllItsLines) {
  struct Case {
    const char* family;
    double size;
    const char* word;
  };
  const Case cases[] = {{"Calibri", 11, "gypsy lumpy"},
                        {"Calibri", 14, "gypsy lumpy"},
                        {"\u5FAE\u8F6F\u96C5\u9ED1", 11, "\u4E2D\u6587\u8BF4\u660E"}};
  for (const Case& c : cases) {
    for (int lines : {2, 3, 5}) {
      SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size) + " in " + std::to_string(lines) +
                   " lines");
      CanvasFixture f;
      f.sheet().setColumnWidth(20.0, {1, 1});
      const FontStyle font{.name = c.family, .size = c.size};
      // As many words as make the lines wanted at the column's width.
      std::string text;
      const double inner = f.canvas(fonts)->geometry().columnWidth(1) - 2 * AutoFit::padding;
      const ResolvedFont resolved{c.family, c.size};
      while (ContentFit::lineCount(text, resolved, inner, *fonts) < lines || text.empty()) {
        if (!text.empty()) text += " ";
        text += c.word;
      }
      ASSERT_EQ(ContentFit::lineCount(text, resolved, inner, *fonts), lines);
      f.put("B2", text);
      f.font("B2", font);
      f.restyle("B2", {.wrapText = true});
      const SheetSession session(f.workbook);
      const auto fitted = ContentFit::fitRowHeights({1, 1}, 0, session, *fonts);
      ASSERT_TRUE(fitted.at(1));
      EXPECT_EQ(*fitted.at(1), lines * StyleTable::rowHeight(c.size));
      f.sheet().setRowHeight(fitted.at(1), {1, 1});

      const auto canvas = f.canvas(fonts);
      const QImage image =
          SnapshotRenderer::render(canvas, Selection({10, 5}, {10, 5}), QSize(600, 400), fonts);
      const ViewRect r = GridLayout::viewRect(*canvas, CellRange({1, 1}, {1, 1}), {0, 0});
      // Rows of the cell (above its bottom gridline) holding ink, in bands.
      const auto inked = [&](int y) {
        for (int x = static_cast<int>(r.minX()) + 1; x < static_cast<int>(r.maxX()) - 1; ++x) {
          const QRgb p = image.pixel(x, y);
          if (qRed(p) < 160 && qGreen(p) < 160 && qBlue(p) < 160) return true;
        }
        return false;
      };
      int bands = 0;
      int lastInk = -1;
      for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
        if (!inked(y)) continue;
        if (y != lastInk + 1) ++bands;
        lastInk = y;
      }
      EXPECT_EQ(bands, lines);
      EXPECT_LT(lastInk, r.maxY() - 2) << "the last line runs into the gridline below";
    }
  }
}

}  // namespace
}  // namespace tavlo::GridWidgetTests
