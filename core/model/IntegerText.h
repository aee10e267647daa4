#pragma once
// Decimal integers as files and typed input write them, read strictly: one
// optional sign, then ASCII digits only. Every reader of integer text (part
// attributes, property names, dates in CSV fields and typed input) uses these,
// so they all agree on what an integer is.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavlo::IntegerText {

// The shape alone, of any length: "+"/"-" at most once, then one or more digits.
bool isInteger(std::string_view text) noexcept;

// The value of an integer text within 64 bits ("-9223372036854775808" included);
// none for any other text and for values beyond 64 bits.
std::optional<std::int64_t> parse(std::string_view text) noexcept;

}  // namespace tavlo::IntegerText
