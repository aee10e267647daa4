/*
 * Checks that IntegerText::parse accepts only an optional single plus or minus sign followed by
 * ASCII digits whose value fits a signed 64-bit integer, and returns nullopt for anything else. It
 * also checks that isInteger judges the same shape with no range limit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/model/IntegerText.h"

namespace tavlo::IntegerTextTests {
namespace {

TEST(IntegerTextTest, ReadsOneOptionalSignAndDigitsWithin64Bits) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xEF\xBC\x95", std::nullopt},  // a full-width digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerText::parse(c.text), c.value) << c.text;
  }
}

// The 23-digit text passes isInteger but fails parse, since it lies below the 64-bit minimum, so a
// caller can't take isInteger as proof that parse will succeed.
TEST(IntegerTextTest, TheShapeHasNoLengthLimit) {
  EXPECT_TRUE(IntegerText::isInteger("-99999999999999999999999"));
  EXPECT_FALSE(IntegerText::parse("-99999999999999999999999"));
  EXPECT_FALSE(IntegerText::isInteger("12a"));
  EXPECT_FALSE(IntegerText::isInteger("+"));
}

}  // namespace
}  // namespace tavlo::IntegerTextTests
