/*
 * Checks the aggregate functions through formula cases evaluated against cells set in a test
 * context. Values given directly as arguments are converted, so "2" counts as 2 and TRUE as 1,
 * while text and booleans inside referenced areas are skipped. Errors from either source are
 * returned.
 */
#include <gtest/gtest.h>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"

namespace tavlo::AggregateFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// SUM(D1:D3, 0.5) is -3 + 2.5 - 3 + 0.5 = -3. An empty argument counts as zero, so AVERAGE(2, 4, )
// is 6 / 3 = 2. AVERAGE(A1:A3, 3) takes only the number 1 from the area, giving (1 + 3) / 2 = 2.
// An area with no numbers gives #DIV/0! for AVERAGE but 0 for SUM and MAX. COUNTA(A1:A3, E1, ) is
// 3, since the empty cell and the empty argument add nothing.
TEST(AggregateFunctions, DirectValuesAndAreasFollowDifferentRules) {
  FormulaTestContext context;
  context.set("A1", number(1));
  context.set("A2", text("2"));
  context.set("A3", CellValue::boolean(true));
  context.set("B1", number(4));
  context.set("B2", error(K::div0));
  context.set("C1", text("x"));
  context.set("C2", text("y"));
  context.set("D1", number(-3));
  context.set("D2", number("2.5"));
  context.set("D3", number(-3));
  expectAll(context,
            {
                {"SUM(A1:A3)", number(1)},
                {"SUM(1, TRUE)", number(2)},
                {"SUM(\"2\")", number(2)},
                {"SUM(\"x\")", error(K::value)},
                {"SUM(A1:B2)", error(K::div0)},
                {"SUM(A1, 1/0)", error(K::div0)},
                {"SUM(1,,2)", number(3)},
                {"SUM(E:E)", number(0)},
                {"SUM(D1:D3, 0.5)", number(-3)},
                {"SUM(9E+400, 9E+400)", error(K::num)},
                {"AVERAGE(2, 4, )", number(2)},
                {"AVERAGE(4,)", number(2)},
                {"AVERAGE(E:E)", error(K::div0)},
                {"AVERAGE(C1:C2)", error(K::div0)},
                {"AVERAGE(A1:A3, 3)", number(2)},
                {"AVERAGE(1, 2)", number("1.5")},
                {"MIN(,5)", number(0)},
                {"MIN(D1:D3)", number(-3)},
                {"MAX(D1:D3)", number("2.5")},
                {"MAX(C1:C2)", number(0)},
                {"MAX(C1:C2, \"x\")", error(K::value)},
                {"MIN(A1:A3, \"-7\")", number(-7)},
                {"PRODUCT(E1:E2)", number(0)},
                {"PRODUCT(A1:A3, 3, TRUE)", number(3)},
                {"PRODUCT(D1:D3)", number("22.5")},
                {"COUNT(A1:A3, B1:B2)", number(2)},
                {"COUNT(1, TRUE, \"3\", \"x\")", number(3)},
                {"COUNT(#N/A)", number(0)},
                {"COUNTA(A1:A3, E1, )", number(3)},
            },
            "Z100");
}

// Text in an area multiplies as zero, so A1:A3 by B1:B3 is 1*4 + 2*0 + 3*6 = 22. Areas of unequal
// size give #VALUE!, and so does a scalar placed beside areas. An error inside an area, or given
// directly, is returned. Empty cells count as zero, so whole columns and empty areas still work.
TEST(AggregateFunctions, SumProduct) {
  FormulaTestContext context;
  context.set("A1", number(1));
  context.set("A2", number(2));
  context.set("A3", number(3));
  context.set("B1", number(4));
  context.set("B2", text("x"));
  context.set("B3", number(6));
  context.set("C1", error(K::na));
  // A column whose data ends in row 10, read shifted by a row.
  for (int row = 1; row <= 10; ++row) context.set(("D" + std::to_string(row)).c_str(), number(row));
  expectAll(context,
            {
                {"SUMPRODUCT(A1:A3, B1:B3)", number(22)},
                {"SUMPRODUCT(A1:A3, B1:B2)", error(K::value)},
                {"SUMPRODUCT(A1:A2)", number(3)},
                {"SUMPRODUCT(A1:B1, A2:B2)", number(2)},  // 1*2 + 4*"x"
                {"SUMPRODUCT(A1:A3, C1:C3)", error(K::na)},
                {"SUMPRODUCT(B1:B3, A1:A3, 0)", error(K::value)},
                {"SUMPRODUCT(A1:A3, #REF!)", error(K::ref)},
                {"SUMPRODUCT(5, 3)", number(15)},
                {"SUMPRODUCT(D1:D10, D2:D11)", number(330)},  // 1*2 + 2*3 + ... + 9*10
                {"SUMPRODUCT(D:D, D:D)", number(385)},
                {"SUMPRODUCT(E5:E8, F5:F8)", number(0)},
            },
            "Z100");
}

// With 7, 5, 5, 1, tied values share the best rank, so 5 is 2nd both descending and ascending. Any
// nonzero order ranks ascending, so 7 with -1 is 4th. A value not in the list gives #N/A, and an
// order of 1E20 gives #NUM!. In B1:B3 only the number counts; the error and the text 5 do not.
TEST(AggregateFunctions, Rank) {
  FormulaTestContext context;
  context.set("A1", number(7));
  context.set("A2", number(5));
  context.set("A3", number(5));
  context.set("A4", number(1));
  context.set("B1", number(5));
  context.set("B2", error(K::div0));
  context.set("B3", text("5"));
  expectAll(context,
            {
                {"RANK(5, A1:A4)", number(2)},
                {"RANK(5, A1:A4, 1)", number(2)},
                {"RANK(7, A1:A4, -1)", number(4)},
                {"RANK(1, A1:A4)", number(4)},
                {"RANK(6, A1:A4)", error(K::na)},
                {"RANK.EQ(7, A1:A4, 0)", number(1)},
                {"RANK(5, B1:B3)", number(1)},  // the error cell is passed over
                {"RANK(\"x\", A1:A4)", error(K::value)},
                {"RANK(5, A1:A4, 1E20)", error(K::num)},
                {"RANK(5, 5)", number(1)},
            },
            "Z100");
}

}  // namespace
}  // namespace tavlo::AggregateFunctionsTests
