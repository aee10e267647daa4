/*
 * Tests ColumnSummary on column A of one-sheet workbooks built with the fixture helpers. The tests
 * check the type each mix of values gets, the count, the first distinct samples as displayed, the
 * format code, and sum, minimum and maximum. Most go through summaryOf; the last builds its own
 * sheet to check that only the given rows of the given column count.
 */
#include <gtest/gtest.h>

#include "TableFixtures.h"
#include "core/tables/ColumnSummary.h"
#include "core/tests/DecimalText.h"

namespace tavlo::ColumnSummaryTests {
namespace {

// The summary of column A over rows 1 to 10 of a sheet whose A1 downwards
// holds the cells.
ColumnSummary summaryOf(std::vector<Cell> cells) {
  Sheet sheet(1, "S");
  // LineSpan{0, 9} is zero-based, so it covers A1:A10; an eleventh cell would fall outside.
  for (std::size_t i = 0; i < cells.size(); ++i) sheet.cells.set(static_cast<int>(i), 0, cells[i]);
  const Workbook book = workbookOf({sheet});
  return ColumnSummary(0, LineSpan{0, 9}, book.sheet(0), *book.styles, book.dateSystem);
}

TEST(ColumnSummary, EmptyColumns) {
  for (const auto& cells :
       {std::vector<Cell>{}, std::vector<Cell>{formula("A9"), Cell(CellValue(), {}, 1)}}) {
    const ColumnSummary summary = summaryOf(cells);
    EXPECT_EQ(summary.type, "empty");
    EXPECT_EQ(summary.count, 0);
    EXPECT_TRUE(summary.samples.empty());
    EXPECT_EQ(summary.formatCode, std::nullopt);
    EXPECT_EQ(summary.sum, std::nullopt);
  }
}

TEST(ColumnSummary, NumbersWithAnErrorStayNumbers) {
  const ColumnSummary summary =
      summaryOf({number("3", twoDecimals), error(CellError::na()), number("-1.5"), number("10")});
  EXPECT_EQ(summary.type, "number");
  EXPECT_EQ(summary.count, 4);
  EXPECT_EQ(summary.formatCode, "0.00");
  EXPECT_EQ(summary.samples, (std::vector<std::string>{"3.00", "#N/A", "-1.5"}));
  EXPECT_EQ(summary.sum, dec("11.5"));
  EXPECT_EQ(summary.minimum, dec("-1.5"));
  EXPECT_EQ(summary.maximum, dec("10"));
}

TEST(ColumnSummary, DatesHaveTheirFormatAndNoSum) {
  const ColumnSummary summary = summaryOf({number("45352", dateStyle), number("45353", dateStyle)});
  EXPECT_EQ(summary.type, "date");
  EXPECT_EQ(summary.formatCode, "yyyy-mm-dd");
  EXPECT_EQ(summary.samples, (std::vector<std::string>{"2024-03-01", "2024-03-02"}));
  EXPECT_EQ(summary.sum, std::nullopt);
  EXPECT_EQ(summary.minimum, std::nullopt);
}

TEST(ColumnSummary, TypesOfMixedColumns) {
  struct Case {
    std::vector<Cell> cells;
    const char* type;
    std::optional<Decimal> sum;
  };
  std::vector<Case> cases = {
      {{error(CellError::div0()), error(CellError::na())}, "error", std::nullopt},
      {{text("a"), number("2"), number("3")}, "mixed", Decimal(5)},
      {{number("45352", dateStyle), number("1")}, "mixed", Decimal(45353)},
      {{text("a"), boolean(true)}, "mixed", std::nullopt},
      {{boolean(true), boolean(false), error(CellError::ref())}, "bool", std::nullopt},
      {{formula("\"t\"", CellValue::text("t")), text("u")}, "text", std::nullopt},
  };
  for (const Case& c : cases) {
    const ColumnSummary summary = summaryOf(c.cells);
    EXPECT_EQ(summary.type, c.type) << c.type;
    EXPECT_EQ(summary.sum, c.sum) << c.type;
  }
}

TEST(ColumnSummary, SamplesAreTheFirstThreeDistinctTexts) {
  EXPECT_EQ(summaryOf({number("1"), number("1"), number("2"), number("3"), number("4")}).samples,
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(summaryOf({boolean(true), boolean(false)}).samples, (std::vector<std::string>{"TRUE", "FALSE"}));
}

TEST(ColumnSummary, OnlyTheFirstNumberDecidesTheFormat) {
  const ColumnSummary summary = summaryOf({text("x"), number("1"), number("2", twoDecimals)});
  // The first number has no style, so no format code; the later twoDecimals is not looked at.
  EXPECT_EQ(summary.formatCode, std::nullopt);
}

TEST(ColumnSummary, OnlyTheGivenRowsAndColumnCount) {
  Sheet sheet(1, "S");
  putRow(sheet, "A1", {number("100"), number("1")});
  putRow(sheet, "A2", {number("2"), number("1")});
  putRow(sheet, "A3", {number("3"), number("1")});
  putRow(sheet, "A4", {number("400"), number("1")});
  const Workbook book = workbookOf({sheet});
  // LineSpan{1, 2} covers rows 2 and 3, so 100, 400 and column B are left out.
  const ColumnSummary summary(0, LineSpan{1, 2}, book.sheet(0), *book.styles, book.dateSystem);
  EXPECT_EQ(summary.count, 2);
  EXPECT_EQ(summary.sum, Decimal(5));
  EXPECT_EQ(summary.maximum, Decimal(3));
}

}  // namespace
}  // namespace tavlo::ColumnSummaryTests
