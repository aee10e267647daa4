/*
 * Tests DecimalMath's parsing of typed numbers, its rounding and truncation functions, conversion
 * to int64, exponents and significant-digit rounding, plain decimal text, and conversion to and
 * from double. Expected values are written as text and turned into Decimals by the local d helper,
 * so each comparison is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/DecimalMath.h"

namespace tavlo::DecimalMathTests {
namespace {

// Unparsable text becomes NaN rather than an empty optional, so every expectation still yields a
// Decimal.
Decimal d(const char* text) {
  return Decimal::fromString(text).value_or(Decimal::nan());
}

// Leading and trailing spaces and tabs, and the multibyte sequences in these cases, are skipped. A
// trailing percent sign divides by 100 after any exponent (1e5% is 1000), and a sign or dot may
// stand at either side of the digits. Trailing zeros do not change the value.
TEST(DecimalMath, ParseReadsNumbersUsersType) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"  12.5  ", "12.5"},
      {"1e3", "1000"},
      {"5%", "0.05"},
      {"1e5%", "1000"},
      {"-.5", "-0.5"},
      {"+7.", "7"},
      {"\t3\t", "3"},
      {"\xC2\xA0"
       "4\xE3\x80\x80",
       "4"},
      {"\xE2\x80\x83-2e-3%", "-0.00002"},
      {"0.10", "0.1"},
      {"1E-300", "1e-300"},
  };
  for (const auto& c : cases) {
    auto value = DecimalMath::parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, d(c.value)) << c.text;
  }
}

// Refused: empty or sign-only text, incomplete exponents, thousands separators, a space before the
// percent sign, hex, newlines at either end, doubled signs or percent signs, NaN, an exponent of
// 401, and text made only of blanks.
TEST(DecimalMath, ParseRefusesWhatIsNoNumber) {
  for (const char* text : {"",
                           "%",
                           ".",
                           "+",
                           "1e",
                           "1e+",
                           "1,000",
                           "5 %",
                           "--5",
                           "0x10",
                           "12abc",
                           "%5",
                           "\n5",
                           "5\n",
                           "5%%",
                           "NaN",
                           "1e401",
                           "\xD9\xA1",
                           "\xFF"
                           "5",
                           " ",
                           "\xC2\xA0"}) {
    EXPECT_FALSE(DecimalMath::parse(text).has_value()) << text;
  }
}

// floor moves toward minus infinity, and truncate moves toward zero at the given number of decimal
// places. roundAwayFromZero raises the magnitude for any nonzero remainder, so −1.21 at one place
// becomes −1.3. Plain rounding sends halves away from zero, and 1.005 rounds to 1.01 because the
// value is held exactly in decimal.
TEST(DecimalMath, RoundingFamily) {
  EXPECT_EQ(DecimalMath::floor(d("-0.5")), d("-1"));
  EXPECT_EQ(DecimalMath::floor(d("2.9")), d("2"));
  EXPECT_EQ(DecimalMath::floor(d("-1.5")), d("-2"));
  EXPECT_EQ(DecimalMath::floor(d("-3")), d("-3"));
  EXPECT_EQ(DecimalMath::truncate(d("-2.7"), 0), d("-2"));
  EXPECT_EQ(DecimalMath::truncate(d("-1.57"), 1), d("-1.5"));
  EXPECT_EQ(DecimalMath::roundAwayFromZero(d("-1.51"), 1), d("-1.6"));
  EXPECT_EQ(DecimalMath::roundAwayFromZero(d("1.51"), 1), d("1.6"));
  EXPECT_EQ(DecimalMath::roundAwayFromZero(d("-1.21"), 1), d("-1.3"));
  EXPECT_EQ(DecimalMath::truncate(d("-1.29"), 1), d("-1.2"));
  EXPECT_EQ(DecimalMath::round(d("-2.5"), 0, RoundingMode::plain), d("-3"));
  EXPECT_EQ(DecimalMath::round(d("-2.5"), 0, RoundingMode::down), d("-3"));
  EXPECT_EQ(DecimalMath::round(d("1.005"), 2, RoundingMode::plain), d("1.01"));
  EXPECT_TRUE(DecimalMath::isInteger(d("1200")));
  EXPECT_TRUE(DecimalMath::isInteger(d("-0")));
  EXPECT_FALSE(DecimalMath::isInteger(d("1.5")));
  EXPECT_FALSE(DecimalMath::isInteger(Decimal::nan()));
}

// toInt64 truncates toward zero and accepts any value whose integer part fits, so
// 9223372036854775807.9 gives INT64_MAX. Anything larger, and NaN, gives no value.
TEST(DecimalMath, IntFitsSixtyFourBits) {
  EXPECT_EQ(DecimalMath::toInt64(d("-2.7")), -2);
  EXPECT_EQ(DecimalMath::toInt64(d("9223372036854775807.9")), INT64_MAX);
  EXPECT_EQ(DecimalMath::toInt64(d("-9223372036854775808.9")), INT64_MIN);
  EXPECT_EQ(DecimalMath::toInt64(d("0.5")), 0);
  for (const char* text : {"1e20", "9223372036854775808", "-9223372036854775809", "1e400", "NaN"}) {
    EXPECT_FALSE(DecimalMath::toInt64(d(text)).has_value()) << text;
  }
}

// exponent10 is the power of ten of the leading digit, and 0 for zero. roundSignificant can carry
// into a new digit: 9.9996 at four digits becomes 10.00, which equals 10. powerOfTen yields NaN
// above 400.
TEST(DecimalMath, SignificantDigitsAndExponents) {
  struct Case {
    const char* value;
    int exponent;
  } exponents[] = {{"123", 2}, {"1", 0},    {"0.00123", -3},    {"1200", 3},
                   {"0", 0},   {"0.5", -1}, {"-9.9e-300", -300}};
  for (const auto& c : exponents) EXPECT_EQ(DecimalMath::exponent10(d(c.value)), c.exponent) << c.value;
  EXPECT_EQ(DecimalMath::roundSignificant(d("123456"), 2), d("120000"));
  EXPECT_EQ(DecimalMath::roundSignificant(d("0.0012345"), 3), d("0.00123"));
  EXPECT_EQ(DecimalMath::roundSignificant(d("9.9996"), 4), d("10"));
  EXPECT_EQ(DecimalMath::roundSignificant(d("-2.5"), 1), d("-3"));
  EXPECT_EQ(DecimalMath::roundSignificant(d("0"), 3), d("0"));
  EXPECT_EQ(DecimalMath::powerOfTen(3), d("1000"));
  EXPECT_EQ(DecimalMath::powerOfTen(-3), d("0.001"));
  EXPECT_TRUE(DecimalMath::powerOfTen(401).isNaN());
  EXPECT_EQ(DecimalMath::powerOfTen(400), d("1e400"));
}

// plainString never uses exponent notation, drops trailing zeros and prints negative zero as 0.
TEST(DecimalMath, PlainStringHasNoExponentOrTrailingZeros) {
  EXPECT_EQ(DecimalMath::plainString(d("100")), "100");
  EXPECT_EQ(DecimalMath::plainString(d("0.50")), "0.5");
  EXPECT_EQ(DecimalMath::plainString(d("-0")), "0");
  EXPECT_EQ(DecimalMath::plainString(d("2.000")), "2");
  EXPECT_EQ(DecimalMath::plainString(d("-1.25e-4")), "-0.000125");
  EXPECT_EQ(DecimalMath::plainString(d("1.2e21")), "1200000000000000000000");
}

TEST(DecimalMath, DoublesAtTheEdges) {
  EXPECT_EQ(DecimalMath::fromDouble(0.1), d("0.1"));
  EXPECT_EQ(DecimalMath::fromDouble(0.0), Decimal());
  EXPECT_FALSE(DecimalMath::fromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(DecimalMath::fromDouble(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(DecimalMath::fromDouble(std::nan("")).has_value());
  EXPECT_EQ(DecimalMath::toDouble(d("0.1")), 0.1);
  EXPECT_EQ(DecimalMath::toDouble(d("-123456789.123456789")), -123456789.123456789);
  EXPECT_EQ(DecimalMath::toDouble(d("1e400")), std::numeric_limits<double>::infinity());
  EXPECT_EQ(DecimalMath::toDouble(d("1e-400")), 0.0);
}

}  // namespace
}  // namespace tavlo::DecimalMathTests
