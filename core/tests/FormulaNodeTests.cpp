/*
 * Checks the formula parser. FormulaTree::parse returns either a tree or a FormulaSyntaxError, and
 * the local parsed helper turns either one into a string, so each case compares a single text. The
 * tests cover precedence and associativity, the errors raised, a nesting limit that refuses deep
 * input instead of overflowing the stack, canonical function names and operator lookup, and the
 * text order of reference nodes.
 */
#include <gtest/gtest.h>

#include "core/formula/FormulaNode.h"

namespace tavlo::FormulaNodeTests {
namespace {

std::string parsed(std::string_view text) {
  auto tree = FormulaTree::parse(text);
  // Errors are prefixed with "error " so they read differently from a tree description.
  if (!tree) return "error " + tree.error().rendering();
  return tree->debugDescription();
}

TEST(FormulaParser, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"1+6/3", "add(1,divide(6,3))"},
      {"(1+6)/7", "divide(add(1,6),7)"},
      {"1&2=12", "equal(concat(1,2),12)"},
      {"1-2-3", "subtract(subtract(1,2),3)"},
      {"2^3^2", "power(power(2,3),2)"},
      {"-2^2", "power(negate(2),2)"},
      {"2^-1", "power(2,negate(1))"},
      {"1--1", "subtract(1,negate(1))"},
      {"--1", "negate(negate(1))"},
      {"-5%", "negate(percent(5))"},
      {"50%%", "percent(percent(50))"},
      {"+A1:B2", "plus(ref A1:B2)"},
      {"A1:INDEX(B:B,2)", "range(ref A1,INDEX(ref B1:B1048576,2))"},
      {"A1:B2:C3", "range(ref A1:B2,ref C3)"},
      {"IF(A1,,2)", "IF(ref A1,missing,2)"},
      {"F()", "F()"},
      {"F(,)", "F(missing,missing)"},
      {"F(1,)", "F(1,missing)"},
      {"sum(A1)", "SUM(ref A1)"},
      {"_xlfn.xlookup(1,A:A,B:B)", "XLOOKUP(1,ref A1:A1048576,ref B1:B1048576)"},
      {"Foo", "name Foo"},
      {"TRUE()", "TRUE()"},
      {"1<>2", "notEqual(1,2)"},
      {"'My Sheet'!A1 >= \"x\"", "greaterOrEqual(ref My Sheet!A1,\"x\")"},
  };
  // Power is left-associative and binds looser than negation, so -2^2 is (-2)^2. & binds tighter
  // than =. A range operator joins a reference with a call on its right. Function names are
  // upper-cased and lose the _xlfn. prefix. Whole-column references expand to rows 1 to 1048576.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << c.text;
}

TEST(FormulaParser, Refusals) {
  struct Case {
    const char* text;
    FormulaSyntaxError error;
  } cases[] = {
      {"", FormulaSyntaxError::unexpectedEnd()},
      {"1+", FormulaSyntaxError::unexpectedEnd()},
      {"SUM(1,", FormulaSyntaxError::unexpectedEnd()},
      {"(1 2)", FormulaSyntaxError::unexpectedEnd()},
      {"1 2", FormulaSyntaxError::unexpectedToken("2")},
      {"1 \"a\"\"b\"", FormulaSyntaxError::unexpectedToken("\"a\"\"b\"")},
      {"1 true", FormulaSyntaxError::unexpectedToken("true")},
      {"1 #n/a", FormulaSyntaxError::unexpectedToken("#n/a")},
      {"1 Data!A:$C", FormulaSyntaxError::unexpectedToken("Data!A:$C")},
      {"1 'My Sheet'!3:3", FormulaSyntaxError::unexpectedToken("'My Sheet'!3:3")},
      {"SUM(1;2)", FormulaSyntaxError::unexpectedToken(";")},
      {"{1,2}", FormulaSyntaxError::unsupported("an array constant")},
      {"=1", FormulaSyntaxError::unexpectedToken("=")},
      {"1,2", FormulaSyntaxError::unexpectedToken(",")},
      {")", FormulaSyntaxError::unexpectedToken(")")},
      {"@", FormulaSyntaxError::unexpectedCharacter("@")},
  };
  // Two values side by side fail on the second with unexpectedToken, but inside parentheses the
  // same pair reports unexpectedEnd. A semicolon separator and a leading = are refused.
  for (const auto& c : cases) {
    auto tree = FormulaTree::parse(c.text);
    ASSERT_FALSE(tree.hasValue()) << c.text;
    EXPECT_EQ(tree.error(), c.error) << c.text;
  }
}

TEST(FormulaParser, DeepNestingIsRefusedNotOverflowed) {
  auto refusedAsTooDeep = [](const std::string& text) {
    auto tree = FormulaTree::parse(text);
    return !tree && tree.error().kind == FormulaSyntaxError::Kind::unsupported;
  };
  // 200,000 levels of parentheses, minus signs, percent signs or calls must each come back as
  // unsupported, while 1,000 minus signs still parse.
  constexpr int deep = 200'000;
  EXPECT_TRUE(refusedAsTooDeep(std::string(deep, '(') + "1" + std::string(deep, ')')));
  EXPECT_TRUE(refusedAsTooDeep(std::string(deep, '-') + "1"));
  EXPECT_TRUE(refusedAsTooDeep("1" + std::string(deep, '%')));
  std::string calls;
  for (int i = 0; i < deep; ++i) calls += "ABS(";
  EXPECT_TRUE(refusedAsTooDeep(calls + "1" + std::string(deep, ')')));
  // Within the limit everything parses.
  EXPECT_EQ(parsed(std::string(1000, '-') + "1").substr(0, 7), "negate(");

  // A long flat chain is not nesting: it parses and compares without recursion.
  std::string chain = "1";
  for (int i = 0; i < deep; ++i) chain += "+1";
  auto a = FormulaTree::parse(chain);
  auto b = FormulaTree::parse(chain);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(*a == *b);
}

TEST(FormulaParser, CanonicalFunctionNames) {
  EXPECT_EQ(canonicalFunctionName("_xlfn.concat"), "CONCAT");
  // Each leading _xlfn. is removed, repeated ones included. A _xlws. prefix is removed, and
  // whatever follows it is kept as written.
  EXPECT_EQ(canonicalFunctionName("_XLFN._XLFN.IFS"), "IFS");
  EXPECT_EQ(canonicalFunctionName("_XLWS._XLFN.SORT"), "_XLFN.SORT");
  EXPECT_EQ(binaryOperator("<="), BinaryOperator::lessOrEqual);
  EXPECT_FALSE(binaryOperator("%").has_value());
  EXPECT_EQ(rawValue(BinaryOperator::notEqual), "<>");
}

TEST(FormulaParser, ReferencesAppearInTextOrder) {
  auto tree = FormulaTree::parse("SUM(B1, C1 * (D1 + -E1)) & F1:G1");
  ASSERT_TRUE(tree);
  std::string order;
  // nodes() yields references in the order they are written, even though the tree nests them
  // differently.
  for (const auto& node : tree->nodes()) {
    if (node.kind == FormulaNode::Kind::reference) order += node.reference().bounds().a1() + " ";
  }
  EXPECT_EQ(order, "B1 C1 D1 E1 F1:G1 ");
}

}  // namespace
}  // namespace tavlo::FormulaNodeTests
