#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavlo::NumberText {

std::string shortest(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // to_chars writes "1e-07" style exponents with at least two digits already.
  return text;
}

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view rest = text;
  // from_chars takes no leading "+"; accept it as the POSIX conversion does.
  if (rest.front() == '+') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '-' || rest.front() == '+') return std::nullopt;
  }
  double value = 0;
  auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range still has a defined reading: overflow to infinity, underflow to zero.
    bool negative = rest.front() == '-';
    bool tiny = false;
    auto e = rest.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-') tiny = true;
    if (result.ptr != rest.data() + rest.size()) return std::nullopt;
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (result.ec != std::errc() || result.ptr != rest.data() + rest.size()) return std::nullopt;
  return value;
}

}  // namespace tavlo::NumberText
