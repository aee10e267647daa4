#pragma once
// The font families to try on this machine for a family named in a file: the
// Windows/macOS names first, then Linux families of the same metrics (Carlito
// for Calibri, Caladea for Cambria, Liberation Sans for Arial) or, for the
// Chinese families, Noto CJK, WenQuanYi and AR PL. The view draws with the
// first candidate that is installed.

#include <string>
#include <string_view>
#include <vector>

namespace tavlo::FontMapping {

// The table's row for an exact family name, else just the name itself.
std::vector<std::string> candidates(std::string_view family);

}  // namespace tavlo::FontMapping
