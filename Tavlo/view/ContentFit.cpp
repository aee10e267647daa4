/*
 * Computes fitted column widths and row heights for a span of lines without changing the sheet.
 * Both fitting functions take their lines from fitLines, which skips hidden lines and stops at the
 * end of the used range, and hand each line to AutoFit, which is given the default style's digit
 * width. Rows also need each column's width, which comes from a SheetGeometry, and a wrapped line
 * count built on lineCount.
 */
#include "Tavlo/view/ContentFit.h"

#include <algorithm>

#include "display/AutoFit.h"
#include "display/SheetGeometry.h"

namespace tavlo::ContentFit {

std::vector<int> fitLines(int first, int last, SheetAxis axis, const Sheet& sheet) {
  if (const auto used = sheet.cells.usedRange()) {
    const int usedLast = axis == SheetAxis::rows ? used->end().row : used->end().column;
    // For example, first 2, last 50 and a used range ending at row 9 give last 9; a used range
    // ending at row 0 leaves last at 2 because of the max with first.
    last = std::max(first, std::min(last, usedLast));
  }
  std::vector<int> lines;
  for (int line = first; line <= last; ++line) {
    // A sheet without a used range keeps last as given, so every non-hidden line up to it is
    // listed.
    if (!sheet.isHidden(axis, line)) lines.push_back(line);
  }
  return lines;
}

namespace {
double defaultDigitWidth(const SheetSession& session, const TextMeasurer& fonts) {
  return digitWidth(fonts, session.styles().style(0).font);
}
}  // namespace

FitResult fitColumnWidths(LineSpan lines, std::size_t sheetIndex, const SheetSession& session,
                          const TextMeasurer& fonts) {
  const Workbook& workbook = session.workbook();
  const Sheet& sheet = workbook.sheet(sheetIndex);
  const double digits = defaultDigitWidth(session, fonts);
  const StyleMeasure measure = measureAt(fonts, 1);
  FitResult result;
  for (const int column : fitLines(lines.lower, lines.upper, SheetAxis::columns, sheet)) {
    result[column] = AutoFit::width(column, sheet, session.styles(), workbook.dateSystem, digits, measure);
  }
  return result;
}

FitResult fitRowHeights(LineSpan lines, std::size_t sheetIndex, const SheetSession& session,
                        const TextMeasurer& fonts) {
  const Workbook& workbook = session.workbook();
  const Sheet& sheet = workbook.sheet(sheetIndex);
  const double baseFontSize = session.styles().baseFontSize();
  const SheetGeometry geometry(sheet, baseFontSize, defaultDigitWidth(session, fonts), 1, 100, 26);
  // The sheet's own default row height is used when it has one, else a height derived from the
  // base font size.
  const double defaultHeight = sheet.defaultRowHeight.value_or(StyleTable::rowHeight(baseFontSize));
  // Both lambdas capture locals by reference, so they are valid only during this call.
  const auto columnWidth = [&geometry](std::int64_t column) { return geometry.columnWidth(column); };
  const StyleLineCount count = [&fonts](std::string_view text, const ResolvedStyle& style, double width) {
    return lineCount(text, style.font, width, fonts);
  };
  FitResult result;
  for (const int row : fitLines(lines.lower, lines.upper, SheetAxis::rows, sheet)) {
    result[row] =
        AutoFit::height(row, sheet, session.styles(), workbook.dateSystem, defaultHeight, columnWidth, count);
  }
  return result;
}

int lineCount(std::string_view text, const ResolvedFont& font, double width, const TextMeasurer& fonts) {
  // Empty text still counts as one line.
  if (text.empty()) return 1;
  // The font size in points is turned into pixels, and max keeps the result at 1 or more even when
  // the measurer returns 0.
  return std::max(1, fonts.lineCount(text, font, font.size * SheetGeometry::pixelsPerPoint, width));
}

}  // namespace tavlo::ContentFit
