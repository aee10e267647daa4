#pragma once
// Reads a workbook's styles part into the five tables of a StyleTable: custom
// number formats, the cell formats of "cellXfs", fonts, pattern fills and
// four-sided borders. Everything else of the stylesheet is left to the file,
// which the writer only ever appends to.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XMLScanHandler.h"
#include "core/model/StyleTable.h"

namespace tavlo {

class StylesPart : public XMLScanHandler {
 public:
  struct Edge {
    std::string side;
    std::optional<std::string> style;
    std::optional<StyleColor> color;
  };

  std::map<int, std::string> numberFormats;  // custom codes by format id
  std::vector<CellFormat> cellFormats;       // "xf" children of "cellXfs", in order
  std::vector<FontStyle> fonts;
  std::vector<FillStyle> fills;
  std::vector<BorderStyle> borders;
  std::vector<std::string> path;  // local names of the open elements, outermost first
  std::optional<FontStyle> font;
  std::optional<FillStyle> fill;
  std::optional<BorderStyle> border;
  std::optional<Edge> edge;
  std::optional<CellFormat> cellFormat;

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;

  // The five tables exactly as the part held them (the file styles).
  StyleTable fileStyles() const;
};

// The colour a colour element's attributes state, or none: rgb first, then a
// theme slot, then a palette index, then automatic (whose tint is dropped).
std::optional<StyleColor> styleColor(const XMLAttributes& attributes);

// The workbook's table from the file styles: every empty list filled with its
// default (one all-zero cell format, the default font, fills and border).
StyleTable stylesWithDefaults(StyleTable fileStyles);

}  // namespace tavlo
