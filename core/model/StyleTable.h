#pragma once
// The workbook's record of cell formatting, in the terms of an .xlsx styles
// part: cell formats (what a cell's style index points to) and the fonts,
// fills, borders and custom number-format codes they point to in turn. It
// resolves nothing for drawing; it answers which number format a style has and
// which row height follows from a font size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavlo {

// A colour as a styles part states it: rgb text, a theme slot, a legacy palette
// index or the system colour, lightened (positive tint) or darkened (negative).
struct StyleColor {
  struct RGB {
    std::string hex;  // "RRGGBB" or "AARRGGBB", as read or given
  };
  struct Theme {
    int index = 0;
  };
  struct Indexed {
    int index = 0;
  };
  struct Automatic {};
  using Source = std::variant<RGB, Theme, Indexed, Automatic>;

  StyleColor() : source(Automatic{}) {}
  StyleColor(Source source, double tint = 0) : source(std::move(source)), tint(tint) {}
  static StyleColor rgb(std::string hex, double tint = 0) { return {RGB{std::move(hex)}, tint}; }

  Source source;
  double tint = 0;

  friend bool operator==(const StyleColor& a, const StyleColor& b);
};

struct FontStyle {
  std::optional<std::string> name = std::nullopt;
  std::optional<double> size = std::nullopt;  // points
  std::optional<bool> bold = std::nullopt;
  std::optional<bool> italic = std::nullopt;
  std::optional<bool> underline = std::nullopt;
  std::optional<bool> strikethrough = std::nullopt;
  std::optional<StyleColor> color = std::nullopt;

  friend bool operator==(const FontStyle& a, const FontStyle& b);
};

struct FillStyle {
  std::optional<std::string> pattern = std::nullopt;  // "none", "solid", "gray125", ...
  std::optional<StyleColor> foreground = std::nullopt;
  std::optional<StyleColor> background = std::nullopt;

  friend bool operator==(const FillStyle& a, const FillStyle& b);
};

struct BorderEdge {
  std::string style;  // "thin", "medium", "dashed", ...
  std::optional<StyleColor> color = std::nullopt;

  friend bool operator==(const BorderEdge& a, const BorderEdge& b);
};

struct BorderStyle {
  std::optional<BorderEdge> left = std::nullopt;
  std::optional<BorderEdge> right = std::nullopt;
  std::optional<BorderEdge> top = std::nullopt;
  std::optional<BorderEdge> bottom = std::nullopt;

  friend bool operator==(const BorderStyle&, const BorderStyle&) = default;
};

struct CellFormat {
  int numberFormatID = 0;  // built-in id or a key of customNumberFormats
  int fontID = 0;
  int fillID = 0;
  int borderID = 0;
  std::optional<std::string> horizontalAlignment = std::nullopt;  // absent: general
  std::optional<std::string> verticalAlignment = std::nullopt;    // absent: bottom
  bool wrapText = false;

  friend bool operator==(const CellFormat& a, const CellFormat& b);
};

// Indexes are not checked against the lists: a file's indexes are kept as read,
// and every lookup treats one that points nowhere as the default.
struct StyleTable {
  std::map<int, std::string> customNumberFormats;
  std::vector<CellFormat> cellFormats;
  std::vector<FontStyle> fonts;
  std::vector<FillStyle> fills;
  std::vector<BorderStyle> borders;

  // Calibri 11.
  static const std::vector<FontStyle>& defaultFonts();
  // "none", then "gray125".
  static const std::vector<FillStyle>& defaultFills();
  // One border without edges.
  static const std::vector<BorderStyle>& defaultBorders();

  // The number-format id of a style; 0 for an index outside the cell formats.
  int numberFormatID(std::int64_t styleIndex) const;
  // The code a cell of this style is shown with: custom first, then built in,
  // else "General".
  std::string formatCode(std::int64_t styleIndex) const;
  // Whether a number-format code is General, in any letter case: other
  // programs keep General as a custom code too (LibreOffice's id 164).
  static bool isGeneralCode(std::string_view code);
  // Whether a cell of this style shows numbers in General: no cell format,
  // id 0, or a code that is General.
  bool showsGeneral(std::int64_t styleIndex) const;
  // The row height (points) that follows from the first font.
  double defaultRowHeight() const;
  // The row height (points) for a font size: 1.36 × size in steps of 0.75,
  // at least 12.75. A size that is not finite counts as no size: 12.75.
  static double rowHeight(double fontSize);

  friend bool operator==(const StyleTable& a, const StyleTable& b);
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::StyleColor> {
  std::size_t operator()(const tavlo::StyleColor& color) const;
};
template <>
struct std::hash<tavlo::FontStyle> {
  std::size_t operator()(const tavlo::FontStyle& font) const;
};
template <>
struct std::hash<tavlo::FillStyle> {
  std::size_t operator()(const tavlo::FillStyle& fill) const;
};
template <>
struct std::hash<tavlo::BorderStyle> {
  std::size_t operator()(const tavlo::BorderStyle& border) const;
};
template <>
struct std::hash<tavlo::CellFormat> {
  std::size_t operator()(const tavlo::CellFormat& format) const;
};
template <>
struct std::hash<tavlo::StyleTable> {
  std::size_t operator()(const tavlo::StyleTable& table) const;
};
