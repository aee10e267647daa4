/*
 * Checks NumberText: shortest gives text that parses back to the same double, parseDouble accepts
 * only a whole well-formed number, and neither follows the process's numeric locale.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace tavlo::NumberTextTests {
namespace {

TEST(NumberText, ShortestRoundTrip) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {1e-7, "1e-07"}, {123456789.0, "123456789"}, {-2.5, "-2.5"},
               {0.0, "0"},   {1.7976931348623157e308, "1.7976931348623157e+308"}};
  // Each value is written, then its text parsed back to the exact value; exponents keep two
  // digits, as in 1e-07.
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText::shortest(c.value), c.text);
    EXPECT_EQ(NumberText::parseDouble(c.text), c.value) << c.text;
  }
}

TEST(NumberText, ParseRejectsPartialText) {
  for (const char* bad : {"", " 1", "1 ", "1,5", "+", "-", "++1", "+-1", "1e", "0x10", "abc"}) {
    EXPECT_FALSE(NumberText::parseDouble(bad).has_value()) << bad;
  }
  EXPECT_EQ(NumberText::parseDouble("+7"), 7.0);
  // Out-of-range exponents are not errors: overflow gives HUGE_VAL and underflow gives 0.
  EXPECT_EQ(NumberText::parseDouble("1e999"), HUGE_VAL);
  EXPECT_EQ(NumberText::parseDouble("1e-999"), 0.0);
}

TEST(NumberText, IgnoresProcessLocale) {
  // A desktop locale with "," as decimal point must not change model numbers.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(NumberText::shortest(1.5), "1.5");
  EXPECT_EQ(NumberText::parseDouble("1.5"), 1.5);
  // Resets to C only when the German locale was set; on a system without it, the checks run under
  // the unchanged locale.
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace tavlo::NumberTextTests
