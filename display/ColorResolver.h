#pragma once
// Turns the colours of a styles part (rgb, theme slot, legacy palette index,
// automatic, each with a tint) and the colour items of number-format codes
// into RGBAColor. Built once per workbook from its theme colours.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/FormatCode.h"
#include "core/model/StyleTable.h"
#include "display/RGBAColor.h"

namespace tavlo {

class ColorResolver {
 public:
  // Texts that do not parse are left out; the colours after them move up.
  explicit ColorResolver(const std::vector<std::string>& themeColors);

  // The colour a style colour stands for, tinted; the fallback (untinted when
  // the colour itself failed to resolve from rgb or theme) otherwise.
  std::optional<RGBAColor> resolve(const std::optional<StyleColor>& color,
                                   std::optional<RGBAColor> fallback) const;

  // The colour of a number-format colour item, or none for an unknown one.
  static std::optional<RGBAColor> formatColor(const FormatColor& color);

  // Lightens (tint > 0) or darkens (tint < 0) in HSL space; alpha becomes 1.
  static RGBAColor applyTint(RGBAColor color, double tint);

  // The 64 default indexed colours of SpreadsheetML, as hexadecimal texts.
  static const std::array<std::string_view, 64>& indexedPalette();
  // Style theme indices count light 1 first; the theme part lists dark 1 first.
  static constexpr std::array<int, 4> themeIndexSwap{1, 0, 3, 2};

  const std::vector<RGBAColor>& theme() const { return theme_; }

  friend bool operator==(const ColorResolver&, const ColorResolver&) = default;

 private:
  std::vector<RGBAColor> theme_;
};

}  // namespace tavlo
