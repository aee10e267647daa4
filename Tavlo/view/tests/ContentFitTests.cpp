/*
 * Checks ContentFit, which picks the rows or columns an auto-fit measures and computes their
 * fitted widths, heights and wrapped line counts with a fake text measurer.
 */
#include <gtest/gtest.h>

#include "Tavlo/view/ContentFit.h"
#include "Tavlo/view/tests/CommandFixture.h"

namespace tavlo {
namespace {

using testing::CommandFixture;

TEST(ContentFitTests, SpansAreCutToTheUsedRangeAndSkipHiddenLines) {
  CommandFixture f;
  f.put("A40", "last row");
  f.put("C1", "x");
  f.session.setHidden(true, SheetAxis::columns, {1, 1});
  const Sheet& sheet = f.session.currentSheet();
  // Hidden column 1 is skipped, and the row span is cut to the 40 rows up to A40. A span wholly
  // below the used range keeps only its first line, and an empty sheet keeps every line.
  EXPECT_EQ(ContentFit::fitLines(0, 2, SheetAxis::columns, sheet), (std::vector<int>{0, 2}));
  EXPECT_EQ(ContentFit::fitLines(0, CellAddress::maxRows - 1, SheetAxis::rows, sheet).size(), 40u);
  EXPECT_EQ(ContentFit::fitLines(49, 59, SheetAxis::rows, sheet), std::vector<int>{49});
  const Sheet empty(9, "Empty");
  EXPECT_EQ(ContentFit::fitLines(3, 5, SheetAxis::columns, empty), (std::vector<int>{3, 4, 5}));
}

TEST(ContentFitTests, FittedSizes) {
  CommandFixture f;
  f.put("A1", "a rather long text");
  f.put("B2", "one two three four five six seven eight nine ten");
  f.session.performEdit("Wrap", std::nullopt, [](Workbook& workbook) {
    workbook.restyle(*CellRange::fromA1("B2"), 0, {.wrapText = true});
  });
  const auto widths = ContentFit::fitColumnWidths({0, 3}, 0, f.session, *f.fonts);
  ASSERT_EQ(widths.size(), 2u);  // cut to column B
  EXPECT_GT(widths.at(0).value_or(0), 8.43);
  const auto heights = ContentFit::fitRowHeights({0, 5}, 0, f.session, *f.fonts);
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_FALSE(heights.at(0));               // one line: the default height
  EXPECT_GT(heights.at(1).value_or(0), 15);  // the wrapped text takes several lines
}

TEST(ContentFitTests, LineCountIsAtLeastOne) {
  testing::FakeMeasurer fonts(10);
  const ResolvedFont font;
  EXPECT_EQ(ContentFit::lineCount("", font, 50, fonts), 1);
  EXPECT_EQ(ContentFit::lineCount("ab", font, 500, fonts), 1);
  EXPECT_EQ(ContentFit::lineCount("abcdefghij", font, 50, fonts), 3);  // 146.7 px in 50 px lines
}

TEST(ContentFitTests, AutoFitOfAnEmptyColumnResetsItsWidth) {
  CommandFixture f;
  f.session.setSize(30, SheetAxis::columns, {4, 4});
  f.endTurn();
  // After a manual width on empty column E, auto-fit finds nothing to measure and clears the width
  // instead, recorded as its own undo step.
  f.commands.autoFit(SheetAxis::columns, {4, 4});
  const Sheet& sheet = f.session.currentSheet();
  EXPECT_TRUE(sheet.columns->empty() || !sheet.columns->front().width.has_value());
  EXPECT_EQ(f.undo->undoActionName(), "AutoFit Column Width");
}

}  // namespace
}  // namespace tavlo
