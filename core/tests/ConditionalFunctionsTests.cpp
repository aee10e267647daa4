/*
 * Tests the wildcard matcher, Criterion parsing and matching, and COUNTIF, SUMIF, AVERAGEIF and
 * their multi-criteria forms, evaluated through FormulaTestContext. Patterns use "*" for any run,
 * "?" for one character and "~" to escape. Matching lower-cases both sides and counts a base
 * letter with its marks as one character. Criterion::parse splits a leading comparison from an
 * operand read like typed input, and matches applies that comparison to a cell value. The last
 * test checks a memoizing context against a plain one.
 */
#include <gtest/gtest.h>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"
#include "RunCacheTestContext.h"
#include "core/functions/Criterion.h"
#include "core/functions/Wildcard.h"

namespace tavlo::ConditionalFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;
using Comparison = Criterion::Comparison;

// "~" before an ordinary letter is dropped ("a~b" matches "ab"), a trailing "~" stays literal, and
// a pattern must cover the whole text, so "app*" misses "pineapple".
TEST(Wildcard, Patterns) {
  struct {
    const char* text;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"Apple", "app*", true},
      {"APPLICATION", "app*", true},
      {"pineapple", "app*", false},
      {"Apple", "?pple", true},
      {"pple", "?pple", false},
      {"a*b", "a~*b", true},
      {"axb", "a~*b", false},
      {"ab", "a~b", true},
      {"a~b", "a~b", false},
      {"a~", "a~", true},
      {"a?", "a~?", true},
      {"ab", "a~?", false},
      {"", "*", true},
      {"", "?", false},
      {"abcabd", "*ab?", true},
      {"mississippi", "*sip*", true},
      {"mississippi", "m*s*p?i", true},
      {"ÄPFEL", "äp*", true},
      {"e\u0301t\u00e9", "?t?", true},  // a base letter with its combining mark is one character
      {"x\r\ny", "x?y", true},          // so is a CR LF pair
      {"Straße", "STRASSE", false},     // lower-casing, not case folding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wildcard::matches(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
  }
  using Piece = Wildcard::Piece;
  // compile lower-cases literal characters and turns an escaped "*" into a character piece rather
  // than an any piece.
  EXPECT_EQ(Wildcard::compile("A~*?*"), (std::vector<Piece>{{Piece::Kind::character, "a"},
                                                            {Piece::Kind::character, "*"},
                                                            {Piece::Kind::one, {}},
                                                            {Piece::Kind::any, {}}}));
}

// Only the first operator is read, so "=>1" means equal to the text ">1". Numeric operands are
// trimmed and percentages divided (" 7 " gives 7, "50%" gives 0.5), and "true" becomes a boolean.
TEST(Criterion, Parsing) {
  struct {
    CellValue criterion;
    Comparison comparison;
    CellValue operand;
  } cases[] = {
      {number(5), Comparison::equal, number(5)},
      {text(">=10"), Comparison::greaterOrEqual, number(10)},
      {text("<=1"), Comparison::lessOrEqual, number(1)},
      {text("<>"), Comparison::notEqual, CellValue()},
      {text("<x"), Comparison::less, text("x")},
      {text(">b"), Comparison::greater, text("b")},
      {text("="), Comparison::equal, CellValue()},
      {text(""), Comparison::equal, CellValue()},
      {text("50%"), Comparison::equal, number("0.5")},
      {text(" 7 "), Comparison::equal, number(7)},
      {text("true"), Comparison::equal, CellValue::boolean(true)},
      {text("=>1"), Comparison::equal, text(">1")},
      {text(" x "), Comparison::equal, text(" x ")},  // text operands are not trimmed
      {CellValue::boolean(false), Comparison::equal, CellValue::boolean(false)},
      {error(K::na), Comparison::equal, error(K::na)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Criterion::parse(c.criterion), Criterion(c.comparison, c.operand));
  }
}

// An empty criterion matches empty values and empty text but not 0, and "<>" matches the rest.
// Equality with a number also matches numeric text, but ordering does not (">=10" misses "12"). A
// boolean criterion misses the text "TRUE", and comparing across types fails except under "<>".
TEST(Criterion, Matching) {
  CellValue empty;
  CellValue emptyText = text("");
  CellValue yes = CellValue::boolean(true);
  struct {
    const char* criterion;
    CellValue value;
    bool matches;
  } cases[] = {
      {"", empty, true},
      {"", emptyText, true},
      {"", number(0), false},
      {"<>", empty, false},
      {"<>", emptyText, false},
      {"<>", number(0), true},
      {"<>", yes, true},
      {">", empty, false},
      {"5", number(5), true},
      {"5", text("5"), true},
      {"5", text("five"), false},
      {"<>5", text("5"), false},
      {"<>5", text("five"), true},
      {">=10", text("12"), false},
      {">=10", number(10), true},
      {"<10", yes, false},
      {"<>5", empty, true},
      {"5", empty, false},
      {"true", yes, true},
      {"true", text("TRUE"), false},
      {"<>true", text("TRUE"), true},
      {"<>true", yes, false},
      {">b", text("B"), false},
      {">b", text("c"), true},
      {"<=b", text("A"), true},
      {">b", number(5), false},
      {"<>b", number(5), true},
      {"app*", text("Apple"), true},
      {"<>app*", text("Apple"), false},
      {"x", error(K::na), false},
      {"<>x", error(K::na), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Criterion::parse(text(c.criterion)).matches(c.value), c.matches) << c.criterion;
  }
  // An error criterion matches only the same error; notEqual against an error matches other
  // values, and an ordering comparison never matches an error.
  Criterion na = Criterion::parse(error(K::na));
  EXPECT_TRUE(na.matches(error(K::na)));
  EXPECT_FALSE(na.matches(error(K::div0)));
  EXPECT_TRUE(Criterion(Comparison::notEqual, error(K::na)).matches(number(1)));
  EXPECT_FALSE(Criterion(Comparison::less, error(K::na)).matches(error(K::na)));
}

// Each row in the table pairs a formula with its expected result; the column groups hold data for
// separate formulas.
TEST(ConditionalFunctions, CountIf) {
  FormulaTestContext context;
  context.set("A1", number(5));
  context.set("A2", number(10));
  context.set("A3", text("12"));
  context.set("A4", number(20));
  context.set("B1", number(5));
  context.set("B2", text("5"));
  context.set("B3", text("five"));
  context.set("C1", number(1));
  // C1:C4 holds an empty text, a stored cell without value and an unstored cell, which give the 3
  // matches of the empty criterion.
  context.set("C2", text(""));
  context.set("C3", CellValue());  // stored with no value
  context.set("C5", number(2));    // C4 is an unstored cell inside the used range
  context.set("E1", text("Apple"));
  context.set("E2", text("APPLICATION"));
  context.set("E3", text("pineapple"));
  context.set("F1", text("a"));
  context.set("F2", text("B"));
  context.set("F3", text("c"));
  context.set("G1", CellValue::boolean(true));
  context.set("G2", text("TRUE"));
  context.set("G3", number("0.5"));
  context.set("H1", error(K::div0));
  context.set("H2", number(3));
  // Criteria given as numbers, wildcards, booleans and percentages, plus a single value standing
  // in for a range and error cases where the error itself becomes the result.
  expectAll(context,
            {
                {"COUNTIF(A1:A4, \">=10\")", number(2)},
                {"COUNTIF(B1:B3, 5)", number(2)},
                {"COUNTIF(B1:B3, \"<>5\")", number(1)},
                {"COUNTIF(C1:C4, \"\")", number(3)},
                {"COUNTIF(C1:C4, \"<>\")", number(1)},
                {"COUNTIF(C:C, \"\")", number(3)},  // cut to the used range: C1:C5
                {"COUNTIF(E1:E3, \"app*\")", number(2)},
                {"COUNTIF(E1:E3, \"?pple\")", number(1)},
                {"COUNTIF(F1:F3, \">b\")", number(1)},
                {"COUNTIF(G1:G3, TRUE)", number(1)},
                {"COUNTIF(G1:G3, \"true\")", number(1)},
                {"COUNTIF(G1:G3, \"50%\")", number(1)},
                {"COUNTIF(H1:H2, \">0\")", number(1)},   // an error cell only fails to match
                {"COUNTIF(H1:H2, #N/A)", error(K::na)},  // an error as the criterion is the value
                {"COUNTIF(A1:A4, H1)", error(K::div0)},
                {"COUNTIF(5, 5)", number(1)},
                {"COUNTIF(#REF!, 5)", error(K::ref)},
            },
            "Z1");
}

// D1 holds ">0", so rows 1 and 3 of A1:A3 match: SUMIF over A gives 1 + 3 = 4, over B gives 10 +
// 30 = 40, and the average is 40 / 2 = 20.
TEST(ConditionalFunctions, SumIfAndAverageIf) {
  FormulaTestContext context;
  context.set("A1", number(1));
  context.set("A2", number(-2));
  context.set("A3", number(3));
  context.set("B1", number(10));
  context.set("B2", error(K::na));
  context.set("B3", number(30));
  context.set("C1", text("x"));
  context.set("C3", text("x"));
  context.set("D1", text(">0"));
  // With no sum range, or an empty one, the criteria range itself is summed; C1048576 stretched to
  // three rows would pass the last row, giving #REF!.
  expectAll(context,
            {
                {"SUMIF(A1:A3, D1, B1)", number(40)},  // B1 read as B1:B3
                {"SUMIF(A1:A3, D1, B1:B9)", number(40)},
                {"SUMIF(A1:A3, D1)", number(4)},
                {"SUMIF(A1:A3, \"<0\", B1)", error(K::na)},  // the error sits at a matching row
                {"SUMIF(A1:A3, \"<0\")", number(-2)},
                {"SUMIF(A1:A3, \">5\")", number(0)},
                {"SUMIF(A1:A3, D1, )", number(4)},
                {"SUMIF(A1:A3, D1, 5)", error(K::value)},  // one value cannot stand for three cells
                {"SUMIF(A1:A3, D1, #N/A)", error(K::na)},
                {"SUMIF(A1:A3, D1, C1048576)", error(K::ref)},
                {"SUMIF(C1:C3, \"x\", A1:A3)", number(4)},
                {"AVERAGEIF(A1:A3, D1, B1)", number(20)},
                {"AVERAGEIF(A1:A3, \">5\")", error(K::div0)},
                {"AVERAGEIF(C1:C3, \"x\")", error(K::div0)},  // matching cells hold only text
                {"AVERAGEIF(A1:A3, \"<>-2\")", number(2)},
            },
            "Z1");
}

TEST(ConditionalFunctions, MultipleCriteria) {
  FormulaTestContext context;
  const char* regions[] = {"north", "south", "north", "east", "north"};
  int amounts[] = {10, 20, 30, 40, 50};
  int years[] = {2023, 2024, 2024, 2024, 2023};
  // Rows 1 to 5 hold region, year and amount; north rows 1, 3 and 5 sum to 10 + 30 + 50 = 90.
  for (int i = 0; i < 5; ++i) {
    std::string row = std::to_string(i + 1);
    context.set(("A" + row).c_str(), text(regions[i]));
    context.set(("B" + row).c_str(), number(years[i]));
    context.set(("C" + row).c_str(), number(amounts[i]));
  }
  // D1 and D2 serve as criterion cells; a two-cell criterion range is reduced to the cell on the
  // formula's row.
  context.set("D1", text("north"));
  context.set("D2", text("south"));
  // Ranges of different sizes, a missing criterion after its range, or a value in place of a range
  // give #VALUE!; averages over text or no match give #DIV/0!.
  expectAll(context,
            {
                {"SUMIFS(C1:C5, A1:A5, \"north\")", number(90)},
                {"SUMIFS(C1:C5, A1:A5, \"north\", B1:B5, 2024)", number(30)},
                {"SUMIFS(C1:C5, A1:A5, \"<>north\", B1:B5, \">=2024\")", number(60)},
                {"SUMIFS(C:C, A:A, \"n*\")", number(90)},
                {"SUMIFS(C1:C5, A1:A5, D1:D2)", number(90)},  // D1:D2 meets row 1
                {"SUMIFS(C1:C3, A1:A3, D1, B1:B2, 1)", error(K::value)},
                {"SUMIFS(C1:C3, A1:A3, D1, B1, 1)", error(K::value)},
                {"SUMIFS(C1:C5, A1:A5, \"north\", B1:B5)", error(K::value)},
                {"SUMIFS(C1:C5, A1:A5, \"north\", 2024, 2024)", error(K::value)},
                {"SUMIFS(C1:C5, A1:A5, #N/A)", error(K::na)},
                {"SUMIFS(C1:C5, A1:A5, D1:E2)", error(K::value)},  // cannot be reduced
                {"AVERAGEIFS(C1:C5, A1:A5, \"north\")", number(30)},
                {"AVERAGEIFS(A1:A5, B1:B5, 2024)", error(K::div0)},
                {"AVERAGEIFS(C1:C5, A1:A5, \"west\")", error(K::div0)},
                {"COUNTIFS(A1:A5, D1)", number(3)},
                {"COUNTIFS(A1:A5, \"north\", B1:B5, 2023)", number(2)},
                {"COUNTIFS(A1:A5, \"north\", B1:B5, 2023, C1:C5, \">20\")", number(1)},
                {"COUNTIFS(A1:A5, \"north\", B1:B5)", error(K::value)},
                {"COUNTIFS(A1:A5, , B1:B5, 2023)", number(0)},
                {"COUNTIFS(F1:F5, , B1:B5, 2023)", number(2)},  // a missing criterion is blank
            },
            "Z1");
}

// A memoizing context must give the same results as a plain walk over the cells.
TEST(ConditionalFunctions, MemoizedRangesAgreeWithTheWalk) {
  RunCacheTestContext memoized;
  FormulaTestContext walked;
  const CellValue keys[] = {
      number(5),       text("5"),      text(" 5 "), text("Straße"), text("STRASSE"),
      text("e\u0301"), text("\u00e9"), text("É"),   text("x"),      CellValue::boolean(true),
      text("TRUE"),    CellValue(),    text(""),    error(K::na)};
  // Both contexts get identical cells, so any difference comes from the memo.
  for (FormulaTestContext* context : {static_cast<FormulaTestContext*>(&memoized), &walked}) {
    for (int row = 1; row <= 140; ++row) {
      std::string r = std::to_string(row);
      // Keys cycle by row modulo 14, so each key lands on 10 of the 140 rows.
      const CellValue& key = keys[row % std::size(keys)];
      // The empty key leaves its A cell unstored, not stored empty.
      if (!key.isEmpty()) context->set(("A" + r).c_str(), key);
      // Every 29th row holds #DIV/0! in B, so sums and averages over B meet errors.
      context->set(("B" + r).c_str(), row % 29 == 0 ? error(K::div0) : number(row));
      context->set(("C" + r).c_str(), number(row % 7));
    }
  }
  // The formulas cover case, composed and decomposed letters, booleans, blanks, errors and
  // wildcard criteria.
  const char* formulas[] = {
      "COUNTIF(A1:A140, 5)",
      "COUNTIF(A1:A140, \"5\")",
      "COUNTIF(A1:A140, \"straße\")",
      "COUNTIF(A1:A140, \"\u00c9\")",
      "COUNTIF(A1:A140, TRUE)",
      "COUNTIF(A1:A140, \"true\")",
      "COUNTIF(A1:A140, \"\")",
      "COUNTIF(A1:A140, \"<>\")",
      "COUNTIF(A1:A140, \"<>x\")",
      "COUNTIF(A1:A140, \"?\")",
      "COUNTIF(A1:A140, \">a\")",
      "SUMIF(A1:A140, \"x\", C1)",
      "SUMIF(A1:A140, 5, B1:B140)",
      "SUMIFS(C1:C140, A1:A140, \"x\", B1:B140, \">50\")",
      "SUMIFS(C1:C140, B1:B140, \">50\", A1:A140, \"x\")",
      "AVERAGEIFS(B1:B140, C1:C140, 3, A1:A140, \"<>x\")",
      "COUNTIFS(C1:C140, 0, A1:A140, \"\")",
      "COUNTIF(A1:A140, \"str*\")",
      "COUNTIF(A1:A140, \"*SS*\")",
      "COUNTIF(A1:A140, \"<>\u00e9*\")",
      "COUNTIF(A1:A140, \"?\u0301\")",
      "SUMIF(A1:A140, \"*\u00c9\", B1:B140)",
  };
  for (const char* formula : formulas) {
    // Three times: the first use reads the cells, later ones the memo.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(memoized.evaluate(formula), walked.evaluate(formula)) << formula;
  }
  // Only "Straße" matches; "STRASSE" differs under lower-casing. Its rows are 3, 17, up to 129,
  // which makes 10.
  EXPECT_EQ(memoized.evaluate("COUNTIF(A1:A140, \"straße\")"), number(10));
  // Three keys match, each on 10 rows, giving 30.
  EXPECT_EQ(memoized.evaluate("COUNTIF(A1:A140, \"\u00c9\")"), number(30));  // composed, decomposed, capital
}

}  // namespace
}  // namespace tavlo::ConditionalFunctionsTests
