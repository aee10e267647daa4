/*
 * Tests how operators coerce, compare and combine values, through formulas evaluated by a
 * FormulaTestContext and through the helpers compareValues, truthValue, numberValue, generalText,
 * textResult and textLength. Most tests are tables of formula and expected result, and each
 * failure is tagged with its formula. Number results are compared exactly, except for the whole
 * powers too long for exact decimals, which are compared with a relative tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FormulaTestContext.h"
#include "core/formula/Operators.h"
#include "core/model/DecimalMath.h"

namespace tavlo::OperatorsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

TEST(Operators, FormulaResults) {
  FormulaTestContext context;
  // Text that reads as a number, even with spaces, a percent sign or an exponent, converts when an
  // operator needs one; "1,000", "" and "x" do not, and give #VALUE!.
  context.set("A1", text("3"));
  context.set("A2", text(" 3 "));
  context.set("A3", text("50%"));
  context.set("A4", text("1e3"));
  context.set("A5", text("1,000"));
  context.set("A6", text(""));
  context.set("A7", text("2"));
  context.set("A8", text("x"));
  context.set("B1", text("a"));
  context.set("B2", text("A"));
  context.set("B3", text("1"));
  // Errors from the left operand win: #N/A/0 gives #N/A, not #DIV/0!. Zero to the power zero is
  // #NUM!, while zero to a negative power is #DIV/0!. 2^100 stays exact, 2^200 takes the
  // floating-point power, and 10^401 is out of range. Z99 is empty: it reads as 0 in arithmetic
  // and as "" when joined.
  struct Case {
    const char* formula;
    CellValue expected;
  } cases[] = {
      {"A1+4", number(7)},
      {"A2+4", number(7)},
      {"A3*2", number(1)},
      {"A4+0", number(1000)},
      {"A5+0", error(K::value)},
      {"A6+1", error(K::value)},
      {"TRUE+TRUE", number(2)},
      {"Z99+1", number(1)},
      {"1/0", error(K::div0)},
      {"#N/A/0", error(K::na)},
      {"1/#REF!", error(K::ref)},
      {"-A7", number(-2)},
      {"-TRUE", number(-1)},
      {"50%", number("0.5")},
      {"0^0", error(K::num)},
      {"0^-1", error(K::div0)},
      {"0^2", number(0)},
      {"2^10", number(1024)},
      {"2^-2", number("0.25")},
      {"(-8)^(1/3)", error(K::num)},
      {"4^0.5", number(2)},
      {"(-2)^1025", error(K::num)},
      {"2^100", number("1267650600228229401496703205376")},
      {"2^200", number("1.6069380442589903E+60")},  // 61 exact digits: the floating-point power
      {"1.05^2", number("1.1025")},                 // exact results stay exact
      {"10^400", number("1e400")},
      {"10^401", error(K::num)},
      {"10^-400", number("1e-400")},
      {"1&2", text("12")},
      {"(0.1+0.2)&\"\"", text("0.3")},
      {"TRUE&\"\"", text("TRUE")},
      {"Z99&\"x\"", text("x")},
      {"1/3&\"\"", text("0.333333333333333")},
      {"10^20&\"\"", text("1E+20")},
      {"-2.5/10^10&\"\"", text("-2.5E-10")},
      {"123456789012345678&\"\"", text("1.23456789012346E+17")},
      {"Z99=0", CellValue::boolean(true)},
      {"Z99=\"\"", CellValue::boolean(true)},
      {"Z99=FALSE", CellValue::boolean(true)},
      {"Z99<TRUE", CellValue::boolean(true)},
      {"B1=B2", CellValue::boolean(true)},
      {"B1<\"B\"", CellValue::boolean(true)},
      {"B3=1", CellValue::boolean(false)},
      {"B3>1", CellValue::boolean(true)},
      {"TRUE>1", CellValue::boolean(true)},
      {"TRUE>\"zzz\"", CellValue::boolean(true)},
      {"#N/A=#N/A", error(K::na)},
      {"A8*1", error(K::value)},
  };
  // Every formula is evaluated in the same context, so each can read the cells set above.
  for (const auto& c : cases) EXPECT_EQ(context.evaluate(c.formula), c.expected) << c.formula;
}

// Whole exponents whose exact decimal power needs more than 38 digits take
// the floating-point power, not #NUM!; compared with a tolerance, as the last
// bit of a math library may differ.
TEST(Operators, InexactWholePowersUseFloatingPoint) {
  // No cells are set: every case works on constants alone.
  FormulaTestContext context;
  struct Case {
    const char* formula;
    double expected;
  } cases[] = {
      {"1.05^30", 4.321942375150668},     {"POWER(1.05,30)", 4.321942375150668},
      {"1.05^-30", 0.23137744865585788},  {"(-1.05)^31", -4.538039493908201},
      {"1.0001^1024", 1.107820842039981},
  };
  for (const auto& c : cases) {
    CellValue value = context.evaluate(c.formula);
    ASSERT_TRUE(value.isNumber()) << c.formula;
    // The tolerance is relative, 1e-15 of the expected magnitude.
    EXPECT_NEAR(DecimalMath::toDouble(*value.asNumber()), c.expected, std::abs(c.expected) * 1e-15)
        << c.formula;
  }
}

TEST(Operators, Conversions) {
  // Any two errors compare equal, whatever their kinds; a number sorts below text, and an error
  // above a boolean.
  EXPECT_EQ(compareValues(error(K::div0), error(K::na)), 0);
  EXPECT_EQ(compareValues(number(1), text("a")), -1);
  EXPECT_EQ(compareValues(error(K::na), CellValue::boolean(true)), 1);
  // Text converts only when it reads as a boolean; any nonzero number is true, and an empty value
  // is false.
  EXPECT_EQ(*truthValue(text("true")), true);
  EXPECT_EQ(truthValue(text("yes")).error(), CellError::value());
  EXPECT_EQ(*truthValue(number("0.0001")), true);
  EXPECT_EQ(*truthValue(CellValue()), false);
  // An error given where a number is needed is passed on unchanged.
  EXPECT_EQ(numberValue(error(K::na)).error(), CellError::na());
  // General text switches to exponent form at 1e15; fifteen nines and 0.000000001 are still
  // written out in full.
  EXPECT_EQ(generalText(*Decimal::fromString("1e15")), "1E+15");
  EXPECT_EQ(generalText(*Decimal::fromString("999999999999999")), "999999999999999");
  EXPECT_EQ(generalText(*Decimal::fromString("0.000000001")), "0.000000001");
}

TEST(Operators, TextResultsAreBounded) {
  FormulaTestContext context;
  // With 20,000 characters in A1, joining A1 to itself (40,000) gives #VALUE!, while adding one
  // more character is accepted.
  context.set("A1", text(std::string(20'000, 'x').c_str()));
  EXPECT_EQ(context.evaluate("A1&A1"), error(K::value));
  EXPECT_EQ(context.evaluate("A1&\"y\""), CellValue::text(std::string(20'000, 'x') + "y"));
  // The limit counts characters, not bytes.
  std::string wide;
  // 20,000 two-byte characters make 40,000 bytes, yet the result is kept because only 20,000
  // characters are counted.
  for (int i = 0; i < 20'000; ++i) wide += "\xC3\xA9";  // é
  EXPECT_EQ(textResult(wide), CellValue::text(wide));
  // One byte, then two bytes, then four bytes of UTF-8: seven bytes make four characters.
  EXPECT_EQ(textLength("a\xC3\xA9\xF0\x9F\x98\x80"), 4u);
}

}  // namespace
}  // namespace tavlo::OperatorsTests
