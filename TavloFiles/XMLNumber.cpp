/*
 * Writes a double as attribute text: an integral value below 1e15 goes through to_chars as an
 * int64, and any other goes through NumberText::shortest.
 */
#include "TavloFiles/XMLNumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/NumberText.h"

namespace tavlo {

std::string xmlNumber(double value) {
  // Below 1e15 the value fits an int64 exactly, so -0.0 prints "0".
  if (std::isfinite(value) && value == std::round(value) && std::fabs(value) < 1e15) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
    return std::string(buffer, result.ptr);
  }
  return NumberText::shortest(value);
}

}  // namespace tavlo
