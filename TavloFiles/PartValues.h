#pragma once
// How the workbook and worksheet part readers read attribute values: integers
// strictly, decimals as whole finite numbers, truth values as "1" or "true".

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlo::PartValues {

// An optional "+" or "-", then decimal digits only, within 64 bits.
std::optional<std::int64_t> integer(std::optional<std::string_view> text);
// The integer part of a number, white space around it left out (" 1",
// "1.0", "1e0" are all 1), as other programs read a cell's shared-string
// index; none for anything else. Past 64 bits it is the largest integer.
std::optional<std::int64_t> integerPart(std::optional<std::string_view> text);
// The index another reader takes from the same text: white space before it
// left out, an optional sign, then the digits up to the first other
// character ("2abc", "2 3", "5e-1" are 2, 2, 5); no digits read as 0, a
// negative number as none. Past 64 bits it is the largest integer.
std::optional<std::int64_t> leadingDigits(std::string_view text);
// A whole number text ("12.5", "1e3", ".5"); none for anything else, and for
// infinities and NaN, which no size or split can be.
std::optional<double> decimal(std::optional<std::string_view> text);
// A decimal as a size: finite but absurd values ("1e308") would make every
// position after them infinite or NaN, so the value is kept within [0, maximum].
std::optional<double> size(std::optional<std::string_view> text, double maximum);
// "1" or "true" in any letter case; anything else, a missing value included, is false.
bool truth(std::optional<std::string_view> text);

}  // namespace tavlo::PartValues
