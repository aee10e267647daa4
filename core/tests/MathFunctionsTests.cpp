#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"
#include "core/model/DecimalMath.h"

namespace tavlo::MathFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

TEST(MathFunctions, Rounding) {
  FormulaTestContext context;
  expectAll(context,
            {
                {"ROUND(2.5, 0)", number(3)},
                {"ROUND(-2.5, 0)", number(-3)},
                {"ROUND(1249, -2)", number(1200)},
                {"ROUND(1250, -2)", number(1300)},
                {"ROUND(1.005, 2)", number("1.01")},  // decimal, not binary
                {"ROUND(1.5, 0.9)", number(2)},       // digits truncated to 0
                {"ROUND(1, 1E20)", error(K::num)},
                {"ROUND(123.456, 400000)", number("123.456")},
                {"ROUND(123.456, -400000)", number(0)},
                {"ROUND(9E+300, -9000000000000000000)", number(0)},
                {"ROUND(\"x\", 1)", error(K::value)},
                {"ROUND(1/0, \"x\")", error(K::div0)},  // number read first
                {"ROUNDUP(0.001, 2)", number("0.01")},
                {"ROUNDUP(-1.21, 1)", number("-1.3")},
                {"ROUNDUP(5, -3)", number(1000)},
                {"ROUNDUP(5, -1000)", error(K::num)},  // 1E+1000 lies beyond the number range
                {"ROUNDDOWN(2.999, 2)", number("2.99")},
                {"ROUNDDOWN(-1.29, 1)", number("-1.2")},
                {"ROUNDDOWN(99, -1)", number(90)},
            },
            "Z10");
}

TEST(MathFunctions, IntAbsMod) {
  FormulaTestContext context;
  context.set("A2", text("-3"));
  expectAll(context,
            {
                {"INT(-0.5)", number(-1)},
                {"INT(-2.5)", number(-3)},
                {"INT(7.9)", number(7)},
                {"ABS(\"-3\")", number(3)},
                {"ABS(A2)", number(3)},
                {"ABS(\"x\")", error(K::value)},
                {"ABS(A1)", number(0)},
                {"ABS(-0.25)", number("0.25")},
                {"MOD(10, 0)", error(K::div0)},
                {"MOD(-7, 3)", number(2)},
                {"MOD(7, -3)", number(-2)},
                {"MOD(-3, 2)", number(1)},
                {"MOD(3, -2)", number(-1)},
                {"MOD(5.5, 2)", number("1.5")},
                {"MOD(1, 3)", number(1)},
                {"MOD(-1E-30, 1)", number("0.999999999999999999999999999999")},
                {"MOD(12345678901234567890123456789, 1000)", number(789)},
                {"MOD(1E+100, 3)", error(K::num)},    // the quotient needs more than 38 digits
                {"MOD(1.234E+39, 123)", number(40)},  // exact, though quotient × divisor needs 41 digits
                {"MOD(-1.234E+39, 123)", number(83)},
                {"MOD(1.234E+39, -123)", number(-83)},
                {"MOD(1.234E+50, 7)", error(K::num)},
                {"MOD(99999999999999999999999999999999999999, 7)", number(1)},
                {"MOD(1E+37, 7)", number(3)},
                {"MOD(-1E-300, 3)", number(3)},  // 3 − 1E-300 rounded to 38 digits
                {"MOD(1E-300, -3)", number(-3)},
                {"MOD(#N/A, 0)", error(K::na)},
            },
            "Z10");
}

// The usual distinct count sums thirds and sevenths rounded at 38 digits to
// 4.9999999999999999999999999999999999997, which shows as 5: every cut to a
// whole number or a position and every comparison reads it as 5, as other
// spreadsheet programs do. Values that are exact stay exact.
TEST(MathFunctions, CutsAndComparisonsIgnoreTheResidueOfTheLastDigits) {
  FormulaTestContext context;
  const char* tags[] = {"a", "b", "a", "c", "b", "d", "b", "a", "b", "e", "b", "b", "b"};
  int row = 1;
  for (const char* tag : tags) context.set(("A" + std::to_string(row++)).c_str(), text(tag));
  for (int i = 1; i <= 5; ++i) context.set(("C" + std::to_string(i)).c_str(), number(i * 10));
  const std::string count = "SUMPRODUCT(1/COUNTIF(A1:A13,A1:A13))";
  auto with = [&](const char* before, const char* after) { return before + count + after; };
  for (const FormulaCase& c : std::initializer_list<FormulaCase>{
           {with("INT(", ")"), number(5)},
           {with("", "=5"), CellValue::boolean(true)},
           {with("", "<5"), CellValue::boolean(false)},
           {with("ROUNDDOWN(", ",0)"), number(5)},
           {with("ROUNDUP(", ",0)"), number(5)},
           {with("MOD(", ",5)"), number(0)},
           {with("INDEX(C1:C5,", ")"), number(50)},
           {with("IF(", "=5,\"five\",\"other\")"), text("five")},
           {with("MATCH(", "*10,C1:C5,0)"), number(5)},
           {with("COUNTIF(C1:C5,", "*10)"), number(1)},
           {with("VLOOKUP(", "*10,C1:C5,1,FALSE)"), number(50)},
           {with("RANK(", "*10,C1:C5)"), number(1)},
           {with("RANK(", "*10,C1:C5,1)"), number(5)},
       }) {
    EXPECT_EQ(context.evaluate(c.formula, "Z10"), c.expected) << c.formula;
  }
  expectAll(
      context,
      {
          {"INT(1/3*3)", number(1)},
          {"1/3*3=1", CellValue::boolean(true)},
          {"MOD(1/3*3,1)", number(0)},
          {"0.1+0.2=0.3", CellValue::boolean(true)},
          {"1E-30=2E-30", CellValue::boolean(false)},
          {"1E-30<2E-30", CellValue::boolean(true)},
          {"1.000000000000000000000000000000001>1", CellValue::boolean(true)},
          {"12345678901234567890123456789012345678=12345678901234567890123456789012345679",
           CellValue::boolean(false)},
          {"INT(12345678901234567890123456789012345678)", number("12345678901234567890123456789012345678")},
          {"INT(2.9999)", number(2)},
          {"ROUNDDOWN(0.99999999999999999999,0)", number(0)},
      },
      "Z10");
}

// Settling rounds away digits past the 34th significant one. Where a cut
// keeps a digit at or below that place (a value with 34 or more integer
// digits cut to a whole number, a value cut to many places) there is no
// residue below the cut to settle: the fraction is real, and rounding it to
// nearest first would give INT or ROUNDDOWN more than their argument and
// ROUNDUP less. Such cuts read the value as it is; results that are not cut
// keep all 38 digits.
TEST(MathFunctions, CutsNeverPassTheirArgumentAndResultsKeepTheirDigits) {
  FormulaTestContext context;
  context.set("A1", number("1234567890123456789012345678901234.9"));
  context.set("A2", number("-1234567890123456789012345678901234.1"));
  context.set("A3", number("12345678901234567890123456789012345.9"));
  context.set("A4", number("123456789012345678901234567890123.456"));
  context.set("A5", number("123456789012345678901234567890123.401"));
  expectAll(context,
            {
                {"INT(A1)", number("1234567890123456789012345678901234")},
                {"ROUNDDOWN(A1,0)", number("1234567890123456789012345678901234")},
                {"ROUNDUP(A1,0)", number("1234567890123456789012345678901235")},
                {"ROUNDUP(-A2,0)", number("1234567890123456789012345678901235")},
                {"MOD(A1,1)", number("0.9")},
                {"A1-INT(A1)", number("0.9")},
                {"INT(A2)", number("-1234567890123456789012345678901235")},
                {"ROUNDDOWN(A2,0)", number("-1234567890123456789012345678901234")},
                {"MOD(A2,1)", number("0.9")},
                {"INT(A3)", number("12345678901234567890123456789012345")},
                {"MOD(A3,10)", number("5.9")},
                {"ROUNDDOWN(A4,2)", number("123456789012345678901234567890123.45")},
                {"ROUNDUP(A5,2)", number("123456789012345678901234567890123.41")},
                {"ROUND(A4,2)", number("123456789012345678901234567890123.46")},
                {"INT(1234567890123456789012345678901234.9)", number("1234567890123456789012345678901234")},
                // Results that are not cut keep their 38 digits.
                {"ROUND(1.0000000000000000000000000000000000005,36)",
                 number("1.000000000000000000000000000000000001")},
                {"ROUNDDOWN(1.0000000000000000000000000000000000005,37)",
                 number("1.0000000000000000000000000000000000005")},
                {"MOD(1/3,-0.3)", number("-0.26666666666666666666666666666666666667")},
                {"MOD(1/3,1)", number("0.33333333333333333333333333333333333333")},
                {"MOD(-1/3,1)", number("0.66666666666666666666666666666666666667")},
                // The residue below a cut is still settled.
                {"ROUND(2.4999999999999999999999999999999999999,0)", number(3)},
                {"ROUNDDOWN(1/3*3,0)", number(1)},
                {"MOD(1/3*3,0.5)", number(0)},
                {"MOD(1,1/3)", number(0)},
                {"MOD(2,2/3)", number(0)},
            },
            "Z10");
}

// Every cut at every place near the 34th significant digit, on values with
// 33 to 35 integer digits and a fraction, gives the exact cut of the value
// as written: the residue a cut settles lies below both its own place and
// the units, so a cut to tens or hundreds never rounds the fraction into
// the digits it keeps. (At 33 integer digits the fraction's second digit
// is settled away, which moves none of these cuts.)
TEST(MathFunctions, CutsAtEveryPlaceGiveTheExactCut) {
  const char* const values[] = {
      "123456789012345678901234567890129.25",  "123456789012345678901234567890120.75",
      "1234567890123456789012345678901239.5",  "1234567890123456789012345678901230.4",
      "1234567890123456789012345678901234.5",  "9999999999999999999999999999999999.5",
      "12345678901234567890123456789012395.5", "99999999999999999999999999999999999.5",
  };
  const char* const divisors[] = {"100", "10", "1", "0.1", "0.01"};  // a unit at places -2 to 2
  FormulaTestContext context;
  for (const char* written : values) {
    for (const bool negative : {false, true}) {
      const Decimal value = negative ? -*Decimal::fromString(written) : *Decimal::fromString(written);
      context.set("A1", CellValue::number(value));
      const std::string shown = (negative ? "-" : "") + std::string(written);
      auto floorAt = [&](int places) { return value.rounded(places, RoundingMode::down); };
      EXPECT_EQ(context.evaluate("INT(A1)", "Z10"), CellValue::number(floorAt(0))) << "INT(" << shown << ")";
      for (int places = -2; places <= 2; ++places) {
        const std::string at = "(A1," + std::to_string(places) + ")";
        const std::pair<std::string, Decimal> cuts[] = {
            {"ROUND" + at, value.rounded(places, RoundingMode::plain)},
            {"ROUNDUP" + at, value.rounded(places, negative ? RoundingMode::down : RoundingMode::up)},
            {"ROUNDDOWN" + at, value.rounded(places, negative ? RoundingMode::up : RoundingMode::down)},
            {"MOD(A1," + std::string(divisors[places + 2]) + ")", value - floorAt(places)},
        };
        for (const auto& [formula, exact] : cuts)
          EXPECT_EQ(context.evaluate(formula, "Z10"), CellValue::number(exact)) << formula << " of " << shown;
      }
    }
  }
}

TEST(MathFunctions, SquareRootAndPower) {
  FormulaTestContext context;
  expectAll(context,
            {
                {"SQRT(-1)", error(K::num)},
                {"SQRT(0)", number(0)},
                {"SQRT(16)", number(4)},
                {"POWER(2, 10)", number(1024)},
                {"POWER(0, -1)", error(K::div0)},
                {"POWER(-8, 0.5)", error(K::num)},
                {"POWER(\"3\", 2)", number(9)},
            },
            "Z10");
  // The one binary result: compared with a tolerance, as the last bit of a
  // math library may differ.
  CellValue root = context.evaluate("SQRT(2)");
  ASSERT_TRUE(root.isNumber());
  EXPECT_NEAR(DecimalMath::toDouble(*root.asNumber()), std::sqrt(2.0), 1e-15);
  CellValue fractional = context.evaluate("POWER(2, 0.5)");
  ASSERT_TRUE(fractional.isNumber());
  EXPECT_NEAR(DecimalMath::toDouble(*fractional.asNumber()), std::sqrt(2.0), 1e-15);
}

}  // namespace
}  // namespace tavlo::MathFunctionsTests
