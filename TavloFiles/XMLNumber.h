#pragma once
// The text of a numeric attribute (widths, heights, sizes, tints) as every
// part writer writes it.

#include <string>

namespace tavlo {

// An integral value of magnitude below 1e15 as a plain integer ("15", "-3",
// "0" for negative zero); any other value in the shortest text that reads
// back as the same double ("8.43", "1e+15").
std::string xmlNumber(double value);

}  // namespace tavlo
