#pragma once
// Writes a StyleTable as a styles part: either appended to the part a package
// already has, keeping every entry it held where it was (cells of untouched
// worksheets refer to them by index), or as a complete new part.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TavloFiles/XLSXWriteError.h"
#include "core/model/StyleTable.h"

namespace tavlo {

// The schema order of the stylesheet's children, which places a new container.
inline constexpr std::array<std::string_view, 11> stylesChildOrder = {
    "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
    "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// What the current table holds beyond the file's.
struct StylesDelta {
  std::vector<std::pair<int, std::string>> numberFormats;  // ascending by id
  std::vector<FontStyle> fonts;
  std::vector<FillStyle> fills;
  std::vector<BorderStyle> borders;
  std::vector<CellFormat> cellFormats;

  bool empty() const {
    return numberFormats.empty() && fonts.empty() && fills.empty() && borders.empty() && cellFormats.empty();
  }
};

// The entries of `current` after the file's; throws existingStylesChanged
// unless `current` begins with every entry of `file`, unchanged.
template <typename T>
std::vector<T> appendedItems(const std::vector<T>& file, const std::vector<T>& current) {
  if (current.size() < file.size()) throw XLSXWriteError::existingStylesChanged();
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (!(current[i] == file[i])) throw XLSXWriteError::existingStylesChanged();
  }
  return std::vector<T>(current.begin() + std::ptrdiff_t(file.size()), current.end());
}

// The additions from the file styles to the current table; throws
// existingStylesChanged when an entry of the file was changed, removed or
// moved, or a custom number format of the file lost or changed its code.
StylesDelta stylesDelta(const StyleTable& fileStyles, const StyleTable& current);

// The existing part with the additions appended; none when nothing was added.
// Throws existingStylesChanged, unreadablePart("styles") when the part or a
// container that must grow does not split, or partTooLarge("styles") when such
// a container holds more elements than a part split whole may hold children.
std::optional<std::vector<std::uint8_t>> updatingStylesPart(std::span<const std::uint8_t> part,
                                                            const StyleTable& fileStyles,
                                                            const StyleTable& styles);

// A complete new styles part.
std::vector<std::uint8_t> stylesPart(const StyleTable& styles);

// Element writers; `prefix` is empty or a namespace prefix with its colon.
std::string colorElement(std::string_view name, const StyleColor& color, std::string_view prefix);
std::string flagElement(std::string_view name, std::optional<bool> flag, std::string_view prefix);
std::string fontElement(const FontStyle& font, std::string_view prefix);
std::string fillElement(const FillStyle& fill, std::string_view prefix);
std::string borderEdgeElement(std::string_view side, const std::optional<BorderEdge>& edge,
                              std::string_view prefix);
std::string borderElement(const BorderStyle& border, std::string_view prefix);
std::string xfElement(const CellFormat& format, std::string_view prefix, bool linkToCellStyle);

}  // namespace tavlo
