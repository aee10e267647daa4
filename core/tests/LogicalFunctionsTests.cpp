/*
 * Tests IF, TRUE, FALSE, AND, OR, NOT, IFERROR and IFS by evaluating formulas in a
 * FormulaTestContext whose cells are set first. expectAll checks each formula's value as evaluated
 * at the named cell, while raw reads a function's result without turning empty into 0. The
 * evaluating cell matters where an area is used as a single condition, as the IFS cases at Z1, Z2
 * and Z3 show.
 */
#include <gtest/gtest.h>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"

namespace tavlo::LogicalFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

CellValue yes = CellValue::boolean(true);
CellValue no = CellValue::boolean(false);

// The function's own value, before a cell would show empty as 0.
CellValue raw(FormulaTestContext& context, std::string_view formula) {
  auto tree = FormulaTree::parse(formula);
  EXPECT_TRUE(tree) << formula;
  Evaluator evaluator(context);
  // scalar reduces evaluate's result to one value, so a reference to an empty cell comes back
  // empty and the IF and IFERROR checks below can tell it apart from 0.
  return evaluator.scalar(evaluator.evaluate(*tree));
}

TEST(LogicalFunctions, If) {
  FormulaTestContext context;
  context.set("A2", text("yes"));
  context.set("A3", text("true"));
  context.set("A4", error(K::na));
  // A1 is never set and reads as FALSE, the text "true" counts as TRUE while "yes" gives #VALUE!,
  // and an error in the condition is returned as it is.
  expectAll(context,
            {
                {"IF(A2, 1, 2)", error(K::value)},
                {"IF(A1, 1, 2)", number(2)},
                {"IF(A3, 1, 2)", number(1)},
                {"IF(A4, 1, 2)", error(K::na)},
                {"IF(TRUE, 1/0, 2)", error(K::div0)},  // an error in the taken branch is the value
                {"IF(FALSE, 1/0, 2)", number(2)},
                {"IF(FALSE, 1)", no},
                {"IF(TRUE)", yes},
                {"IF(0.5, \"a\", \"b\")", text("a")},
                {"IF(TRUE, , 2)", number(0)},
                {"IF(FALSE, 1, )", number(0)},
            },
            "Z10");
  EXPECT_TRUE(raw(context, "IF(TRUE, A9)").isEmpty());
}

// Other programs write every truth value as a call (LibreOffice saves a
// TRUE cell as the formula TRUE()).
TEST(LogicalFunctions, TrueAndFalseAsCalls) {
  FormulaTestContext context;
  context.set("A1", yes);
  expectAll(context,
            {
                {"TRUE()", yes},
                {"FALSE()", no},
                {"true()", yes},
                {"A1=TRUE()", yes},
                {"IF(A1=FALSE(),1,2)", number(2)},
                {"TRUE()+TRUE()", number(2)},
                {"NOT(FALSE())", yes},
            },
            "Z10");
}

TEST(LogicalFunctions, AndOrNot) {
  FormulaTestContext context;
  context.set("A1", text("x"));
  context.set("A2", yes);
  context.set("B1", text("x"));
  context.set("C1", text("TRUE"));
  context.set("D1", number(0));
  context.set("D2", error(K::div0));
  context.set("E1", text("false"));
  // Text reached through a reference, even a one-cell one, is skipped, but text written as an
  // argument must read as a truth value. AND(C1) fails because once its text is skipped nothing is
  // left to judge, and an empty argument counts as FALSE.
  expectAll(context,
            {
                {"AND(TRUE, B1)", yes},  // a one-cell reference is an area: its text is skipped
                {"AND(A1:A2)", yes},
                {"OR(F1:F3)", error(K::value)},  // nothing to judge
                {"AND(TRUE,)", no},
                {"AND(C1)", error(K::value)},
                {"AND(\"TRUE\")", yes},
                {"AND(\"x\")", error(K::value)},
                {"AND(1, 2, TRUE)", yes},
                {"AND(1, 0)", no},
                {"OR(0, \"false\", 3)", yes},
                {"OR(D1:D2)", error(K::div0)},
                {"OR(FALSE, D1)", no},
                {"OR(#N/A, TRUE)", error(K::na)},
                {"NOT(0)", yes},
                {"NOT(\"false\")", yes},
                {"NOT(E1)", yes},
                {"NOT(F1)", yes},
                {"NOT(3)", no},
                {"NOT(\"x\")", error(K::value)},
                {"NOT(#REF!)", error(K::ref)},
                {"NOT()", error(K::value)},
            },
            "Z10");
}

TEST(LogicalFunctions, IfErrorAndIfs) {
  FormulaTestContext context;
  context.set("B1", number(1));
  context.set("B2", number(0));
  context.set("C1", text("maybe"));
  // IFS takes condition-value pairs: an odd count gives #VALUE!, no true condition gives #N/A, and
  // a branch after a false condition is never evaluated, so its 1/0 does no harm.
  expectAll(context,
            {
                {"IFERROR(1/0, 7)", number(7)},
                {"IFERROR(5, 7)", number(5)},
                {"IFERROR(#N/A, \"x\")", text("x")},
                {"IFERROR(, 7)", number(0)},
                {"IFS(FALSE, 1)", error(K::na)},
                {"IFS(TRUE, 1, FALSE)", error(K::value)},
                {"IFS(0, 10, 2, 20)", number(20)},
                {"IFS(\"true\", 1)", number(1)},
                {"IFS(\"maybe\", 1, TRUE, 2)", error(K::value)},
                {"IFS(FALSE, 1/0, TRUE, 2)", number(2)},
                {"IFS(#N/A, 1, TRUE, 2)", error(K::na)},
                {"IFS(, 1, TRUE, 2)", number(2)},                       // a missing condition is passed over
                {"IFS(B1:B2, \"row\", TRUE, \"other\")", text("row")},  // B1:B2 meets row 1
            },
            "Z1");
  // Moving the evaluating cell to Z2 makes B1:B2 read as B2, which is 0, so the TRUE pair wins; Z3
  // meets no row of the area, and the condition fails with #VALUE!.
  context.cell = *CellAddress::fromA1("Z2");
  EXPECT_EQ(raw(context, "IFS(B1:B2, 1, TRUE, 2)"), number(2));
  context.cell = *CellAddress::fromA1("Z3");
  EXPECT_EQ(raw(context, "IFS(B1:B2, 1, TRUE, 2)"), error(K::value));
  EXPECT_EQ(raw(context, "IFS(C1, 1, TRUE, 2)"), error(K::value));
  EXPECT_TRUE(raw(context, "IFERROR(A9, 0)").isEmpty());
}

}  // namespace
}  // namespace tavlo::LogicalFunctionsTests
