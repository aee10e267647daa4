#pragma once
// A plain colour in sRGB components 0...1, what every style colour, fill and
// number-format colour resolves to before the view draws with it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavlo {

struct RGBAColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  // "RRGGBB", or "AARRGGBB" with the alpha byte ignored; nothing else.
  static std::optional<RGBAColor> fromHex(std::string_view text);

  static constexpr RGBAColor black() { return {0, 0, 0, 1}; }
  static constexpr RGBAColor white() { return {1, 1, 1, 1}; }

  friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::RGBAColor> {
  std::size_t operator()(const tavlo::RGBAColor& color) const noexcept;
};
