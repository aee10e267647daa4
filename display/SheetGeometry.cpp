/*
 * Builds the pixel layout of a sheet from its stored widths, heights and formats, and converts
 * between workbook units and pixels. The constructor turns column formats and row runs into sorted
 * AxisLayout runs of non-default sizes, with every size scaled by zoom. It then sizes the grid to
 * cover the used cells, the frozen panes and the formatted rows, plus a margin.
 */
#include "display/SheetGeometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/StyleTable.h"

namespace tavlo {
namespace {

// A width or height that is not finite or is negative, as a file may state
// one, counts as absent.
std::optional<double> usable(const std::optional<double>& size) {
  if (!size || !std::isfinite(*size) || *size < 0) return std::nullopt;
  return size;
}

}  // namespace

double SheetGeometry::columnPixels(double width, double digitWidth) {
  const double d = digitWidth;
  // Converts characters to pixels, truncated to whole pixels. With digitWidth 7 and width 8.43:
  // floor(7 × (2158.08 + 18) / 256) = floor(59.50) = 59.
  return std::floor(d * (256 * width + std::floor(128 / d)) / 256);
}

double SheetGeometry::defaultColumnPixels(double digitWidth) {
  // With a digit width of 7: floor(59.01) + 5 = 64 pixels.
  return std::floor(digitWidth * 8.43) + 5;
}

double SheetGeometry::defaultRowHeight(double fontSize) {
  return StyleTable::rowHeight(fontSize);
}

double SheetGeometry::columnWidthForPixels(double px, double digitWidth) {
  // Pixels are rounded to a whole number, and the result in characters is rounded up to a step of
  // 1/256. A digit width below 1 counts as 1. For example, 64 px at digit width 7 gives
  // ceil(2340.57) / 256 = 2341 / 256 ≈ 9.145.
  return std::ceil(std::max(std::round(px), 0.0) / std::max(digitWidth, 1.0) * 256) / 256;
}

double SheetGeometry::rowHeightForPixels(double px) {
  // Converts at 4/3 pixels per point, then snaps to the nearest 0.75. For example, 20 px is 15
  // points.
  return std::round(std::max(px, 0.0) / pixelsPerPoint / 0.75) * 0.75;
}

SheetGeometry::SheetGeometry(const Sheet& sheet, double baseFontSize, double digitWidth, double zoom,
                             std::int64_t minimumRows, std::int64_t minimumColumns)
    : zoom_(zoom) {
  // A digit width of 1 or less counts as 1, which keeps the floor(128 / d) term finite.
  const double d = digitWidth > 1 ? digitWidth : 1;

  const auto defaultWidth = usable(sheet.defaultColumnWidth);
  // Without a usable stated width, the default column uses the 8.43-character formula.
  const double defaultColumn =
      zoom * (defaultWidth ? columnPixels(*defaultWidth, d) : std::floor(d * 8.43) + 5);
  // Column formats are painted in order (a later one wins), then handed over
  // as sorted runs.
  std::vector<AxisLayout::Run> columnRuns;
  const std::vector<ColumnFormat>& formats = *sheet.columns;
  if (!formats.empty()) {
    // Holds one optional size per column, so a later format overwrites an earlier one. A column
    // that no format touches stays unset and gets no run.
    std::vector<std::optional<double>> sizes(CellAddress::maxColumns);
    for (const ColumnFormat& format : formats) {
      // Ranges are clamped to the grid, and a range that lies wholly outside it is skipped.
      const int first = std::max(format.first, 0);
      const int last = std::min(format.last, CellAddress::maxColumns - 1);
      if (first > last) continue;
      const auto width = usable(format.width);
      // Hidden wins over a stated width. A visible format without a usable width is set explicitly
      // to the default size, so it still produces a run.
      const double size = format.hidden ? 0 : width ? zoom * columnPixels(*width, d) : defaultColumn;
      std::fill(sizes.begin() + first, sizes.begin() + last + 1, size);
    }
    for (int c = 0; c < CellAddress::maxColumns; ++c) {
      if (!sizes[c]) continue;
      // Adjacent columns of equal size merge into one run. For example, columns 2–4 at 80 followed
      // by column 5 at 80 become the single run 2–5.
      if (!columnRuns.empty() && columnRuns.back().last + 1 == c && columnRuns.back().size == *sizes[c]) {
        columnRuns.back().last = c;
      } else {
        columnRuns.push_back({c, c, *sizes[c]});
      }
    }
  }
  columns_ = AxisLayout(defaultColumn, std::move(columnRuns));

  const auto defaultHeight = usable(sheet.defaultRowHeight);
  const double defaultRow =
      zoom * pixelsPerPoint * (defaultHeight ? *defaultHeight : StyleTable::rowHeight(baseFontSize));
  std::vector<AxisLayout::Run> rowRuns;
  // Every row run widens the grid below, including a run that adds no size.
  std::int64_t lastFormattedRow = 0;
  for (const RowRun& run : sheet.rowFormats.runs()) {
    lastFormattedRow = std::max<std::int64_t>(lastFormattedRow, run.last);
    const auto height = usable(run.format.height);
    // A run that is neither hidden nor given a usable height adds no run, so its rows keep the
    // default height.
    if (run.format.hidden) {
      rowRuns.push_back({run.first, run.last, 0});
    } else if (height) {
      rowRuns.push_back({run.first, run.last, zoom * pixelsPerPoint * *height});
    }
  }
  rows_ = AxisLayout(defaultRow, std::move(rowRuns));

  const auto used = sheet.cells.usedRange();
  const std::int64_t frozenRows = sheet.frozen ? std::max(sheet.frozen->rows, 0) : 0;
  const std::int64_t frozenColumns = sheet.frozen ? std::max(sheet.frozen->columns, 0) : 0;
  const std::int64_t lastRow =
      std::max({used ? std::int64_t{used->end().row} : 0, frozenRows, lastFormattedRow});
  // The grid extends 30 rows and 8 columns past the furthest used cell, frozen line or formatted
  // row. It is never smaller than the minimum and never larger than the sheet limit. For example,
  // used cells ending at row 99 give 130 rows.
  rowCount_ = std::min<std::int64_t>(std::max(lastRow + 1 + 30, minimumRows), CellAddress::maxRows);
  const std::int64_t lastColumn = std::max(used ? std::int64_t{used->end().column} : 0, frozenColumns);
  columnCount_ =
      std::min<std::int64_t>(std::max(lastColumn + 1 + 8, minimumColumns), CellAddress::maxColumns);
}

}  // namespace tavlo
