/*
 * Tests how FunctionArguments turns evaluated arguments (scalars, areas of the test context,
 * missing arguments and empty values) into numbers, counts, grids and single values, and checks
 * the FunctionLibrary registry. Call bundles a context, the argument values and an Evaluator bound
 * to that context, and each test builds a FunctionArguments over them. Areas are read through
 * FormulaTestContext, so used ranges and off-sheet reads follow its rules.
 */
#include <gtest/gtest.h>

#include "FormulaTestContext.h"
#include "core/formula/FunctionArguments.h"
#include "core/formula/FunctionLibrary.h"

namespace tavlo::FunctionArgumentsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

Area area(const char* a1, int sheet = 0) {
  return Area{sheet, *CellRange::parse(a1)};
}

// evaluator must stay declared after context, since its initializer reads that reference.
struct Call {
  FormulaTestContext& context;
  std::vector<EvalValue> values;
  Evaluator evaluator{context};
  FunctionArguments arguments() const { return FunctionArguments(values, evaluator); }
};

TEST(FunctionArguments, NumbersFromValuesAndAreas) {
  FormulaTestContext context;
  context.set("A1", number(1));
  context.set("A2", text("2"));
  context.set("A3", CellValue::boolean(true));
  // Inside the area only the number counts (text "2" and TRUE there are skipped), while direct
  // text and booleans convert, and Missing or empty give 0: {1, 2, 1, 0, 0}.
  Call call{context, {area("A1:A3"), text("2"), CellValue::boolean(true), Missing{}, CellValue()}};
  auto numbers = call.arguments().numbers(0);
  ASSERT_TRUE(numbers);
  EXPECT_EQ(*numbers, (std::vector<Decimal>{1, 2, 1, 0, 0}));

  context.set("B1", error(K::div0));
  Call failing{context, {number(5), area("B1:B2")}};
  // An error in an area wins over the numbers read before it; the empty B2 is skipped.
  EXPECT_EQ(failing.arguments().numbers(0).error(), CellError::div0());
  Call badText{context, {text("x")}};
  // Direct text that is not a number gives #VALUE!.
  EXPECT_EQ(badText.arguments().numbers(0).error(), CellError::value());
}

TEST(FunctionArguments, CountNumbersAndValues) {
  FormulaTestContext context;
  context.set("A1", text("5"));
  context.set("A2", number(3));
  context.set("A3", error(K::na));
  context.set("A4", CellValue::boolean(false));
  Call call{context, {text("5"), text("x"), CellValue::boolean(true), area("A1:A9"), Missing{}, CellValue()}};
  EXPECT_EQ(call.arguments().countNumbers(), 3);  // "5", TRUE, and the 3 in the area
  EXPECT_EQ(call.arguments().countValues(), 7);   // three direct values, four stored cells
  Call emptyText{context, {text("")}};
  // Empty text still counts as a value.
  EXPECT_EQ(emptyText.arguments().countValues(), 1);
  Call offSheet{context, {area("A1:A9", 5)}};
  // An area on a sheet that does not exist holds no cells, so it counts nothing.
  EXPECT_EQ(offSheet.arguments().countValues(), 0);
}

TEST(FunctionArguments, GridsAreCutToTheUsedRange) {
  FormulaTestContext context;
  Call onEmptySheet{context, {area("A:A")}};
  // On a sheet with no cells, a whole column shrinks to one empty cell.
  auto single = onEmptySheet.arguments().grid(0);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->rows, 1);
  EXPECT_TRUE(single->at(0, 0).isEmpty());

  context.set("A10", number(10));
  context.set("B2", number(2));
  Call column{context, {area("A:A"), area("C5:D6"), area("A1:C3")}};
  auto whole = column.arguments().grid(0);
  ASSERT_TRUE(whole);
  // The used range spans A2:B10, so A:A keeps its start at row 1 and ends at row 10.
  EXPECT_EQ(whole->rows, 10);
  EXPECT_EQ(whole->at(9, 0), number(10));

  FormulaTestContext small;
  small.set("B2", number(2));
  Call beyond{small, {area("C5:D6")}};
  auto corner = beyond.arguments().grid(0);
  // An area wholly past the used range shrinks to a single cell.
  EXPECT_EQ(corner->rows * corner->columns, 1);
  auto view = column.arguments().view(2);
  ASSERT_TRUE(view);
  // A1:C3 loses column C, which lies past the used range, leaving 3 rows by 2 columns with B2 at
  // (1, 1).
  EXPECT_EQ(view->rows(), 3);
  EXPECT_EQ(view->columns(), 2);
  EXPECT_EQ(view->at(1, 1), number(2));
}

TEST(FunctionArguments, GridLimits) {
  FormulaTestContext context;
  context.set("XFD1048576", number(1));
  Call call{context, {area("A1:B600000"), area("A1048576"), area("A:A")}};
  // A1:B600000 holds 1,200,000 cells, too many for a grid, so #NUM!.
  EXPECT_EQ(call.arguments().grid(0).error(), CellError::num());
  // Sized as 2 rows by 1 column, the one-cell area on the last row would run past the sheet,
  // giving #REF!.
  EXPECT_EQ(call.arguments().grid(1, 2, 1).error(), CellError::ref());
  // Read position by position with others, an area may run down one whole
  // column of the sheet, not two.
  EXPECT_EQ(call.arguments().grid(2, CellAddress::maxRows, 2).error(), CellError::num());
  auto column = call.arguments().grid(2, CellAddress::maxRows, 1);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->values.size(), std::size_t{CellAddress::maxRows});
  // With a size given, the grid takes that shape: 2 rows by 3 columns make 6 values.
  auto resized = call.arguments().grid(2, 2, 3);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->values.size(), 6u);
}

TEST(FunctionArguments, ScalarAccessors) {
  FormulaTestContext context;
  // The current cell is row 2 (zero-based 1), so an area read as one value takes its cell on that
  // row.
  context.cell = {1, 5};
  context.set("A1", number(1));
  context.set("A2", number("0.333333333333333333"));
  Call call{context, {number("2.9"), number("-2.9"), number("1e20"), area("A1:A3"), Missing{}, CellValue()}};
  auto arguments = call.arguments();
  // Conversion to an integer truncates toward zero, and 1e20 is out of range, so #NUM!.
  EXPECT_EQ(*arguments.integer(0), 2);
  EXPECT_EQ(*arguments.integer(1), -2);
  EXPECT_EQ(arguments.integer(2).error(), CellError::num());
  // A1:A3 reduces to A2 on the current row, written with 15 significant digits.
  EXPECT_EQ(*arguments.text(3), "0.333333333333333");
  EXPECT_EQ(*arguments.real(4, 7.5), 7.5);
  EXPECT_EQ(*arguments.real(9, 7.5), 7.5);
  // The default applies to a Missing argument and to an index past the end, but an empty value
  // reads as 0.
  EXPECT_EQ(*arguments.real(5, 7.5), 0.0);
  EXPECT_EQ(*arguments.number(4), Decimal());
}

TEST(FunctionLibrary, RegistryLookups) {
  ASSERT_NE(FunctionLibrary::spec("COUNT"), nullptr);
  EXPECT_EQ(FunctionLibrary::spec("COUNT")->maxArguments, 255);
  // Lookup by spec needs the uppercase name, while canonicalName strips the "_xlfn." prefix and
  // uppercases.
  EXPECT_EQ(FunctionLibrary::spec("count"), nullptr);
  EXPECT_EQ(FunctionLibrary::canonicalName("_xlfn.counta"), "COUNTA");
  auto names = FunctionLibrary::names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // The registry lists 73 names in sorted order, so the first and last few below are fixed.
  ASSERT_EQ(names.size(), 73u);
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 3),
            (std::vector<std::string_view>{"ABS", "AND", "AVERAGE"}));
  EXPECT_EQ(std::vector(names.end() - 4, names.end()),
            (std::vector<std::string_view>{"XIRR", "XLOOKUP", "XNPV", "YEAR"}));
}

}  // namespace
}  // namespace tavlo::FunctionArgumentsTests
