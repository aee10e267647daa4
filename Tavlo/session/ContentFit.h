#pragma once
// Column widths and row heights fitted to the content of a span of lines of
// one sheet of a session's workbook, measured with the caller's text measurer.
// Nothing is changed: the results go to applyFittedSizes (SheetSession.h) or
// into an edit of the caller's own. The span is cut at the end of the sheet's
// used range before anything is measured, so fitting whole rows or columns
// costs the used lines only.

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/SheetAxis.h"
#include "display/TextMeasurer.h"

namespace tavlo {

class SheetSession;

namespace ContentFit {

// The lines of the span to fit, ascending: the span's end is cut to the last
// line of the sheet's used range (never before its start; an empty sheet is
// not cut), hidden lines are left out. `sheet` must be a valid index.
std::vector<int> fitLines(LineSpan span, SheetAxis axis, const SheetSession& session, std::size_t sheet);

// Each fitted column's width in characters of the default font; none when the
// column has nothing to fit (applying it restores the default width).
std::map<int, std::optional<double>> fitColumnWidths(LineSpan span, std::size_t sheet,
                                                     const SheetSession& session, const TextMeasurer& fonts);
// Each fitted row's height in points; none when the row has nothing to fit.
std::map<int, std::optional<double>> fitRowHeights(LineSpan span, std::size_t sheet,
                                                   const SheetSession& session, const TextMeasurer& fonts);

// The lines (at least 1) a text takes wrapped at `width` pixels in the font
// at its size × 4/3.
int lineCount(std::string_view text, const ResolvedFont& font, double width, const TextMeasurer& fonts);

}  // namespace ContentFit

}  // namespace tavlo
