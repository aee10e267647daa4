#pragma once
// Turning text into numbers and back, the rounding rules the rest of the
// model needs, and the conversions to and from doubles at the edges (file
// readers, the AI tools, the display). Pure functions; no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Decimal.h"

namespace tavlo::DecimalMath {

// A number typed by a user or stored in a file: tabs and Unicode space
// separators around it are ignored (line breaks are not), then an optional
// sign, digits with an optional ".", an optional exponent and an optional
// trailing "%" (divides by 100). None for anything else, and for a value
// beyond the number range.
std::optional<Decimal> parse(std::string_view text);

// The double nearest to the value (NaN for the NaN).
double toDouble(const Decimal& value);
// A double through its shortest round-trip text (0.1 stays 0.1); none for
// infinities and NaN.
std::optional<Decimal> fromDouble(double value);

// The largest integer not above the value (-1.5 gives -2).
Decimal floor(const Decimal& value);
// The value truncated toward zero, when it fits a signed 64-bit integer.
std::optional<std::int64_t> toInt64(const Decimal& value);
bool isInteger(const Decimal& value);
// Rounding at exactly the given scale and mode.
Decimal round(const Decimal& value, std::int64_t scale, RoundingMode mode);
// Toward zero (-1.57 at scale 1 gives -1.5).
Decimal truncate(const Decimal& value, std::int64_t scale);
// Away from zero (-1.51 at scale 1 gives -1.6).
Decimal roundAwayFromZero(const Decimal& value, std::int64_t scale);
// To a count of significant digits, ties away from zero (123456 at 2 gives 120000).
Decimal roundSignificant(const Decimal& value, std::int64_t digits);
// The power of ten of the leading digit (123 gives 2, 0.00123 gives -3); 0 for zero.
int exponent10(const Decimal& value);
// 10^n, built directly (NaN above the range, 0 below it).
Decimal powerOfTen(std::int64_t n);
// Text without exponent notation or trailing fractional zeros: "100", "1.5", "0".
std::string plainString(const Decimal& value);

}  // namespace tavlo::DecimalMath
