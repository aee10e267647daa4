/*
 * Reads the styles XML as a stream of start and end events, keeping the path of open local names
 * so that each element is recognised by its parent. A font, fill, border or cellXfs xf is opened
 * as a pending value on its start, filled in by its children, and appended to its table when it
 * ends; an edge of a border is pending the same way until its side closes. fileStyles copies the
 * five tables out, and stylesWithDefaults gives any empty table its default.
 */
#include "TavloFiles/StylesPart.h"

#include <limits>

#include "TavloFiles/PartValues.h"

namespace tavlo {

namespace {

// Ids are held as int: a larger value is pinned to the int range, where it
// still points nowhere, instead of wrapping round to an index that exists.
std::optional<int> integer(std::optional<std::string_view> value) {
  // Values beyond int are clamped; for example, 3000000000 becomes 2147483647.
  const std::optional<std::int64_t> number = PartValues::integer(value);
  if (!number) return std::nullopt;
  constexpr std::int64_t low = std::numeric_limits<int>::min();
  constexpr std::int64_t high = std::numeric_limits<int>::max();
  return static_cast<int>(*number < low ? low : *number > high ? high : *number);
}

int integerOrZero(std::optional<std::string_view> value) {
  // A missing or unreadable id becomes 0.
  return integer(value).value_or(0);
}

bool flag(std::string_view value) {
  return PartValues::truth(value);
}

// Not-a-number and infinities count as absent, so no non-finite size or tint
// enters the model.
std::optional<double> finiteNumber(std::optional<std::string_view> value) {
  return PartValues::decimal(value);
}

std::optional<std::string> text(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

// "start" and "end" are later stored as left and right.
bool isEdgeSide(std::string_view name) {
  return name == "left" || name == "right" || name == "top" || name == "bottom" || name == "start" ||
         name == "end";
}

void startFontChild(FontStyle& font, std::string_view name, const XMLAttributes& attributes) {
  const std::optional<std::string_view> val = attributes["val"];
  if (name == "name") {
    font.name = text(val);
  } else if (name == "sz") {
    font.size = finiteNumber(val);
  } else if (name == "b") {
    // A bare element such as <b/> sets the flag; with a val attribute the flag follows its truth
    // value.
    font.bold = !val || flag(*val);
  } else if (name == "i") {
    font.italic = !val || flag(*val);
  } else if (name == "strike") {
    font.strikethrough = !val || flag(*val);
  } else if (name == "u") {
    // Any value other than "none", such as "double", counts as underlined.
    font.underline = !val || *val != "none";
  } else if (name == "color") {
    font.color = styleColor(attributes);
  }
}

}  // namespace

std::optional<StyleColor> styleColor(const XMLAttributes& attributes) {
  // A missing tint is 0.
  const double tint = finiteNumber(attributes["tint"]).value_or(0);
  // Attributes are checked in order, so an element carrying both rgb and theme yields the rgb
  // colour.
  if (const auto rgb = attributes["rgb"]) return StyleColor::rgb(std::string(*rgb), tint);
  if (const auto theme = integer(attributes["theme"])) return StyleColor(StyleColor::Theme{*theme}, tint);
  if (const auto indexed = integer(attributes["indexed"]))
    return StyleColor(StyleColor::Indexed{*indexed}, tint);
  if (const auto automatic = attributes["auto"]; automatic && flag(*automatic)) {
    return StyleColor(StyleColor::Automatic{}, 0);
  }
  return std::nullopt;
}

void StylesPart::start(std::string_view name, const XMLAttributes& attributes) {
  // The parent is taken before the new name is pushed; for the root element it is empty.
  const std::string parent = path.empty() ? std::string() : path.back();
  path.emplace_back(name);

  if (parent == "numFmts" && name == "numFmt") {
    const std::optional<int> id = integer(attributes["numFmtId"]);
    const std::optional<std::string_view> code = attributes["formatCode"];
    // Both the id and the code are required. A later numFmt with the same id replaces the earlier
    // one.
    if (id && code) numberFormats.insert_or_assign(*id, std::string(*code));
  } else if (parent == "cellXfs" && name == "xf") {
    // Only an xf directly under cellXfs opens a format, so the xf elements of other containers are
    // not read. A missing id becomes 0.
    cellFormat = CellFormat{.numberFormatID = integerOrZero(attributes["numFmtId"]),
                            .fontID = integerOrZero(attributes["fontId"]),
                            .fillID = integerOrZero(attributes["fillId"]),
                            .borderID = integerOrZero(attributes["borderId"])};
  } else if (parent == "xf" && name == "alignment") {
    // Alignment inside an xf of another container finds no open format and is ignored.
    if (cellFormat) {
      cellFormat->horizontalAlignment = text(attributes["horizontal"]);
      cellFormat->verticalAlignment = text(attributes["vertical"]);
      const std::optional<std::string_view> wrap = attributes["wrapText"];
      cellFormat->wrapText = wrap && flag(*wrap);
    }
  } else if (parent == "fonts" && name == "font") {
    font = FontStyle{};
  } else if (parent == "font") {
    if (font) startFontChild(*font, name, attributes);
  } else if (parent == "fills" && name == "fill") {
    fill = FillStyle{};
  } else if (parent == "fill" && name == "patternFill") {
    if (fill) fill->pattern = text(attributes["patternType"]);
  } else if (parent == "patternFill" && name == "fgColor") {
    if (fill) fill->foreground = styleColor(attributes);
  } else if (parent == "patternFill" && name == "bgColor") {
    if (fill) fill->background = styleColor(attributes);
  } else if (parent == "borders" && name == "border") {
    border = BorderStyle{};
  } else if (parent == "border" && isEdgeSide(name)) {
    // An edge is noted only inside an open border. A missing style is kept as none.
    if (border) edge = Edge{std::string(name), text(attributes["style"]), std::nullopt};
  } else if (name == "color") {
    // The font branch above claims a font's colour element, so only a colour directly inside the
    // open edge reaches the edge.
    if (edge && parent == edge->side) edge->color = styleColor(attributes);
  }
}

void StylesPart::end(std::string_view name, std::string_view) {
  // The pop happens first, so parent is the element enclosing the one that is ending.
  if (!path.empty()) path.pop_back();
  const std::string_view parent = path.empty() ? std::string_view() : std::string_view(path.back());

  if (parent == "cellXfs" && name == "xf") {
    if (cellFormat) cellFormats.push_back(std::move(*cellFormat));
    cellFormat.reset();
  } else if (parent == "fonts" && name == "font") {
    if (font) fonts.push_back(std::move(*font));
    font.reset();
  } else if (parent == "fills" && name == "fill") {
    if (fill) fills.push_back(std::move(*fill));
    fill.reset();
  } else if (parent == "borders" && name == "border") {
    if (border) borders.push_back(std::move(*border));
    border.reset();
  } else if (parent == "border" && edge && name == edge->side) {
    // An edge with no style, or with style "none", leaves that side of the border empty.
    if (edge->style && *edge->style != "none" && border) {
      BorderEdge value{*edge->style, edge->color};
      const std::string& side = edge->side;
      if (side == "left" || side == "start") {
        border->left = std::move(value);
      } else if (side == "right" || side == "end") {
        border->right = std::move(value);
      } else if (side == "top") {
        border->top = std::move(value);
      } else {
        // Only "bottom" reaches this branch, since every other side name is handled above.
        border->bottom = std::move(value);
      }
    }
    edge.reset();
  }
}

StyleTable StylesPart::fileStyles() const {
  StyleTable table;
  table.customNumberFormats = numberFormats;
  table.cellFormats = cellFormats;
  table.fonts = fonts;
  table.fills = fills;
  table.borders = borders;
  return table;
}

StyleTable stylesWithDefaults(StyleTable fileStyles) {
  // For example, a part without cellXfs entries gets one default cell format, so format index 0
  // always exists.
  if (fileStyles.cellFormats.empty()) fileStyles.cellFormats.push_back(CellFormat{});
  if (fileStyles.fonts.empty()) fileStyles.fonts = StyleTable::defaultFonts();
  if (fileStyles.fills.empty()) fileStyles.fills = StyleTable::defaultFills();
  if (fileStyles.borders.empty()) fileStyles.borders = StyleTable::defaultBorders();
  return fileStyles;
}

}  // namespace tavlo
