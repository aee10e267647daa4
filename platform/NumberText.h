#pragma once
// Doubles as text without any locale: the model never goes through strtod,
// printf or iostreams, whose decimal point follows the user's environment.

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::NumberText {

// The shortest text that reads back as the same double ("0.1", "1e-07").
// Infinities and NaN give "inf", "-inf" and "nan".
std::string shortest(double value);

// Reads a whole text as a double ("." as decimal point, optional sign and
// exponent). None when any character is left over or the text is empty.
std::optional<double> parseDouble(std::string_view text);

}  // namespace tavlo::NumberText
