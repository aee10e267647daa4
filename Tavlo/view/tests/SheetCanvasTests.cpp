/*
 * Tests how SheetCanvas is built, from a CanvasFixture or from a SheetSession, and what it
 * reports: grid size, digit width, AI marks by sheet id, the resize preview, emptiness, merges and
 * frozen counts. Every canvas uses the fake measurer at seven pixels a character, so the digit
 * width is 7 and a default column is 64 pixels.
 */
#include <gtest/gtest.h>

#include "Tavlo/view/SheetCanvas.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/RecordingSurface.h"

namespace tavlo::SheetCanvasTests {
namespace {

using testing::CanvasFixture;

std::shared_ptr<const TextMeasurer> fonts() {
  return std::make_shared<testing::FakeMeasurer>(testing::sevenPixelCharacters);
}

TEST(SheetCanvasTests, EmptySheetShowsAHundredRowsAndTwentySixColumns) {
  const auto canvas = CanvasFixture().canvas(fonts());
  EXPECT_EQ(canvas->geometry().rowCount(), 100);
  EXPECT_EQ(canvas->geometry().columnCount(), 26);
  EXPECT_DOUBLE_EQ(canvas->digitWidth(), 7);
  EXPECT_EQ(canvas->geometry().columnWidth(0), 64);
  EXPECT_TRUE(canvas->aiTouched().empty());
}

// Marks are stored under sheet id 2, the second sheet, so the first has none. The answer lists (0,
// 0) then (3, 1), and the repeated (3, 1) only once. After the sheet moves to index 0 the marks go
// with it.
TEST(SheetCanvasTests, AIMarksFollowTheSheetIdNotItsPosition) {
  CanvasFixture f;
  f.workbook = testing::workbookWithSheets({"One", "Two"});
  f.aiTouched[2] = {{3, 1}, {0, 0}, {3, 1}};
  EXPECT_TRUE(f.canvas(fonts())->aiTouched().empty());
  f.sheetIndex = 1;
  EXPECT_EQ(f.canvas(fonts())->aiTouched(), (std::vector<CellAddress>{{0, 0}, {3, 1}}));
  f.workbook.moveSheet(1, 0);
  f.sheetIndex = 0;
  EXPECT_EQ(f.canvas(fonts())->aiTouched().size(), 2u);
  f.sheetIndex = 1;
  EXPECT_TRUE(f.canvas(fonts())->aiTouched().empty());
}

// The previewed copy is passed as the displayed sheet, so the geometry gives columns 1 and 2 the
// previewed width while column 3 keeps the default 64.
TEST(SheetCanvasTests, DisplayedSheetCarriesTheResizePreview) {
  CanvasFixture f;
  Sheet previewed = f.workbook.sheet(0);
  previewed.setColumnWidth(20.0, {1, 2});
  const auto canvas = SheetCanvas::make(f.workbook, 0, std::make_shared<const StyleResolver>(f.workbook), 1,
                                        {}, fonts(), previewed);
  EXPECT_EQ(canvas->geometry().columnWidth(1), SheetGeometry::columnPixels(20, 7));
  EXPECT_EQ(canvas->geometry().columnWidth(3), 64);
}

// The preview sets row 3 to 30 points: 40 pixels at zoom 1, 80 at zoom 2. Row 4 keeps its default
// 20 pixels, doubled to 40. Only the marks for sheet id 2, the selected sheet, appear. The styles
// are the session's own object, compared by address.
TEST(SheetCanvasTests, SessionCanvasShowsItsSheetZoomPreviewAndMarks) {
  SheetSession session(testing::workbookWithSheets({"One", "Two"}));
  session.selectSheet(1);
  session.setZoom(2);
  session.setAITouched({{1, {{0, 0}}}, {2, {{4, 4}}}});
  session.setResizePreview(ResizePreview{SheetAxis::rows, {3, 3}, 30});
  const auto canvas = SheetCanvas::make(session, fonts());
  EXPECT_EQ(canvas->sheet().id, 2);
  EXPECT_EQ(canvas->geometry().zoom(), 2);
  EXPECT_EQ(canvas->aiTouched(), (std::vector<CellAddress>{{4, 4}}));
  EXPECT_EQ(canvas->geometry().rowHeight(3), 30 * 4.0 / 3.0 * 2);
  EXPECT_EQ(canvas->geometry().rowHeight(4), 40);
  EXPECT_EQ(&canvas->styles(), &session.styles());
}

TEST(SheetCanvasTests, TheGridReachesPastTheCursor) {
  SheetSession session(testing::workbookWithSheets({"One"}));
  EXPECT_EQ(SheetCanvas::make(session, fonts())->geometry().rowCount(), 100);
  // A cursor moved past the hundredth row on an empty sheet stays on the grid, with room beyond.
  session.setCursor(499, 40, false, false);
  const auto canvas = SheetCanvas::make(session, fonts());
  EXPECT_EQ(canvas->geometry().rowCount(), 530);
  EXPECT_EQ(canvas->geometry().columnCount(), 49);
  EXPECT_TRUE(canvas->holds({499, 40}));
  EXPECT_FALSE(canvas->holds({530, 0}));
  session.setCursor(1'048'575, 16'383, false, false);
  // At the last cell of the sheet the row count stops at 1,048,576.
  EXPECT_EQ(SheetCanvas::make(session, fonts())->geometry().rowCount(), 1'048'576);
}

// A cell covered by a merge is not empty though it holds nothing, and neither is an empty text. A
// cell with the empty value is empty, and so is a cell never set.
TEST(SheetCanvasTests, EmptinessCountsMergesAndOnlyTheEmptyValue) {
  CanvasFixture f;
  f.put("A1", "x");
  f.merge("A1:B2");
  f.sheet().cells.set(5, 5, Cell(CellValue::text("")));
  f.sheet().cells.set(6, 6, Cell(CellValue::empty(), std::nullopt, 0));
  const auto canvas = f.canvas(fonts());
  EXPECT_FALSE(canvas->isEmpty(1, 1));  // covered by the merge, holds nothing
  EXPECT_FALSE(canvas->isEmpty(5, 5));  // an empty text
  EXPECT_TRUE(canvas->isEmpty(6, 6));
  EXPECT_TRUE(canvas->isEmpty(9, 9));
}

// The two merges overlap at C3 (2, 2), which answers B2:C3; D4 (3, 3) lies only in the second. An
// unmerged cell's area is the cell itself, and B2:C3 spans {64, 20, 128, 40}.
TEST(SheetCanvasTests, OverlappingMergesAnswerTheOneStoredFirst) {
  CanvasFixture f;
  f.sheet().merges.mutate() = {*CellRange::parse("B2:C3"), *CellRange::parse("C3:D4")};
  const auto canvas = f.canvas(fonts());
  EXPECT_EQ(canvas->mergedRange(2, 2), CellRange::parse("B2:C3"));
  EXPECT_EQ(canvas->mergedRange(3, 3), CellRange::parse("C3:D4"));
  EXPECT_FALSE(canvas->mergedRange(0, 0));
  EXPECT_EQ(canvas->area({0, 0}), CellRange({0, 0}));
  EXPECT_EQ(canvas->rect(*CellRange::parse("B2:C3")), (ViewRect{64, 20, 128, 40}));
}

// Two rows of 20 and three columns of 64 give a frozen height of 40 and a width of 192. Counts far
// past the grid are cut to its row and column counts.
TEST(SheetCanvasTests, FrozenCountsNeverExceedTheGrid) {
  CanvasFixture f;
  f.sheet().freeze(2, 3);
  auto canvas = f.canvas(fonts());
  EXPECT_EQ(canvas->frozenRows(), 2);
  EXPECT_EQ(canvas->frozenColumns(), 3);
  EXPECT_EQ(canvas->frozenWidth(), 192);
  EXPECT_EQ(canvas->frozenHeight(), 40);
  f.sheet().frozen = FrozenPanes{2'000'000, 20'000};
  canvas = f.canvas(fonts());
  EXPECT_EQ(canvas->frozenRows(), canvas->geometry().rowCount());
  EXPECT_EQ(canvas->frozenColumns(), canvas->geometry().columnCount());
}

}  // namespace
}  // namespace tavlo::SheetCanvasTests
