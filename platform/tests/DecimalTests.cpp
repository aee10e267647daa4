/*
 * Tests Decimal: reading and canonical writing, an exponent range wide enough for every finite
 * double, exact arithmetic rounded to 38 significant digits with ties to even, total ordering with
 * NaN, rounding at a scale in four modes, settling of rounding residue, powers, conversion to and
 * from double, accessors, and a fixture of reference cases. Table-driven cases stream their inputs
 * with each failure so the failing row can be identified.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "platform/Decimal.h"

namespace tavlo::DecimalTests {
namespace {

Decimal d(const char* text) {
  auto value = Decimal::fromString(text);
  // A refused literal fails the current test but yields NaN rather than stopping it, so the
  // remaining rows of a loop still run.
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal::nan());
}

TEST(Decimal, ReadsAndWritesCanonicalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"0.000", "0"},
      {"0e999999999999", "0"},
      {"1.50", "1.5"},
      {"+7.", "7"},
      {"-.5", "-0.5"},
      {"1.25e-4", "0.000125"},
      {"12e20", "1200000000000000000000"},
      {"-3.5", "-3.5"},
      {"000123.4500", "123.45"},
      {"1E3", "1000"},
      // Around 19 significant digits, the most a 64-bit reading holds.
      {"-9999999999999999999", "-9999999999999999999"},
      {"18446744073709551616", "18446744073709551616"},
      {"1234567890.1234567890", "1234567890.123456789"},
      {"0.00000000000000000000001234567890123456789", "0.00000000000000000000001234567890123456789"},
      {"00000000000000000000000000012.50", "12.5"},
      // 39 and more significant digits round to 38, ties to even.
      {"123456789012345678901234567890123456785", "123456789012345678901234567890123456780"},
      {"123456789012345678901234567890123456775", "123456789012345678901234567890123456780"},
      {"1234567890123456789012345678901234567750001", "1234567890123456789012345678901234567800000"},
      {"9999999999999999999999999999999999999999", "10000000000000000000000000000000000000000"},
      {"0.99999999999999999999999999999999999999999", "1"},
      {"NaN", "NaN"},
  };
  // Canonical text has no trailing zeros, no exponent and no sign on zero, so "000123.4500" writes
  // "123.45" and "-0" writes "0".
  for (const auto& c : cases) {
    EXPECT_EQ(d(c.in).toString(), c.out) << c.in;
  }
  // The smallest subnormal double's magnitude prints in full: 323 zeros after the point, then 5.
  EXPECT_EQ(d("5e-324").toString(), "0." + std::string(323, '0') + "5");
  // Zeros after the point count however many there are.
  EXPECT_EQ(d(("0." + std::string(435, '0') + "12").c_str()), d("1.2e-436"));
  EXPECT_EQ(d(("0." + std::string(436, '0') + "12").c_str()), d("1.2e-437"));
  // Past the bottom of the range a negative value becomes plain zero.
  EXPECT_TRUE(d(("-0." + std::string(500, '0') + "1").c_str()).isZero());
}

TEST(Decimal, RejectsMalformedText) {
  for (const char* bad : {"",   "+",  "-",    ".",     "e5",    "1e",    "1e+", "1e-", "--5", "+-5", "1,000",
                          " 1", "1 ", "0x10", "12abc", "1.2.3", "1e5.5", "nan", "inf", "1%",  "١"}) {
    // Only ASCII digits with an optional sign, point and exponent are read. Surrounding spaces,
    // grouping commas, hex, lower-case nan, inf, a percent sign and a non-ASCII digit are all
    // refused.
    EXPECT_FALSE(Decimal::fromString(bad).has_value()) << bad;
  }
}

TEST(Decimal, RangeCoversEveryFiniteDouble) {
  EXPECT_EQ(d("1.7976931348623157e308").toDouble(), 1.7976931348623157e308);
  EXPECT_EQ(d("1E-300").toDouble(), 1e-300);
  EXPECT_EQ(d("4.9406564584124654e-324").toDouble(), 4.9406564584124654e-324);
  // 1e401 overflows to NaN while 9.99e400 still fits. At the low end, 1e-437 sits at tinyExponent
  // and 1e-438 becomes zero.
  EXPECT_TRUE(d("1e401").isNaN());
  EXPECT_FALSE(d("9.99e400").isNaN());
  EXPECT_TRUE(d("1e-438").isZero());
  EXPECT_EQ(d("1e-437").exponent(), Decimal::tinyExponent);
  // Sign and exponent survive at both ends of the range, in either direction.
  for (const char* text : {"-1e-437", "-9.99e400", "-123e-400"}) {
    const Decimal negative = d(text);
    EXPECT_TRUE(negative.isNegative()) << text;
    EXPECT_EQ(negative.toString(), Decimal::fromString(negative.toString())->toString()) << text;
    // Negation must not rescale, so values at either end of the range flip sign and keep their
    // exponent.
    EXPECT_EQ((-negative).exponent(), negative.exponent()) << text;
    EXPECT_FALSE((-negative).isNegative()) << text;
    EXPECT_EQ(-(-negative), negative) << text;
    EXPECT_EQ(negative.magnitude(), -negative) << text;
  }
  // The exponent belongs to the integer coefficient, so 9.99e400 is held as 999 times ten to the
  // 398th.
  EXPECT_EQ(d("-9.99e400").exponent(), 398);
  EXPECT_EQ(d("-123e-400").exponent(), -400);
  EXPECT_EQ(Decimal::nan().exponent(), 0);
  EXPECT_FALSE(Decimal::nan().isNegative());
  // Overflow gives NaN, but underflow gives zero.
  EXPECT_TRUE((d("1e400") * Decimal(10)).isNaN());
  EXPECT_TRUE((d("1e-400") * d("1e-400")).isZero());
}

TEST(Decimal, ArithmeticIsExactDecimal) {
  // With binary doubles 0.1 + 0.2 misses 0.3; decimal coefficients add exactly.
  EXPECT_EQ(d("0.1") + d("0.2"), d("0.3"));
  EXPECT_EQ(d("1.005") * Decimal(100), d("100.5"));
  // Division rounds to 38 significant digits, to nearest: 1/3 ends in 3, and 2/3 rounds its last 6
  // up to 7.
  EXPECT_EQ(Decimal(1) / Decimal(3), d("0.33333333333333333333333333333333333333"));
  EXPECT_EQ(Decimal(2) / Decimal(3), d("0.66666666666666666666666666666666666667"));
  EXPECT_EQ(Decimal(1) / Decimal(8), d("0.125"));
  EXPECT_TRUE((Decimal(1) / Decimal(0)).isNaN());
  EXPECT_TRUE((Decimal::nan() + Decimal(1)).isNaN());
  EXPECT_EQ(Decimal(5) - Decimal(5), Decimal());
  // 1e30 + 1 fits in 38 digits and survives. 1e38 + 1 needs 39 digits, so the 1 rounds away and
  // the difference is 0.
  EXPECT_EQ(d("1e30") + Decimal(1) - d("1e30"), Decimal(1));
  EXPECT_EQ(d("1e38") + Decimal(1) - d("1e38"), Decimal(0));
  // The extreme 64-bit integers convert without overflow, including one whose magnitude no int64
  // can hold.
  EXPECT_EQ(Decimal(INT64_MIN).toString(), "-9223372036854775808");
  EXPECT_EQ(Decimal(UINT64_MAX).toString(), "18446744073709551615");
}

TEST(Decimal, EqualityAndHashAreStructural) {
  // Equality and hash ignore spelling, and NaN equals NaN, so the set keeps just 1 and 2 and NaN
  // can serve as a key.
  EXPECT_EQ(d("1.50"), d("1.5"));
  EXPECT_EQ(d("1200"), Decimal(1200));
  EXPECT_EQ(std::hash<Decimal>{}(d("1.50")), std::hash<Decimal>{}(d("1.5")));
  EXPECT_EQ(Decimal::nan(), Decimal::nan());
  std::unordered_set<Decimal> set{d("1.0"), d("1"), d("10e-1"), Decimal(2)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Decimal, OrdersNumerically) {
  const char* ascending[] = {"-1e400", "-12",    "-1.5",  "-0.001", "0",
                             "1e-437", "0.0099", "0.01",  "1",      "1.0000000000000000000000000000000000001",
                             "9.99",   "10",     "1e400", "NaN"};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      // Every pair is compared, so the order must be total and consistent: NaN sorts after every
      // number, and 1e-437 sits between zero and 0.0099.
      EXPECT_EQ(d(ascending[i]) <=> d(ascending[j]), i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

TEST(Decimal, RoundsToScaleInEveryMode) {
  using M = RoundingMode;
  // plain rounds half away from zero, bankers rounds half to even, up rounds toward positive
  // infinity (-2.1 gives -2), and down rounds toward negative infinity (-2.1 gives -3). A negative
  // scale rounds left of the point: 1250 at -2 is 1300, 0.4 at -3 up is 1000, and 500 at -3
  // bankers is 0 because 0 is even.
  struct Case {
    const char* value;
    int scale;
    M mode;
    const char* result;
  } cases[] = {
      {"2.5", 0, M::plain, "3"},      {"-2.5", 0, M::plain, "-3"},    {"2.5", 0, M::bankers, "2"},
      {"3.5", 0, M::bankers, "4"},    {"-2.5", 0, M::bankers, "-2"},  {"2.1", 0, M::up, "3"},
      {"-2.1", 0, M::up, "-2"},       {"2.9", 0, M::down, "2"},       {"-2.1", 0, M::down, "-3"},
      {"1.005", 2, M::plain, "1.01"}, {"1250", -2, M::plain, "1300"}, {"1249", -2, M::plain, "1200"},
      {"0.001", 2, M::up, "0.01"},    {"2.999", 2, M::down, "2.99"},  {"1.5", 5, M::down, "1.5"},
      {"0.4", -3, M::plain, "0"},     {"0.4", -3, M::up, "1000"},     {"-0.4", -3, M::down, "-1000"},
      {"9.99", 1, M::plain, "10"},    {"500", -3, M::plain, "1000"},  {"500", -3, M::bankers, "0"},
      {"5e-400", 0, M::up, "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d(c.value).rounded(c.scale, c.mode).toString(), c.result)
        << c.value << " at " << c.scale << " mode " << static_cast<int>(c.mode);
  }
  // Rounding 9e400 up to the 10^401 place gives a value beyond the range, so the result is NaN.
  EXPECT_TRUE(d("9e400").rounded(-401, M::up).isNaN());
}

// What formulas cut to whole numbers and compare: fractional digits past
// the 34th significant one are residue of rounding at 38 digits; every other
// value, and every integer digit, stays as it is.
TEST(Decimal, SettledDropsOnlyTheFractionalResidue) {
  // 1234.5678… keeps 4 integer and 30 fractional digits, which is 34 significant digits, with the
  // last one rounded up. The .4 after 37 integer digits lies past the 34th digit and goes, while a
  // 38-digit integer stays whole.
  struct Case {
    const char* value;
    const char* settled;
  } cases[] = {
      {"4.9999999999999999999999999999999999996", "5"},
      {"0.99999999999999999999999999999999999999", "1"},
      {"-0.99999999999999999999999999999999999999", "-1"},
      {"1.0000000000000000000000000000000000004", "1"},
      {"0.33333333333333333333333333333333333333", "0.3333333333333333333333333333333333"},
      {"1234.5678901234567890123456789012345678", "1234.567890123456789012345678901235"},
      {"0.3", "0.3"},
      {"1e-30", "0.000000000000000000000000000001"},
      {"1.000000000000000000000000000000001", "1.000000000000000000000000000000001"},
      {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
      {"12345678901234567890123456789012345679", "12345678901234567890123456789012345679"},
      {"1234567890123456789012345678901234567.4", "1234567890123456789012345678901234567"},
      {"1e20", "100000000000000000000"},
      {"0", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(d(c.value).settled().toString(), c.settled) << c.value;
  EXPECT_TRUE(Decimal::nan().settled().isNaN());
}

// For a cut the residue is settled only where the 34th significant digit
// lies below the cut's place; at or above it the digits are the cut's own.
TEST(Decimal, SettledForACutOnlyBelowItsPlace) {
  // In 1.000…0005 the 34th significant digit sits at the 33rd decimal place. A cut at 32 places
  // lies above it and settles the value to 1; a cut at 33 or finer keeps the digits as they are.
  struct Case {
    const char* value;
    std::int64_t scale;
    const char* settled;
  } cases[] = {
      {"0.99999999999999999999999999999999999999", 0, "1"},
      {"4.9999999999999999999999999999999999996", 0, "5"},
      {"-0.99999999999999999999999999999999999999", 0, "-1"},
      {"1.0000000000000000000000000000000000005", 2, "1"},
      {"1.0000000000000000000000000000000000005", 32, "1"},
      {"1.0000000000000000000000000000000000005", 33, "1.0000000000000000000000000000000000005"},
      {"1.0000000000000000000000000000000000005", 36, "1.0000000000000000000000000000000000005"},
      {"123456789012345678901234567890123.456", 0, "123456789012345678901234567890123.5"},
      {"123456789012345678901234567890123.456", 1, "123456789012345678901234567890123.456"},
      {"1234567890123456789012345678901234.9", 0, "1234567890123456789012345678901234.9"},
      {"-1234567890123456789012345678901234.1", 0, "-1234567890123456789012345678901234.1"},
      {"1234567890123456789012345678901234.9", -1, "1234567890123456789012345678901234.9"},
      {"12345678901234567890123456789012395.5", -2, "12345678901234567890123456789012395.5"},
      {"123456789012345678901234567890129.96", -1, "123456789012345678901234567890130"},
      {"12345678901234567890123456789012345.9", 0, "12345678901234567890123456789012345.9"},
      {"0.3", 0, "0.3"},
      {"12345678901234567890123456789012345678", 0, "12345678901234567890123456789012345678"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d(c.value).settled(c.scale).toString(), c.settled) << c.value << " at " << c.scale;
  EXPECT_TRUE(Decimal::nan().settled(0).isNaN());
}

TEST(Decimal, PowerReportsLostPrecision) {
  struct Case {
    const char* base;
    std::int64_t n;
    const char* value;  // nullptr: lost
  } cases[] = {
      {"2", 10, "1024"},     {"2", 100, "1267650600228229401496703205376"},
      {"2", 200, nullptr},   {"2", -2, "0.25"},
      {"1.5", 3, "3.375"},   {"-2", 3, "-8"},
      {"0", 0, "1"},         {"0", 5, "0"},
      {"1", INT64_MAX, "1"}, {"-1", INT64_MIN, "1"},
      {"10", 401, nullptr},  {"0.1", 438, nullptr},
  };
  for (const auto& c : cases) {
    // lost is set when the exact power needs more than 38 digits or leaves the range. 2^100 has 31
    // digits and is kept, 2^200 has 61 and is lost, 10^401 overflows, and 0.1^438 falls below the
    // bottom.
    auto p = Decimal::power(d(c.base), c.n);
    if (c.value) {
      EXPECT_FALSE(p.lost) << c.base << "^" << c.n;
      EXPECT_EQ(p.value.toString(), c.value) << c.base << "^" << c.n;
    } else {
      EXPECT_TRUE(p.lost) << c.base << "^" << c.n;
    }
  }
  // 10^400 is exact at the top of the range, so it is not lost.
  auto big = Decimal::power(Decimal(10), 400);
  EXPECT_FALSE(big.lost);
  EXPECT_EQ(big.value, d("1e400"));
  // Zero to a negative power divides by zero and gives NaN.
  EXPECT_TRUE(Decimal::power(Decimal(0), -1).value.isNaN());
}

TEST(Decimal, ConvertsDoublesThroughShortestText) {
  // fromDouble goes through the shortest text that reads back as the same double, so 0.1 becomes
  // exactly 0.1 rather than its binary expansion. Infinity and NaN give none.
  EXPECT_EQ(Decimal::fromDouble(0.1), d("0.1"));
  EXPECT_EQ(Decimal::fromDouble(1e-7), d("0.0000001"));
  EXPECT_EQ(Decimal::fromDouble(-0.0), Decimal());
  EXPECT_EQ(Decimal::fromDouble(1.7976931348623157e308), d("1.7976931348623157e308"));
  EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::fromDouble(std::nan("")).has_value());
  for (double v : {0.1, 1.0 / 3, 123456.789, -2.5e-300, 9007199254740993.0, 1e23, 5e-324}) {
    EXPECT_EQ(Decimal::fromDouble(v)->toDouble(), v) << v;
  }
  EXPECT_EQ(d("0.30000000000000000000000000000000000001").toDouble(), 0.3);
  EXPECT_TRUE(std::isnan(Decimal::nan().toDouble()));
}

TEST(Decimal, AccessorsGiveCoefficientAndExponent) {
  Decimal x = d("-0.00125");
  // The coefficient is unsigned and the sign is kept apart: -0.00125 is 125 with exponent -5.
  EXPECT_EQ(x.coefficient(), 125u);
  EXPECT_EQ(x.exponent(), -5);
  EXPECT_EQ(x.significand(), Decimal(125));
  EXPECT_EQ(x.magnitude(), d("0.00125"));
  EXPECT_EQ(-x, d("0.00125"));
  EXPECT_EQ(x.signum(), -1);
  // Trailing zeros move into the exponent, so 1200 is 12 times ten squared.
  EXPECT_EQ(d("1200").exponent(), 2);
  // make normalizes the same way. An exponent far above the range gives NaN, and one far below
  // gives zero whatever the sign.
  EXPECT_EQ(Decimal::make(false, 1500, -3), d("1.5"));
  EXPECT_EQ(Decimal::make(true, 5, 1000000000000), Decimal::nan());
  EXPECT_EQ(Decimal::make(true, 5, -1000000000000), Decimal());
  // Integers mix freely with decimals.
  constexpr Decimal five = 5;
  // -0.00125 × 1000 is -1.25, and adding 5 gives 3.75. Integer operands convert implicitly, and
  // comparisons accept both signed and unsigned integers.
  EXPECT_EQ(x * 1000 + five, d("3.75"));
  EXPECT_TRUE(x < 0 && five == 5u && five > -1);
  // gtest prints a Decimal as its canonical text, so failure messages show the number itself.
  EXPECT_EQ(::testing::PrintToString(x), "-0.00125");
}

// Every case of the fixture was computed by Python's decimal module with the
// same precision, rounding and exponent range (make_decimal_cases.py).
TEST(Decimal, AgreesWithReferenceImplementation) {
  // The path is rooted at TAVLO_SOURCE_DIR, so the test does not depend on the working directory.
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/platform/tests/fixtures/decimal_cases.txt");
  ASSERT_TRUE(in) << "fixture missing";
  const RoundingMode modes[] = {RoundingMode::plain, RoundingMode::down, RoundingMode::up,
                                RoundingMode::bankers};
  const char* modeNames[] = {"plain", "down", "up", "bankers"};
  int cases = 0, failures = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    // A line holds whitespace-separated fields: the operation, its operands, and last the expected
    // text. A round line also carries a scale and a mode name.
    for (std::string field; fields >> field;) f.push_back(field);
    ASSERT_GE(f.size(), 3u) << line;
    ++cases;
    const std::string& op = f[0];
    const std::string& expected = f.back();
    std::string actual;
    if (op == "parse") {
      auto value = Decimal::fromString(f[1]);
      // A refused parse is written as "none" to match the fixture.
      actual = value ? value->toString() : "none";
    } else if (op == "cmp") {
      auto order = d(f[1].c_str()) <=> d(f[2].c_str());
      actual = order < 0 ? "-1" : order > 0 ? "1" : "0";
    } else if (op == "round") {
      // The name's index in modeNames picks the matching entry of modes; an unknown name gives 4
      // and fails the assertion.
      int mode = static_cast<int>(std::find(std::begin(modeNames), std::end(modeNames), f[3]) - modeNames);
      ASSERT_LT(mode, 4) << line;
      actual = d(f[1].c_str()).rounded(std::stoll(f[2]), modes[mode]).toString();
    } else if (op == "pow") {
      auto power = Decimal::power(d(f[1].c_str()), std::stoll(f[2]));
      actual = power.lost ? "lost" : power.value.toString();
    } else {
      Decimal a = d(f[1].c_str()), b = d(f[2].c_str());
      // Any operation not matched above is binary arithmetic, and any name other than add, sub or
      // mul divides.
      Decimal r = op == "add" ? a + b : op == "sub" ? a - b : op == "mul" ? a * b : a / b;
      actual = r.toString();
    }
    // Very large or small results are written with an exponent in the fixture.
    std::string want = expected;
    // Expected text with an exponent is passed through the parser and writer, so both sides are
    // compared in canonical form.
    if (expected.find('e') != std::string::npos) want = d(expected.c_str()).toString();
    // Every mismatch is counted, but only the first 20 are reported, which keeps the output
    // bounded.
    if (actual != want && ++failures <= 20) ADD_FAILURE() << line << "\n  got " << actual;
  }
  EXPECT_EQ(failures, 0);
  // The case count keeps a truncated or nearly empty fixture from passing with no checks.
  EXPECT_GE(cases, 10000);
}

}  // namespace
}  // namespace tavlo::DecimalTests
