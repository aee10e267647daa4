/*
 * Picks which lines of a span to fit, then measures each one with AutoFit at zoom 1. fitLines
 * hands both fitting functions the visible lines up to the end of the used range. Widths are
 * measured against the default style's digit width. Heights are measured against column widths
 * from a SheetGeometry built at zoom 1, because how a row's text wraps depends on how wide its
 * columns are.
 */
#include "Tavlo/session/ContentFit.h"

#include <algorithm>

#include "Tavlo/session/SheetSession.h"
#include "display/AutoFit.h"
#include "display/SheetGeometry.h"

namespace tavlo::ContentFit {

namespace {

// What the grid shows at zoom 1 at least: the geometry's columns reach this far.
constexpr std::int64_t minimumRows = 100;
constexpr std::int64_t minimumColumns = 26;

}  // namespace

std::vector<int> fitLines(LineSpan span, SheetAxis axis, const SheetSession& session, std::size_t sheet) {
  const Sheet& target = session.workbook().sheet(sheet);
  int last = span.upper;
  if (std::optional<CellRange> used = target.cells.usedRange()) {
    const int usedLast = axis == SheetAxis::rows ? used->end().row : used->end().column;
    last = std::max(std::min(last, usedLast), span.lower);
  }
  std::vector<int> lines;
  if (last < span.lower) return lines;
  const std::vector<int> hidden = target.hiddenLines(axis, {span.lower, last});
  auto nextHidden = hidden.begin();
  // The hidden list is walked with a single iterator, which only matches while its lines come in
  // ascending order, as the loop's lines do.
  for (int line = span.lower; line <= last; ++line) {
    if (nextHidden != hidden.end() && *nextHidden == line) {
      ++nextHidden;
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

std::map<int, std::optional<double>> fitColumnWidths(LineSpan span, std::size_t sheet,
                                                     const SheetSession& session, const TextMeasurer& fonts) {
  const Workbook& workbook = session.workbook();
  const Sheet& target = workbook.sheet(sheet);
  const double digit = digitWidth(fonts, session.styles().style(0).font);
  const StyleMeasure measure = measureAt(fonts, 1.0);
  std::map<int, std::optional<double>> sizes;
  for (int column : fitLines(span, SheetAxis::columns, session, sheet)) {
    sizes[column] = AutoFit::width(column, target, session.styles(), workbook.dateSystem, digit, measure);
  }
  return sizes;
}

std::map<int, std::optional<double>> fitRowHeights(LineSpan span, std::size_t sheet,
                                                   const SheetSession& session, const TextMeasurer& fonts) {
  const Workbook& workbook = session.workbook();
  const Sheet& target = workbook.sheet(sheet);
  const double baseFontSize = session.styles().baseFontSize();
  const double digit = digitWidth(fonts, session.styles().style(0).font);
  const SheetGeometry geometry(target, baseFontSize, digit, 1.0, minimumRows, minimumColumns);
  // A sheet without its own default row height uses the style table's row height for the base
  // font.
  const double defaultHeight = target.defaultRowHeight.value_or(StyleTable::rowHeight(baseFontSize));
  const auto columnWidth = [&geometry](std::int64_t column) { return geometry.columnWidth(column); };
  const StyleLineCount lines = [&fonts](std::string_view text, const ResolvedStyle& style, double width) {
    return lineCount(text, style.font, width, fonts);
  };
  std::map<int, std::optional<double>> sizes;
  for (int row : fitLines(span, SheetAxis::rows, session, sheet)) {
    sizes[row] = AutoFit::height(row, target, session.styles(), workbook.dateSystem, defaultHeight,
                                 columnWidth, lines);
  }
  return sizes;
}

int lineCount(std::string_view text, const ResolvedFont& font, double width, const TextMeasurer& fonts) {
  if (text.empty()) return 1;
  // The font size in points becomes pixels through pixelsPerPoint. A count of 0 from the measurer
  // is raised to 1, the same as for an empty text.
  return std::max(1, fonts.lineCount(text, font, font.size * SheetGeometry::pixelsPerPoint, width));
}

}  // namespace tavlo::ContentFit
