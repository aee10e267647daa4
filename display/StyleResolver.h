#pragma once
// The workbook's style table resolved once into one ResolvedStyle per cell
// format, at the same index, so that drawing a cell is an array lookup.
// Immutable: rebuilt whole when the style table or the theme colours change.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Workbook.h"
#include "display/ColorResolver.h"
#include "display/ResolvedStyle.h"

namespace tavlo {

class StyleResolver {
 public:
  explicit StyleResolver(const Workbook& workbook);
  StyleResolver(const StyleTable& table, const std::vector<std::string>& themeColors);

  // styles()[index], or styles()[0] for an index outside the list; callers
  // pass a cell's style index unchecked.
  const ResolvedStyle& style(std::int64_t index) const {
    return index >= 0 && static_cast<std::uint64_t>(index) < styles_.size()
               ? styles_[static_cast<std::size_t>(index)]
               : styles_[0];
  }
  // Never empty.
  const std::vector<ResolvedStyle>& styles() const { return styles_; }
  // The size (points) of the default cell style's font.
  double baseFontSize() const { return styles_[0].font.size; }

  // The share of the foreground colour in a patterned fill; 0.5 for a pattern
  // not named here.
  static double patternIntensity(std::string_view pattern);
  // Width (pixels at zoom 1) and pattern of a border style name; none for
  // "none" and unknown names.
  static std::optional<std::pair<double, ResolvedEdge::Pattern>> edgeStyle(std::string_view style);

  friend bool operator==(const StyleResolver&, const StyleResolver&) = default;

 private:
  std::vector<ResolvedStyle> styles_;
};

}  // namespace tavlo
