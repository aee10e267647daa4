/*
 * Tests ContentFit, which sizes rows and columns to their content. fitLines picks the lines of a
 * span to fit: it skips hidden lines and stops at the sheet's used range, but never before the
 * span's start. fitColumnWidths and fitRowHeights return a size per fitted line, with nullopt
 * meaning the line goes back to the default size. lineCount gives the number of wrapped lines.
 * Each test builds its workbook with makeBook and type, wraps it in a SheetSession and measures
 * text with a FakeMeasurer.
 */
#include <gtest/gtest.h>

#include "Tavlo/session/ContentFit.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::ContentFitTests {
namespace {

// Filling A40 and C1 makes the used range end at column index 2 and row index 39. Column B (index
// 1) and rows at indices 2 and 3 are hidden, which is why rows 2 and 3 are missing from the
// expected lists.
TEST(ContentFitTests, SpansAreCutAtTheUsedRangeAndSkipHiddenLines) {
  Workbook book = makeBook({"Data", "Empty"});
  type(book, 0, "A40", "x");
  type(book, 0, "C1", "y");
  book.setHidden(true, SheetAxis::columns, {1, 1}, 0);
  book.setHidden(true, SheetAxis::rows, {2, 3}, 0);
  SheetSession session(std::move(book));

  struct Case {
    LineSpan span;
    SheetAxis axis;
    std::size_t sheet;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{0, 2}, SheetAxis::columns, 0, {0, 2}},                   // B hidden
      {{0, 16'383}, SheetAxis::columns, 0, {0, 2}},              // cut at C
      {{0, 1'048'575}, SheetAxis::rows, 0, {0, 1, 4, 5, 6, 7}},  // cut at row 40...
      {{49, 59}, SheetAxis::rows, 0, {49}},                      // ...but never before the start
      {{5, 5}, SheetAxis::columns, 1, {5}},                      // an empty sheet is not cut
  };
  for (const Case& c : cases) {
    std::vector<int> lines = ContentFit::fitLines(c.span, c.axis, session, c.sheet);
    // A full-height row span yields every visible row up to index 39, so only the first six are
    // compared here; the tail is checked below.
    if (c.span.upper == 1'048'575) lines.resize(std::min<std::size_t>(lines.size(), 6));
    EXPECT_EQ(lines, c.expected) << c.span.lower << ":" << c.span.upper;
  }
  // The last fitted row is index 39, the row holding "x" in A40.
  EXPECT_EQ(ContentFit::fitLines({0, 1'048'575}, SheetAxis::rows, session, 0).back(), 39);
}

TEST(ContentFitTests, SizesFitTheTextAndEmptyLinesGoBackToTheDefault) {
  Workbook book = makeBook({"Data"});
  type(book, 0, "A1", "a text that needs a wide column");
  type(book, 0, "B1", "7");
  SheetSession session(std::move(book));
  testing::FakeMeasurer fonts;
  // The span 0..5 is cut after B, the last filled column, so two widths come back. A's long text
  // must measure wider than "7".
  const auto widths = ContentFit::fitColumnWidths({0, 5}, 0, session, fonts);  // cut at B
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_GT(*widths.at(0), *widths.at(1));
  // Column C is empty but is the span's own start, so it is still returned, as nullopt. Row 1 is
  // also expected to come back as nullopt, the default height.
  EXPECT_EQ(ContentFit::fitColumnWidths({2, 2}, 0, session, fonts).at(2), std::nullopt);
  EXPECT_EQ(ContentFit::fitRowHeights({0, 0}, 0, session, fonts).at(0), std::nullopt);
}

TEST(ContentFitTests, AWrappedTextGetsTheHeightOfItsLines) {
  Workbook book = makeBook({"Data"});
  type(book, 0, "B2", "one two three four five six seven eight nine ten");
  book.restyle(*CellRange::fromA1("B2"), 0, {.wrapText = true});
  SheetSession session(std::move(book));
  testing::FakeMeasurer fonts;
  // The used range ends at row 2 (index 1), so the span 0..5 yields two rows. Row 1 is empty and
  // gets nullopt.
  const auto heights = ContentFit::fitRowHeights({0, 5}, 0, session, fonts);  // cut at row 2
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_EQ(heights.at(0), std::nullopt);
  // value_or(0) makes a missing height fail the check; the wrapped text must be taller than two
  // default lines of 15.
  EXPECT_GT(heights.at(1).value_or(0), 2 * 15);  // several lines of the default height
}

TEST(ContentFitTests, LineCountIsAtLeastOne) {
  testing::FakeMeasurer fonts(10);
  const ResolvedFont font;
  // Empty text still counts as one line, and "ab" fits in a 500 px line.
  EXPECT_EQ(ContentFit::lineCount("", font, 50, fonts), 1);
  EXPECT_EQ(ContentFit::lineCount("ab", font, 500, fonts), 1);
  // 146.7 px over 50 px lines rounds up to 3 lines.
  EXPECT_EQ(ContentFit::lineCount("abcdefghij", font, 50, fonts), 3);  // 146.7 px in 50 px lines
}

}  // namespace
}  // namespace tavlo::ContentFitTests
