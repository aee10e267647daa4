/*
 * Turns attribute text into integers, decimals, clamped sizes and truth values. Most readers take
 * an optional text and give none when it is missing; leadingDigits takes the text directly, and
 * truth gives false. integerPart tries strict integer parsing first and falls back to a decimal
 * cut down to its whole part, saturating at the 64-bit limits.
 */
#include "TavloFiles/PartValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "TavloFiles/XMLTokens.h"
#include "core/model/IntegerText.h"
#include "platform/NumberText.h"

namespace tavlo::PartValues {

std::optional<std::int64_t> integer(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return IntegerText::parse(*text);
}

std::optional<std::int64_t> integerPart(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = *text;
  while (!trimmed.empty() && XMLTokens::isSpace(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && XMLTokens::isSpace(trimmed.back())) trimmed.remove_suffix(1);
  // The exact parse runs first, so a large integer keeps digits that a double would round away.
  if (const auto exact = IntegerText::parse(trimmed)) return exact;
  const auto value = decimal(trimmed);
  if (!value) return std::nullopt;
  const double whole = std::trunc(*value);
  // 2^63 and -2^63 are exact doubles, so "1e19" gives the largest integer, and -2^63 itself still
  // converts as the smallest.
  constexpr double past = 9223372036854775808.0;  // 2^63
  if (whole >= past) return std::numeric_limits<std::int64_t>::max();
  if (whole < -past) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(whole);
}

std::optional<std::int64_t> leadingDigits(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && XMLTokens::isSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    // Saturates rather than overflowing: with value 922337203685477580 and digit 8, the bound (max
    // - 8) / 10 is 922337203685477579, so the value becomes the largest integer; digit 7 still
    // fits and gives exactly the largest.
    value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
  }
  // "-0" is 0, since its value is not above zero; every other negative number is refused.
  if (negative && value > 0) return std::nullopt;
  return value;
}

std::optional<double> decimal(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto value = NumberText::parseDouble(*text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<double> size(std::optional<std::string_view> text, double maximum) {
  const auto value = decimal(text);
  if (!value) return std::nullopt;
  return std::clamp(*value, 0.0, maximum);
}

bool truth(std::optional<std::string_view> text) {
  if (!text) return false;
  // Only the exact text "1" is numeric truth; "0", "2" and " 1" fall through and end up false.
  if (*text == "1") return true;
  if (text->size() != 4) return false;
  static constexpr std::string_view word = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = (*text)[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    if (lower != word[i]) return false;
  }
  return true;
}

}  // namespace tavlo::PartValues
