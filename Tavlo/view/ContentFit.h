#pragma once
// Fitted column widths and row heights for a span of lines of one sheet of a
// session's workbook, measured with the given text measurer, without changing
// anything. The grid applies them as one edit (applyFittedSizes); the AI's
// edit_rows_columns tool calls the two fitting functions itself.

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "display/TextMeasurer.h"

namespace tavlo::ContentFit {

// Line → fitted size (characters for columns, points for rows); none: nothing
// to fit there, applying gives the line its default size back.
using FitResult = std::map<int, std::optional<double>>;

// The lines of first...last that are not hidden, ascending, with last cut to
// the end of the used range (never below first) when the sheet has one.
std::vector<int> fitLines(int first, int last, SheetAxis axis, const Sheet& sheet);

// `sheet` must be an index of the session's workbook.
FitResult fitColumnWidths(LineSpan lines, std::size_t sheet, const SheetSession& session,
                          const TextMeasurer& fonts);
FitResult fitRowHeights(LineSpan lines, std::size_t sheet, const SheetSession& session,
                        const TextMeasurer& fonts);

// Lines (at least 1) the text takes wrapped at `width` pixels in the font at
// its size × 4/3.
int lineCount(std::string_view text, const ResolvedFont& font, double width, const TextMeasurer& fonts);

}  // namespace tavlo::ContentFit
