/*
 * Resolves style colours and number-format colours to RGBAColor. resolve handles the three
 * StyleColor sources: explicit hex, theme slot and indexed palette entry. It applies any tint
 * through applyTint, which lightens or darkens in HSL space. formatColor maps a format's named or
 * numbered colour. Theme colours are parsed once by the constructor, and the indexed palette is a
 * static table shared by all instances.
 */
#include "display/ColorResolver.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace tavlo {
namespace {

RGBAColor paletteColor(std::size_t index) {
  return *RGBAColor::fromHex(ColorResolver::indexedPalette()[index]);
}

constexpr std::pair<std::string_view, std::string_view> formatColorNames[] = {
    {"Black", "000000"},   {"Blue", "0000FF"}, {"Cyan", "00FFFF"},  {"Green", "00FF00"},
    {"Magenta", "FF00FF"}, {"Red", "FF0000"},  {"White", "FFFFFF"}, {"Yellow", "FFFF00"},
};

}  // namespace

const std::array<std::string_view, 64>& ColorResolver::indexedPalette() {
  static constexpr std::array<std::string_view, 64> palette{
      "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
      "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",  //
      "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",  //
      "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",  //
      "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",  //
      "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",  //
      "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",  //
      "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333",
  };
  return palette;
}

ColorResolver::ColorResolver(const std::vector<std::string>& themeColors) {
  theme_.reserve(themeColors.size());
  for (const std::string& text : themeColors) {
    // Entries that do not parse are skipped, so each entry after such a one moves down an index.
    if (auto color = RGBAColor::fromHex(text)) theme_.push_back(*color);
  }
}

std::optional<RGBAColor> ColorResolver::resolve(const std::optional<StyleColor>& color,
                                                std::optional<RGBAColor> fallback) const {
  // No colour at all yields the fallback untouched.
  if (!color) return fallback;
  std::optional<RGBAColor> base;
  if (const auto* rgb = std::get_if<StyleColor::RGB>(&color->source)) {
    base = RGBAColor::fromHex(rgb->hex);
    // An unparsable hex returns the fallback without tint.
    if (!base) return fallback;
  } else if (const auto* theme = std::get_if<StyleColor::Theme>(&color->source)) {
    int index = theme->index;
    // Indices 0...3 are remapped through themeIndexSwap before the lookup; an index outside the
    // parsed theme returns the fallback untinted.
    if (index >= 0 && index <= 3) index = themeIndexSwap[static_cast<std::size_t>(index)];
    if (index < 0 || static_cast<std::size_t>(index) >= theme_.size()) return fallback;
    base = theme_[static_cast<std::size_t>(index)];
  } else if (const auto* indexed = std::get_if<StyleColor::Indexed>(&color->source)) {
    // 64 and 65 give black and white outside the 64-entry table; any other index outside 0...63
    // takes the fallback, which is then tinted like any base.
    if (indexed->index == 64) {
      base = RGBAColor::black();
    } else if (indexed->index == 65) {
      base = RGBAColor::white();
    } else if (indexed->index >= 0 && indexed->index <= 63) {
      base = paletteColor(static_cast<std::size_t>(indexed->index));
    } else {
      base = fallback;
    }
  } else {
    base = fallback;
  }
  if (base && color->tint != 0) return applyTint(*base, color->tint);
  return base;
}

std::optional<RGBAColor> ColorResolver::formatColor(const FormatColor& color) {
  if (color.kind == FormatColor::Kind::named) {
    for (const auto& [name, hex] : formatColorNames) {
      // Names compare exactly, so case matters: "red" finds nothing.
      if (name == color.name) return RGBAColor::fromHex(hex);
    }
    return std::nullopt;
  }
  const std::int64_t n = color.index;
  if (n == 57) return RGBAColor::black();
  if (n == 58) return RGBAColor::white();
  // Numbers -7...56 shift by 7 onto palette entries 0...63, so -7 reads entry 0; 57 and 58 give
  // black and white, and any other number gives none.
  if (n >= -7 && n <= 56) return paletteColor(static_cast<std::size_t>(n + 7));
  return std::nullopt;
}

RGBAColor ColorResolver::applyTint(RGBAColor color, double tint) {
  const double r = color.red, g = color.green, b = color.blue;
  // Converts to hue, saturation and lightness, with channels on a 0...1 scale.
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double l = (max + min) / 2;
  double h = 0, s = 0;
  if (max != min) {
    const double d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (r == max) {
      h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    } else if (g == max) {
      h = ((b - r) / d + 2) / 6;
    } else {
      h = ((r - g) / d + 4) / 6;
    }
  }
  // Negative tints darken toward 0 and positive ones lighten toward 1: lightness 0.5 with tint 0.4
  // becomes 0.5 × 0.6 + 0.4 = 0.7, and with tint -0.4 it becomes 0.3.
  double lightness = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
  lightness = std::clamp(lightness, 0.0, 1.0);
  // A grey has no hue, so all three channels take the new lightness; the result is opaque whatever
  // the input alpha.
  if (s <= 0) return {lightness, lightness, lightness, 1};
  const double q = lightness < 0.5 ? lightness * (1 + s) : lightness + s - lightness * s;
  const double p = 2 * lightness - q;
  auto hue = [&](double x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (x < 1.0 / 6) return p + (q - p) * 6 * x;
    if (x < 1.0 / 2) return q;
    if (x < 2.0 / 3) return p + (q - p) * (2.0 / 3 - x) * 6;
    return p;
  };
  // Red, green and blue sample the hue a third of a turn apart, the usual HSL to RGB step.
  return {hue(h + 1.0 / 3), hue(h), hue(h - 1.0 / 3), 1};
}

}  // namespace tavlo
