/*
 * Parses hex colour texts into RGBAColor, and hashes colours so that they can be keys in unordered
 * containers.
 */
#include "display/RGBAColor.h"

#include <cstdint>
#include <functional>

#include "platform/Hash.h"

namespace tavlo {

std::optional<RGBAColor> RGBAColor::fromHex(std::string_view text) {
  // An eight-digit text drops its first two digits, the alpha byte, so "FF00FF80" is read as
  // "00FF80".
  if (text.size() == 8) text.remove_prefix(2);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<std::uint32_t>(digit);
  }
  // Each byte is scaled to 0...1. For "FF8000" this gives red 1, green 128/255 ≈ 0.502 and blue 0.
  // Alpha is always 1.
  return RGBAColor{((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1};
}

}  // namespace tavlo

std::size_t std::hash<tavlo::RGBAColor>::operator()(const tavlo::RGBAColor& color) const noexcept {
  std::size_t seed = 0;
  for (double component : {color.red, color.green, color.blue, color.alpha}) {
    // +0.0 and -0.0 compare equal, so they must hash alike.
    tavlo::hashCombine(seed, std::hash<double>{}(component == 0 ? 0.0 : component));
  }
  return seed;
}
