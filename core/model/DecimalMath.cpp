/*
 * A thin layer over the platform Decimal. parse trims the text, peels off a trailing "%" and
 * refuses NaN before the exact reader runs. Every rounding helper ends in Decimal::rounded, and
 * truncate and roundAwayFromZero mirror negatives through signSymmetric. toInt64 truncates first,
 * then rebuilds the magnitude in 128 bits to test the 64-bit range.
 */
#include "core/model/DecimalMath.h"

#include "platform/Text.h"

namespace tavlo::DecimalMath {

namespace {

// Negative values are rounded as their magnitude, so "down" goes toward zero
// and "up" away from it.
Decimal signSymmetric(const Decimal& value, std::int64_t scale, RoundingMode mode) {
  // -1.57 truncated at scale 1: 1.57 rounds down to 1.5, then the sign comes back as -1.5.
  if (value.isNegative()) return -((-value).rounded(scale, mode));
  return value.rounded(scale, mode);
}

}  // namespace

std::optional<Decimal> parse(std::string_view text) {
  text = Text::trimmed(text);
  if (text.empty()) return std::nullopt;
  bool percent = text.back() == '%';
  if (percent) {
    text.remove_suffix(1);
    // A lone "%" is refused rather than read as an empty number.
    if (text.empty()) return std::nullopt;
  }
  // The exact reader also knows "NaN", which is no number a user can type.
  if (text == "NaN") return std::nullopt;
  auto value = Decimal::fromString(text);
  if (!value || value->isNaN()) return std::nullopt;
  // scaled(-2) moves the exponent two places down, so "50%" gives 0.5.
  return percent ? value->scaled(-2) : *value;
}

double toDouble(const Decimal& value) {
  return value.toDouble();
}

std::optional<Decimal> fromDouble(double value) {
  return Decimal::fromDouble(value);
}

Decimal floor(const Decimal& value) {
  // For -1.5, the magnitude rounds up to 2, giving -2, so negatives move toward minus infinity.
  if (value.isNegative()) return -((-value).rounded(0, RoundingMode::up));
  return value.rounded(0, RoundingMode::down);
}

std::optional<std::int64_t> toInt64(const Decimal& value) {
  if (value.isNaN()) return std::nullopt;
  Decimal t = truncate(value, 0);
  if (t.isZero()) return 0;
  // The sum counts integer digits (coefficient 12, exponent 3 is 12000: 5 digits); a 64-bit value
  // has at most 19, and the loop below stays within 128 bits.
  if (t.digitCount() + t.exponent() > 19) return std::nullopt;
  unsigned __int128 magnitude = t.coefficient();
  for (int i = 0; i < t.exponent(); ++i) magnitude *= 10;
  // One more for negatives: the smallest int64 has magnitude 2^63.
  const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (t.isNegative() ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  // Negating in unsigned arithmetic lets 2^63 become the smallest int64 without signed overflow.
  if (t.isNegative()) return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude));
  return static_cast<std::int64_t>(magnitude);
}

bool isInteger(const Decimal& value) {
  return !value.isNaN() && truncate(value, 0) == value;
}

Decimal round(const Decimal& value, std::int64_t scale, RoundingMode mode) {
  return value.rounded(scale, mode);
}

Decimal truncate(const Decimal& value, std::int64_t scale) {
  return signSymmetric(value, scale, RoundingMode::down);
}

Decimal roundAwayFromZero(const Decimal& value, std::int64_t scale) {
  return signSymmetric(value, scale, RoundingMode::up);
}

Decimal roundSignificant(const Decimal& value, std::int64_t digits) {
  if (value.isZero() || value.isNaN()) return value;
  // 123456 at 2 digits: exponent10 is 5, so the scale is 2 - 5 - 1 = -4, which rounds to 120000.
  return value.rounded(digits - exponent10(value) - 1, RoundingMode::plain);
}

int exponent10(const Decimal& value) {
  if (value.isZero() || value.isNaN()) return 0;
  return value.digitCount() + value.exponent() - 1;
}

Decimal powerOfTen(std::int64_t n) {
  return Decimal(1).scaled(n);
}

std::string plainString(const Decimal& value) {
  // The canonical text has no trailing fractional zeros and no "-0" already.
  return value.toString();
}

}  // namespace tavlo::DecimalMath
