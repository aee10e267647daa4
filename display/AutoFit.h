#pragma once
// Column widths and row heights that fit the display text of a sheet's
// cells. Measuring is the caller's (pixels at zoom 1, see TextMeasurer);
// results come back in the workbook's units: widths in characters, heights
// in points.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/model/DateSystem.h"
#include "core/model/Sheet.h"
#include "display/StyleResolver.h"
#include "display/TextMeasurer.h"

namespace tavlo::AutoFit {

// Inset of text from each side of its cell, pixels at zoom 1.
inline constexpr double padding = 2;

// Column → widest display-text line among the given rows (ascending, each
// once) and, when given, only the given columns (ascending). Cells inside a
// merge spanning several columns do not count.
std::map<std::int64_t, double> measureColumns(const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                              const std::optional<std::vector<std::int64_t>>& columns,
                                              const StyleResolver& styles, DateSystem dateSystem,
                                              const StyleMeasure& measure);

// One-column formats for the columns that need more than the default width,
// measured over the first `sampleRows` rows that hold cells.
std::vector<ColumnFormat> columns(const Sheet& sheet, const StyleResolver& styles, DateSystem dateSystem,
                                  double digitWidth, const StyleMeasure& measure, std::int64_t sampleRows);

// The width (characters, at most 255) that fits every cell of the column;
// none when no cell of it has text.
std::optional<double> width(std::int64_t column, const Sheet& sheet, const StyleResolver& styles,
                            DateSystem dateSystem, double digitWidth, const StyleMeasure& measure);

// The height (points, at most 409) that fits every cell of the row; none when
// nothing is to fit or the fit is the default height.
std::optional<double> height(std::int64_t row, const Sheet& sheet, const StyleResolver& styles,
                             DateSystem dateSystem, double defaultHeight,
                             const std::function<double(std::int64_t)>& columnWidth,
                             const StyleLineCount& lineCount);

}  // namespace tavlo::AutoFit
