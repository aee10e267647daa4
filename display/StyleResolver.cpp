/*
 * Resolves a style table into ResolvedStyles, one per cell format and in the same order. Each
 * format's font, fill and border indices are looked up in the table's lists; an out-of-range index
 * falls back to the first font, to no fill or to no borders. All colours go through one
 * ColorResolver built from the theme colours. Fill pattern names become an intensity, and border
 * style names become a width and dash pattern, through the two tables below.
 */
#include "display/StyleResolver.h"

#include <array>

namespace tavlo {
namespace {

// The share of the foreground colour that each fill pattern name gives, from full for solid down
// to 1/16 for gray0625.
constexpr std::pair<std::string_view, double> intensities[] = {
    {"solid", 1.0},      {"gray0625", 0.0625}, {"gray125", 0.125},
    {"lightGray", 0.25}, {"mediumGray", 0.5},  {"darkGray", 0.75},
};

struct EdgeRow {
  std::string_view name;
  double width;
  ResolvedEdge::Pattern pattern;
};
using P = ResolvedEdge::Pattern;
// Maps border style names to a drawn width and pattern. All the dash-dot styles draw as plain
// dashes at their weight, and double draws 3 pixels wide.
constexpr EdgeRow edgeRows[] = {
    {"hair", 0.5, P::solid},
    {"thin", 1, P::solid},
    {"medium", 2, P::solid},
    {"thick", 3, P::solid},
    {"double", 3, P::doubled},
    {"dotted", 1, P::dotted},
    {"dashed", 1, P::dashed},
    {"dashDot", 1, P::dashed},
    {"dashDotDot", 1, P::dashed},
    {"slantDashDot", 1, P::dashed},
    {"mediumDashed", 2, P::dashed},
    {"mediumDashDot", 2, P::dashed},
    {"mediumDashDotDot", 2, P::dashed},
};

// An unset flag counts as false.
bool isTrue(const std::optional<bool>& flag) {
  return flag.value_or(false);
}

std::optional<ResolvedEdge> resolveEdge(const std::optional<BorderEdge>& edge, const ColorResolver& colours) {
  if (!edge) return std::nullopt;
  const auto style = StyleResolver::edgeStyle(edge->style);
  // An edge whose style name is unknown or "none" becomes no edge, whatever its colour.
  if (!style) return std::nullopt;
  // Edge colours fall back to black. resolve returns the fallback when the colour does not
  // resolve, so the optional holds a value here.
  return ResolvedEdge{style->first, style->second, *colours.resolve(edge->color, RGBAColor::black())};
}

}  // namespace

double StyleResolver::patternIntensity(std::string_view pattern) {
  for (const auto& [name, k] : intensities) {
    if (name == pattern) return k;
  }
  return 0.5;
}

std::optional<std::pair<double, ResolvedEdge::Pattern>> StyleResolver::edgeStyle(std::string_view style) {
  for (const EdgeRow& row : edgeRows) {
    if (row.name == style) return std::pair{row.width, row.pattern};
  }
  return std::nullopt;
}

StyleResolver::StyleResolver(const Workbook& workbook)
    : StyleResolver(*workbook.styles, workbook.themeColors) {}

StyleResolver::StyleResolver(const StyleTable& table, const std::vector<std::string>& themeColors) {
  const ColorResolver colours(themeColors);
  // The first font is the default for any format whose font index is out of range, and it supplies
  // the name, size and colour that other fonts lack. With no fonts at all, the default is Calibri
  // at 11 points.
  const FontStyle first = table.fonts.empty() ? FontStyle{} : table.fonts.front();
  const std::string defaultName = first.name.value_or("Calibri");
  const double defaultSize = first.size.value_or(11);
  const RGBAColor defaultColor = *colours.resolve(first.color, RGBAColor::black());
  const ResolvedFont defaultFont{defaultName,
                                 defaultSize,
                                 isTrue(first.bold),
                                 isTrue(first.italic),
                                 isTrue(first.underline),
                                 isTrue(first.strikethrough),
                                 defaultColor};

  // A table without cell formats still yields one default style. This keeps styles() non-empty for
  // style() and baseFontSize().
  const std::vector<CellFormat> fallbackFormats{CellFormat{}};
  const std::vector<CellFormat>& formats = table.cellFormats.empty() ? fallbackFormats : table.cellFormats;
  styles_.reserve(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const CellFormat& format = formats[i];
    ResolvedStyle style;
    // The format code is looked up by this cell format's own index.
    style.formatCode = table.formatCode(static_cast<std::int64_t>(i));

    // A negative or too large font index falls back instead of failing. A font that lacks a name,
    // a size or a resolvable colour takes the value of the default font.
    if (format.fontID >= 0 && static_cast<std::size_t>(format.fontID) < table.fonts.size()) {
      const FontStyle& f = table.fonts[static_cast<std::size_t>(format.fontID)];
      style.font = ResolvedFont{f.name.value_or(defaultName),
                                f.size.value_or(defaultSize),
                                isTrue(f.bold),
                                isTrue(f.italic),
                                isTrue(f.underline),
                                isTrue(f.strikethrough),
                                *colours.resolve(f.color, defaultColor)};
    } else {
      style.font = defaultFont;
    }

    if (format.fillID >= 0 && static_cast<std::size_t>(format.fillID) < table.fills.size()) {
      const FillStyle& fill = table.fills[static_cast<std::size_t>(format.fillID)];
      // There is no fill when the pattern is missing or "none". Any other pattern uses the
      // foreground colour, or black if it does not resolve.
      if (fill.pattern && *fill.pattern != "none") {
        const RGBAColor c = *colours.resolve(fill.foreground, RGBAColor::black());
        // Blends the colour with white by the intensity. For example, gray125 (k = 0.125) over
        // pure red gives red 1 and green and blue 0.875.
        const double k = patternIntensity(*fill.pattern);
        // A patterned fill is drawn as its foreground blended with white.
        style.fill =
            k == 1 ? c : RGBAColor{c.red * k + (1 - k), c.green * k + (1 - k), c.blue * k + (1 - k), 1};
      }
    }

    // An out-of-range border index leaves all four edges absent.
    if (format.borderID >= 0 && static_cast<std::size_t>(format.borderID) < table.borders.size()) {
      const BorderStyle& border = table.borders[static_cast<std::size_t>(format.borderID)];
      style.left = resolveEdge(border.left, colours);
      style.right = resolveEdge(border.right, colours);
      style.top = resolveEdge(border.top, colours);
      style.bottom = resolveEdge(border.bottom, colours);
    }

    // A missing or unrecognised alignment spelling gives general horizontally and bottom
    // vertically, the same as the ResolvedStyle defaults.
    style.horizontal =
        format.horizontalAlignment
            ? horizontalAlignment(*format.horizontalAlignment).value_or(HorizontalAlignment::general)
            : HorizontalAlignment::general;
    style.vertical = format.verticalAlignment
                         ? verticalAlignment(*format.verticalAlignment).value_or(VerticalAlignment::bottom)
                         : VerticalAlignment::bottom;
    style.wrapText = format.wrapText;
    styles_.push_back(std::move(style));
  }
}

}  // namespace tavlo
