/*
 * Converts alignment enums to and from their xlsx spellings by position in two name tables. Also
 * hashes ResolvedFont, ResolvedEdge and ResolvedStyle field by field, so that values that compare
 * equal hash alike. The style hash folds in, in order, the font hash, the fill, the four edges,
 * one packed alignment number and the format code.
 */
#include "display/ResolvedStyle.h"

#include <array>
#include <functional>

#include "platform/Hash.h"

namespace tavlo {
namespace {

// The names are in enum order, so an enum value is its index here. Reordering either the table or
// the enum breaks both directions of the conversion.
constexpr std::array<std::string_view, 8> horizontalNames{
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
constexpr std::array<std::string_view, 5> verticalNames{"top", "center", "bottom", "justify", "distributed"};

// Linear scan. The index of the first exact match is cast to the enum, and an unmatched text gives
// none.
template <class E, std::size_t N>
std::optional<E> byName(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// An absent colour or edge mixes in a fixed constant, so absence still changes the seed.
void combine(std::size_t& seed, const std::optional<tavlo::RGBAColor>& color) {
  hashCombine(seed, color ? std::hash<RGBAColor>{}(*color) : 0x5bd1e995u);
}

void combine(std::size_t& seed, const std::optional<tavlo::ResolvedEdge>& edge) {
  hashCombine(seed, edge ? std::hash<ResolvedEdge>{}(*edge) : 0x27d4eb2fu);
}

}  // namespace

std::optional<HorizontalAlignment> horizontalAlignment(std::string_view rawValue) {
  return byName<HorizontalAlignment>(horizontalNames, rawValue);
}
std::optional<VerticalAlignment> verticalAlignment(std::string_view rawValue) {
  return byName<VerticalAlignment>(verticalNames, rawValue);
}
std::string_view rawValue(HorizontalAlignment alignment) {
  return horizontalNames[static_cast<std::size_t>(alignment)];
}
std::string_view rawValue(VerticalAlignment alignment) {
  return verticalNames[static_cast<std::size_t>(alignment)];
}

}  // namespace tavlo

std::size_t std::hash<tavlo::ResolvedFont>::operator()(const tavlo::ResolvedFont& font) const noexcept {
  std::size_t seed = std::hash<std::string>{}(font.name);
  // Zero is normalised as in the colour hash, because +0.0 and -0.0 compare equal.
  tavlo::hashCombine(seed, std::hash<double>{}(font.size == 0 ? 0.0 : font.size));
  // The four flags pack into the bits 1, 2, 4 and 8 of one number.
  tavlo::hashCombine(seed, (font.bold ? 1u : 0u) | (font.italic ? 2u : 0u) | (font.underline ? 4u : 0u) |
                               (font.strikethrough ? 8u : 0u));
  tavlo::hashCombine(seed, std::hash<tavlo::RGBAColor>{}(font.color));
  return seed;
}

std::size_t std::hash<tavlo::ResolvedEdge>::operator()(const tavlo::ResolvedEdge& edge) const noexcept {
  std::size_t seed = std::hash<double>{}(edge.width == 0 ? 0.0 : edge.width);
  tavlo::hashCombine(seed, static_cast<std::uint64_t>(edge.pattern));
  tavlo::hashCombine(seed, std::hash<tavlo::RGBAColor>{}(edge.color));
  return seed;
}

std::size_t std::hash<tavlo::ResolvedStyle>::operator()(const tavlo::ResolvedStyle& style) const noexcept {
  std::size_t seed = std::hash<tavlo::ResolvedFont>{}(style.font);
  tavlo::combine(seed, style.fill);
  // The edges are combined in the order left, right, top, bottom.
  for (const auto* edge : {&style.left, &style.right, &style.top, &style.bottom}) tavlo::combine(seed, *edge);
  // Vertical times 2 plus wrap stays within 0...9, below 16, so every combination packs to a
  // distinct number. For example, center (2), bottom (2) with wrap gives 32 + 4 + 1 = 37.
  tavlo::hashCombine(seed, static_cast<std::uint64_t>(style.horizontal) * 16 +
                               static_cast<std::uint64_t>(style.vertical) * 2 + (style.wrapText ? 1 : 0));
  tavlo::hashCombine(seed, std::hash<std::string>{}(style.formatCode));
  return seed;
}
