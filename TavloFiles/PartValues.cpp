#include "TavloFiles/PartValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/NumberText.h"

namespace tavlo::PartValues {

std::optional<std::int64_t> integer(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read the digits with the sign in front so that the smallest integer fits.
  std::string signedDigits;
  signedDigits.reserve(digits.size() + 1);
  if (negative) signedDigits += '-';
  signedDigits += digits;
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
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
