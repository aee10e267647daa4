/*
 * Tests SelectionSummary, built from a sparse cell grid and a range. It counts the non-empty
 * values in the range, counts and sums the numbers among them as exact decimals, and derives an
 * average from those two. A range with no stored cells gives a summary equal to a default one.
 */
#include <gtest/gtest.h>

#include "core/model/DecimalMath.h"
#include "display/SelectionSummary.h"

namespace tavlo::SelectionSummaryTests {
namespace {

Decimal dec(std::string_view text) {
  return *DecimalMath::parse(text);
}

TEST(SelectionSummaryTests, NothingStored) {
  const SelectionSummary summary(SparseGrid<Cell>{}, *CellRange::fromA1("A1:C3"));
  EXPECT_EQ(summary, SelectionSummary{});
  EXPECT_EQ(summary.sum, Decimal(0));
  // With no numbers there is no average.
  EXPECT_EQ(summary.average(), std::nullopt);
}

TEST(SelectionSummaryTests, CountsValuesSumsOnlyNumbers) {
  SparseGrid<Cell> cells;
  cells.set(0, 0, Cell(CellValue::number(1)));
  cells.set(1, 0, Cell(CellValue::number(2)));
  cells.set(2, 0, Cell(CellValue::text("x")));
  cells.set(3, 0, Cell(CellValue::boolean(true)));
  cells.set(4, 0, Cell(CellValue::error(CellError::div0())));
  cells.set(5, 0, Cell(CellValue::empty(), std::nullopt, 3));  // a styled empty cell
  cells.set(6, 0, Cell(CellValue::text("12")));
  cells.set(0, 1, Cell(CellValue::number(100)));  // outside the range
  // A1:A6 covers rows 0 to 5 of column 0. The values 1, 2, "x", true and the error are counted,
  // while the styled empty cell is not; only the two numbers are summed, and 3 over 2 gives 1.5.
  const SelectionSummary summary(cells, *CellRange::fromA1("A1:A6"));
  EXPECT_EQ(summary.count, 5);
  EXPECT_EQ(summary.numericCount, 2);
  EXPECT_EQ(summary.sum, Decimal(3));
  EXPECT_EQ(summary.average(), dec("1.5"));
  // The whole column adds the text "12" to the count but not to the sum.
  const SelectionSummary withText(cells, *CellRange::parse("A:A"));
  EXPECT_EQ(withText.count, 6);
  EXPECT_EQ(withText.sum, Decimal(3));
}

TEST(SelectionSummaryTests, DecimalSumsStayExact) {
  SparseGrid<Cell> cells;
  cells.set(0, 0, Cell(CellValue::number(dec("0.1"))));
  cells.set(0, 1, Cell(CellValue::number(dec("0.2"))));
  cells.set(0, 2, Cell(CellValue::number(dec("0.4"))));
  const SelectionSummary summary(cells, *CellRange::parse("1:1"));
  // Sums are exact decimals: 0.1 + 0.2 + 0.4 is exactly 0.7.
  EXPECT_EQ(summary.sum, dec("0.7"));
  const SelectionSummary two(cells, *CellRange::fromA1("A1:B1"));
  EXPECT_EQ(two.sum, dec("0.3"));
  EXPECT_EQ(two.average(), dec("0.15"));
}

}  // namespace
}  // namespace tavlo::SelectionSummaryTests
