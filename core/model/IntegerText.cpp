#include "core/model/IntegerText.h"

#include <charconv>

namespace tavlo::IntegerText {

bool isInteger(std::string_view text) noexcept {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::int64_t> parse(std::string_view text) noexcept {
  if (!isInteger(text)) return std::nullopt;
  // from_chars takes a "-" but no "+"; a "-" stays with the digits, so the
  // smallest integer, which has no positive counterpart, still fits.
  if (text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tavlo::IntegerText
