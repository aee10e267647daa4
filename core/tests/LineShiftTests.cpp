/*
 * Tests LineShift, a pending insertion or removal of rows or columns that maps indices, spans and
 * cell ranges from their place before the shift to their place after it. A nullopt result means
 * the target was deleted or pushed past the sheet's last line. Counts, starts and removed spans
 * are clamped to the axis size, so extreme arguments neither overflow nor touch lines beyond the
 * sheet.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/editing/LineShift.h"

namespace tavlo::LineShiftTests {
namespace {

// This is the highest zero-based row index, 1,048,575: inserting two rows at 5 sends 1,048,573
// there and pushes 1,048,574 off the sheet.
constexpr int lastRow = CellAddress::maxRows - 1;

TEST(LineShift, Construction) {
  // The arguments are count, start and axis, and a count of 0 comes back as 1.
  const LineShift insert = LineShift::insert(0, 5, SheetAxis::rows);
  EXPECT_EQ(insert.count(), 1);
  EXPECT_EQ(insert.start(), 5);
  EXPECT_EQ(insert.kind(), LineShift::Kind::insert);
  const LineShift remove = LineShift::remove({3, 5}, SheetAxis::columns);
  EXPECT_EQ(remove.start(), 3);
  EXPECT_EQ(remove.count(), 3);
  EXPECT_EQ(remove.lines(), (LineSpan{3, 5}));
  EXPECT_EQ(remove.axis(), SheetAxis::columns);
}

TEST(LineShift, CountIsClampedToTheAxisSoNothingOverflows) {
  const LineShift huge = LineShift::insert(std::numeric_limits<std::int64_t>::max(), 7, SheetAxis::columns);
  EXPECT_EQ(huge.count(), CellAddress::maxColumns);
  EXPECT_EQ(huge.map(6), 6);
  EXPECT_EQ(huge.map(7), std::nullopt);
  // A span starting before the insertion keeps its lower end, and an upper end pushed off the
  // sheet is clamped to the last column, 16,383.
  EXPECT_EQ(huge.map(LineSpan{0, 16'383}), (LineSpan{0, 16'383}));
  EXPECT_EQ(huge.map(LineSpan{7, 9}), std::nullopt);

  const LineShift far =
      LineShift::insert(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), SheetAxis::rows);
  // The start is clamped to one past the last row, so every existing row stays where it is.
  EXPECT_EQ(far.start(), CellAddress::maxRows);
  EXPECT_EQ(far.map(lastRow), lastRow);

  const LineShift wide =
      LineShift::remove({std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}, SheetAxis::rows);
  EXPECT_EQ(wide.lines(), (LineSpan{0, lastRow}));
  EXPECT_EQ(wide.map(LineSpan{0, lastRow}), std::nullopt);

  // A span wholly off the sheet deletes nothing that exists.
  const LineShift offSheet = LineShift::remove({-9, -3}, SheetAxis::rows);
  EXPECT_EQ(offSheet.map(0), 0);
  EXPECT_EQ(offSheet.map(lastRow), lastRow);
}

TEST(LineShift, IndexMap) {
  const LineShift insert = LineShift::insert(2, 5, SheetAxis::rows);
  EXPECT_EQ(insert.map(4), 4);
  EXPECT_EQ(insert.map(5), 7);
  EXPECT_EQ(insert.map(1'048'573), 1'048'575);
  EXPECT_EQ(insert.map(1'048'574), std::nullopt);

  const LineShift remove = LineShift::remove({3, 5}, SheetAxis::rows);
  EXPECT_EQ(remove.map(2), 2);
  EXPECT_EQ(remove.map(3), std::nullopt);
  EXPECT_EQ(remove.map(5), std::nullopt);
  EXPECT_EQ(remove.map(6), 3);
}

TEST(LineShift, SpanMap) {
  struct Case {
    LineShift shift;
    LineSpan span;
    std::optional<LineSpan> expected;
  };
  const LineShift insert = LineShift::insert(2, 5, SheetAxis::rows);
  const LineShift remove = LineShift::remove({3, 5}, SheetAxis::rows);
  // Removing 3..5 takes out three lines, and a span that loses its lower end starts at the first
  // surviving line, so 4..9 becomes 3..6.
  const std::vector<Case> cases = {
      {insert, {2, 4}, LineSpan{2, 4}},
      {insert, {2, 5}, LineSpan{2, 7}},
      {insert, {5, 9}, LineSpan{7, 11}},
      {insert, {1'048'570, lastRow}, LineSpan{1'048'572, lastRow}},
      {LineShift::insert(2, 0, SheetAxis::rows), {1'048'574, lastRow}, std::nullopt},
      {remove, {0, 2}, LineSpan{0, 2}},
      {remove, {0, 3}, LineSpan{0, 2}},
      {remove, {3, 5}, std::nullopt},
      {remove, {4, 9}, LineSpan{3, 6}},
      {remove, {2, 8}, LineSpan{2, 5}},
      {remove, {6, 6}, LineSpan{3, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shift.map(c.span), c.expected) << c.span.lower << "..." << c.span.upper;
}

TEST(LineShift, RangeMapMovesOnlyItsAxis) {
  const auto b2d10 = *CellRange::fromA1("B2:D10");
  EXPECT_EQ(LineShift::remove({3, 5}, SheetAxis::rows).map(b2d10), CellRange::fromA1("B2:D7"));
  EXPECT_EQ(LineShift::insert(1, 0, SheetAxis::columns).map(b2d10), CellRange::fromA1("C2:E10"));
  EXPECT_EQ(LineShift::remove({1, 3}, SheetAxis::columns).map(b2d10), std::nullopt);
}

}  // namespace
}  // namespace tavlo::LineShiftTests
