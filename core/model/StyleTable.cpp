/*
 * Defines equality, hashing and lookups for a workbook's style table. Colors, fonts, fills, cell
 * formats and whole tables compare field by field, and their std::hash specializations mix the
 * same fields, so values that compare equal hash alike; fills count a missing pattern as "none" in
 * both. A cell's style index leads to a cell format, then to a number format id, then to a format
 * code, with custom codes taking precedence over built-in ones and General as the fallback. Row
 * heights come from a font size scaled by 1.36, snapped to 0.75-point steps and never lower than
 * 12.75.
 */
#include "core/model/StyleTable.h"

#include <cmath>

#include "core/model/BuiltinFormats.h"
#include "core/model/ValueHash.h"

namespace tavlo {

using ValueHash::sameOptionalText;
using ValueHash::sameText;

bool operator==(const StyleColor& a, const StyleColor& b) {
  // The variant indices are compared first, so std::get below always names the alternative b holds
  // and cannot throw. Tint is compared as an exact double.
  if (a.source.index() != b.source.index() || a.tint != b.tint) return false;
  return std::visit(
      [&](const auto& x) {
        using S = std::decay_t<decltype(x)>;
        const auto& y = std::get<S>(b.source);
        if constexpr (std::is_same_v<S, StyleColor::RGB>) {
          return sameText(x.hex, y.hex);
        } else if constexpr (std::is_same_v<S, StyleColor::Automatic>) {
          // Automatic colors carry no data, so any two with equal tint are equal.
          return true;
        } else {
          // The remaining alternatives are compared by their index field alone.
          return x.index == y.index;
        }
      },
      a.source);
}

bool operator==(const FontStyle& a, const FontStyle& b) {
  return sameOptionalText(a.name, b.name) && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline && a.strikethrough == b.strikethrough && a.color == b.color;
}

namespace {

// A fill without a pattern is written with the pattern "none" (a pattern fill
// needs one), so the two are the same fill.
std::optional<std::string> patternOrNone(const std::optional<std::string>& pattern) {
  return pattern ? pattern : std::optional<std::string>("none");
}

}  // namespace

bool operator==(const FillStyle& a, const FillStyle& b) {
  // Both patterns go through patternOrNone, so an absent pattern equals an explicit "none"; the
  // FillStyle hash normalizes the same way so equal fills hash alike.
  return sameOptionalText(patternOrNone(a.pattern), patternOrNone(b.pattern)) &&
         a.foreground == b.foreground && a.background == b.background;
}

bool operator==(const BorderEdge& a, const BorderEdge& b) {
  return sameText(a.style, b.style) && a.color == b.color;
}

bool operator==(const CellFormat& a, const CellFormat& b) {
  return a.numberFormatID == b.numberFormatID && a.fontID == b.fontID && a.fillID == b.fillID &&
         a.borderID == b.borderID && sameOptionalText(a.horizontalAlignment, b.horizontalAlignment) &&
         sameOptionalText(a.verticalAlignment, b.verticalAlignment) && a.wrapText == b.wrapText;
}

bool operator==(const StyleTable& a, const StyleTable& b) {
  if (a.customNumberFormats.size() != b.customNumberFormats.size()) return false;
  // The sizes already match, so advancing y alongside x stays in range. Entries are compared
  // pairwise in iteration order.
  for (auto x = a.customNumberFormats.begin(), y = b.customNumberFormats.begin();
       x != a.customNumberFormats.end(); ++x, ++y) {
    if (x->first != y->first || !sameText(x->second, y->second)) return false;
  }
  return a.cellFormats == b.cellFormats && a.fonts == b.fonts && a.fills == b.fills && a.borders == b.borders;
}

const std::vector<FontStyle>& StyleTable::defaultFonts() {
  // Function-local statics are built once on the first call and then shared by every caller.
  static const std::vector<FontStyle> fonts = {FontStyle{.name = "Calibri", .size = 11.0}};
  return fonts;
}

const std::vector<FillStyle>& StyleTable::defaultFills() {
  // Two fills: "none" at position 0, then "gray125" at position 1.
  static const std::vector<FillStyle> fills = {FillStyle{.pattern = "none"}, FillStyle{.pattern = "gray125"}};
  return fills;
}

const std::vector<BorderStyle>& StyleTable::defaultBorders() {
  static const std::vector<BorderStyle> borders = {BorderStyle{}};
  return borders;
}

int StyleTable::numberFormatID(std::int64_t styleIndex) const {
  // A negative or past-the-end style index falls back to id 0, the General format.
  if (styleIndex < 0 || styleIndex >= static_cast<std::int64_t>(cellFormats.size())) return 0;
  return cellFormats[static_cast<std::size_t>(styleIndex)].numberFormatID;
}

std::string StyleTable::formatCode(std::int64_t styleIndex) const {
  const int id = numberFormatID(styleIndex);
  // A custom code overrides a built-in code with the same id; an id found in neither gives
  // "General".
  if (auto custom = customNumberFormats.find(id); custom != customNumberFormats.end()) return custom->second;
  if (auto builtin = BuiltinFormats::code(id)) return std::string(*builtin);
  return "General";
}

bool StyleTable::isGeneralCode(std::string_view code) {
  constexpr std::string_view general = "general";
  // This is an ASCII case-insensitive match against "general": "GENERAL" and "General" pass, while
  // "General " fails the length check.
  if (code.size() != general.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != general[i]) return false;
  }
  return true;
}

bool StyleTable::showsGeneral(std::int64_t styleIndex) const {
  // Id 0 counts as General even before its code is looked up. Any other id counts only if its
  // custom or built-in code spells general in any case.
  return numberFormatID(styleIndex) == 0 || isGeneralCode(formatCode(styleIndex));
}

namespace {

// 1.36 × size gives the height in points; rows grow in steps of 0.75 points
// (one pixel at 96 dpi) and are never lower than 12.75.
double heightFromScaledSize(double x) {
  // Example: 14.96 / 0.75 = 19.95, which rounds to 20 and gives 15.0. A size 8 font gives 10.88 /
  // 0.75 = 14.51, which rounds to 15 and gives 11.25, and that is raised to 12.75.
  const double height = std::round(x / 0.75) * 0.75;
  // std::max would pass a NaN through; a height that is not finite means none.
  return std::isfinite(height) && height > 12.75 ? height : 12.75;
}

}  // namespace

double StyleTable::rowHeight(double fontSize) {
  // The check runs before scaling, so an infinite or NaN size returns the floor directly.
  if (!std::isfinite(fontSize)) return 12.75;
  return heightFromScaledSize(fontSize * 1.36);
}

double StyleTable::defaultRowHeight() const {
  // 14.96 is 11 × 1.36, the value a first font of size 11 yields. A table with no fonts, or whose
  // first font has no finite size, therefore gets 15.0.
  double x = 14.96;
  if (!fonts.empty() && fonts.front().size && std::isfinite(*fonts.front().size)) {
    x = *fonts.front().size * 1.36;
  }
  return heightFromScaledSize(x);
}

}  // namespace tavlo

using namespace tavlo::ValueHash;

std::size_t std::hash<tavlo::StyleColor>::operator()(const tavlo::StyleColor& color) const {
  // Seeding with the alternative index keeps the kind of color in the hash even when two payloads
  // hash alike.
  std::size_t seed = color.source.index();
  std::visit(
      [&](const auto& x) {
        using S = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<S, tavlo::StyleColor::RGB>) {
          addText(seed, x.hex);
        } else if constexpr (!std::is_same_v<S, tavlo::StyleColor::Automatic>) {
          add(seed, x.index);
        }
      },
      color.source);
  addDouble(seed, color.tint);
  return seed;
}

namespace {

void addColor(std::size_t& seed, const std::optional<tavlo::StyleColor>& color) {
  // The presence flag is mixed in first, so an absent color still contributes to the seed.
  tavlo::hashCombine(seed, color.has_value());
  if (color) tavlo::hashCombine(seed, std::hash<tavlo::StyleColor>{}(*color));
}

void addEdge(std::size_t& seed, const std::optional<tavlo::BorderEdge>& edge) {
  // The presence flag is mixed in first, so an absent edge still contributes to the seed.
  tavlo::hashCombine(seed, edge.has_value());
  if (edge) {
    addText(seed, edge->style);
    addColor(seed, edge->color);
  }
}

}  // namespace

std::size_t std::hash<tavlo::FontStyle>::operator()(const tavlo::FontStyle& font) const {
  std::size_t seed = 0;
  addOptionalText(seed, font.name);
  addDouble(seed, font.size);
  add(seed, font.bold);
  add(seed, font.italic);
  add(seed, font.underline);
  add(seed, font.strikethrough);
  addColor(seed, font.color);
  return seed;
}

std::size_t std::hash<tavlo::FillStyle>::operator()(const tavlo::FillStyle& fill) const {
  std::size_t seed = 0;
  // Uses the same normalization as equality, so an absent pattern and "none" hash alike.
  addOptionalText(seed, tavlo::patternOrNone(fill.pattern));
  addColor(seed, fill.foreground);
  addColor(seed, fill.background);
  return seed;
}

std::size_t std::hash<tavlo::BorderStyle>::operator()(const tavlo::BorderStyle& border) const {
  std::size_t seed = 0;
  // Edges are mixed in the fixed order left, right, top, bottom, so the hash depends on which side
  // each edge is on.
  addEdge(seed, border.left);
  addEdge(seed, border.right);
  addEdge(seed, border.top);
  addEdge(seed, border.bottom);
  return seed;
}

std::size_t std::hash<tavlo::CellFormat>::operator()(const tavlo::CellFormat& format) const {
  std::size_t seed = 0;
  add(seed, format.numberFormatID);
  add(seed, format.fontID);
  add(seed, format.fillID);
  add(seed, format.borderID);
  addOptionalText(seed, format.horizontalAlignment);
  addOptionalText(seed, format.verticalAlignment);
  add(seed, format.wrapText);
  return seed;
}

std::size_t std::hash<tavlo::StyleTable>::operator()(const tavlo::StyleTable& table) const {
  std::size_t seed = 0;
  for (const auto& [id, code] : table.customNumberFormats) {
    add(seed, id);
    addText(seed, code);
  }
  // Each sequence's length is mixed in after its elements, so where one list ends and the next
  // begins is part of the hash.
  tavlo::hashCombine(seed, table.customNumberFormats.size());
  for (const auto& format : table.cellFormats)
    tavlo::hashCombine(seed, std::hash<tavlo::CellFormat>{}(format));
  tavlo::hashCombine(seed, table.cellFormats.size());
  for (const auto& font : table.fonts) tavlo::hashCombine(seed, std::hash<tavlo::FontStyle>{}(font));
  tavlo::hashCombine(seed, table.fonts.size());
  for (const auto& fill : table.fills) tavlo::hashCombine(seed, std::hash<tavlo::FillStyle>{}(fill));
  tavlo::hashCombine(seed, table.fills.size());
  for (const auto& border : table.borders) tavlo::hashCombine(seed, std::hash<tavlo::BorderStyle>{}(border));
  tavlo::hashCombine(seed, table.borders.size());
  return seed;
}
