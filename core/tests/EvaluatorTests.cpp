/*
 * Checks the formula evaluator through FormulaTestContext. Cells are filled with set, which takes
 * an optional sheet index, and each formula is evaluated at a given cell and compared with the
 * expected CellValue. One test instead runs Evaluator on a parsed FormulaTree, so it can see the
 * raw area.
 */
#include <gtest/gtest.h>

#include "FormulaTestContext.h"
#include "core/formula/Evaluator.h"

namespace tavlo::EvaluatorTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

TEST(Evaluator, ReferencesAndImplicitIntersection) {
  FormulaTestContext context;
  // These are the sheet names at indexes 0 to 2. The third argument of set picks the sheet, so
  // Sheet2 holds 7 in A1 and SHEET2 holds 8.
  context.sheets = {"Sheet1", "Sheet2", "SHEET2"};
  for (int row = 1; row <= 10; ++row) context.set(("A" + std::to_string(row)).c_str(), number(row));
  context.set("B2", number(20));
  context.set("C2", number(30));
  context.set("D2", number(40));
  context.set("A1", number(7), 1);
  context.set("A1", number(8), 2);
  struct Case {
    const char* formula;
    const char* cell;
    CellValue expected;
  } cases[] = {
      {"sheet2!A1", "Z1", number(7)},  // the first of two case-insensitively equal names
      {"Nosuch!A1", "Z1", error(K::ref)}, {"A1:A10", "C5", number(5)},
      {"A1:A10", "C11", error(K::value)}, {"B2:D2", "C7", number(30)},
      {"B2:D2", "F7", error(K::value)},   {"A1:B2", "A1", error(K::value)},
      {"A:A", "Z7", number(7)},           {"-A1:A3", "Z2", number(-2)},
      {"COUNT()", "Z1", error(K::value)}, {"FOO(1)", "Z1", error(K::name)},
      {"Foo", "Z1", error(K::name)},      {"A1:INDEX(B:B,1)", "Z1", error(K::value)},
      {"Z99", "Z1", number(0)},
  };
  // The evaluating cell matters for implicit intersection. A1:A10 at C5 takes row 5 and gives 5,
  // while at C11 it finds no row and gives #VALUE!. B2:D2 at C7 takes column C and gives 30.
  for (const auto& c : cases) EXPECT_EQ(context.evaluate(c.formula, c.cell), c.expected) << c.formula;
}

TEST(Evaluator, UnaryPlusKeepsTheArea) {
  FormulaTestContext context;
  context.set("A1", number(1));
  context.set("B2", number(2));
  auto tree = FormulaTree::parse("+A1:B2");
  ASSERT_TRUE(tree);
  EvalValue result = Evaluator(context).evaluate(*tree);
  ASSERT_TRUE(result.isArea());
  EXPECT_EQ(result.area().range.a1(), "A1:B2");
}

TEST(Evaluator, ArgumentCountsAndMissingArguments) {
  FormulaTestContext context;
  std::string many = "COUNT(1";
  // The first 1 plus 254 more makes 255 arguments, which COUNT still accepts.
  for (int i = 1; i < 255; ++i) many += ",1";
  EXPECT_EQ(context.evaluate(many + ")"), number(255));
  // 256 arguments exceed every function's range.
  EXPECT_EQ(context.evaluate(many + ",1)"), error(K::value));
  EXPECT_EQ(context.evaluate("COUNTA(1,,2)"), number(2));
  EXPECT_EQ(context.evaluate("_xlfn.count(1)"), number(1));
}

TEST(Evaluator, CallsWithTheBuiltInFunctions) {
  FormulaTestContext context;
  // 20,000 characters: two copies pass the text limit, but one copy plus a character stays within
  // it.
  context.set("A1", text(std::string(20'000, 'x').c_str()));
  EXPECT_EQ(context.evaluate("ROUND(1)"), error(K::value));
  EXPECT_EQ(context.evaluate("ROUND(1.5,)"), number(2));  // two arguments, the second missing
  // Every argument is evaluated, but only the chosen one is the value.
  EXPECT_EQ(context.evaluate("IF(TRUE,1,1/0)"), number(1));
  // A function's text result obeys the same limit as "&".
  EXPECT_EQ(context.evaluate("CONCAT(A1,A1)"), error(K::value));
  EXPECT_EQ(context.evaluate("LEN(CONCAT(A1,\"y\"))"), number(20'001));
}

TEST(Evaluator, LongOperatorChainsDoNotRecurse) {
  FormulaTestContext context;
  std::string chain = "1";
  // The chain nests to the left 100,000 deep, so evaluating it must not use one stack frame per
  // operator.
  for (int i = 0; i < 100'000; ++i) chain += "+1";
  EXPECT_EQ(context.evaluate(chain), number(100'001));
}

}  // namespace
}  // namespace tavlo::EvaluatorTests
