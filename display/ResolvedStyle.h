#pragma once
// A cell format with every attribute settled for drawing: a concrete font, a
// fill colour or none, four border edges or none, alignments and the format
// code. Made by StyleResolver.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/RGBAColor.h"

namespace tavlo {

struct ResolvedFont {
  std::string name;  // the family as the file names it; FontMapping finds an installed one
  double size = 11;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
  RGBAColor color = RGBAColor::black();

  friend bool operator==(const ResolvedFont&, const ResolvedFont&) = default;
};

struct ResolvedEdge {
  enum class Pattern : std::uint8_t { solid, dashed, dotted, doubled };
  double width = 1;  // pixels at zoom 1: 0.5, 1, 2 or 3
  Pattern pattern = Pattern::solid;
  RGBAColor color = RGBAColor::black();

  friend bool operator==(const ResolvedEdge&, const ResolvedEdge&) = default;
};

enum class HorizontalAlignment : std::uint8_t {
  general,
  left,
  center,
  right,
  fill,
  justify,
  centerContinuous,
  distributed
};
enum class VerticalAlignment : std::uint8_t { top, center, bottom, justify, distributed };

// Exact, case-sensitive matches of the xlsx spellings.
std::optional<HorizontalAlignment> horizontalAlignment(std::string_view rawValue);
std::optional<VerticalAlignment> verticalAlignment(std::string_view rawValue);
std::string_view rawValue(HorizontalAlignment alignment);
std::string_view rawValue(VerticalAlignment alignment);

struct ResolvedStyle {
  ResolvedFont font;
  std::optional<RGBAColor> fill;
  std::optional<ResolvedEdge> left;
  std::optional<ResolvedEdge> right;
  std::optional<ResolvedEdge> top;
  std::optional<ResolvedEdge> bottom;
  HorizontalAlignment horizontal = HorizontalAlignment::general;
  VerticalAlignment vertical = VerticalAlignment::bottom;
  bool wrapText = false;
  std::string formatCode = "General";

  friend bool operator==(const ResolvedStyle&, const ResolvedStyle&) = default;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::ResolvedFont> {
  std::size_t operator()(const tavlo::ResolvedFont& font) const noexcept;
};
template <>
struct std::hash<tavlo::ResolvedEdge> {
  std::size_t operator()(const tavlo::ResolvedEdge& edge) const noexcept;
};
template <>
struct std::hash<tavlo::ResolvedStyle> {
  std::size_t operator()(const tavlo::ResolvedStyle& style) const noexcept;
};
