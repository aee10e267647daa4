#pragma once
// One sheet laid out in view pixels at a zoom: the size and position of every
// row and column and the line under a point. Only lines whose size differs
// from the default are stored. Also the conversions between the units the
// workbook stores (column widths in characters, row heights in points) and
// pixels. Immutable: the view builds a new one when the sheet or zoom changes.

#include <cstdint>

#include "core/model/Sheet.h"
#include "display/AxisLayout.h"

namespace tavlo {

class SheetGeometry {
 public:
  static constexpr double pixelsPerPoint = 4.0 / 3.0;

  // digitWidth: the pixel width of the widest digit of the default font at
  // zoom 1 (at most 1 counts as 1). baseFontSize: the default style's font
  // size in points. The grid shows at least minimumRows × minimumColumns.
  SheetGeometry(const Sheet& sheet, double baseFontSize, double digitWidth, double zoom,
                std::int64_t minimumRows, std::int64_t minimumColumns);

  const AxisLayout& columns() const { return columns_; }
  const AxisLayout& rows() const { return rows_; }
  double zoom() const { return zoom_; }
  std::int64_t rowCount() const { return rowCount_; }
  std::int64_t columnCount() const { return columnCount_; }

  double columnWidth(std::int64_t column) const { return columns_.size(column); }
  double rowHeight(std::int64_t row) const { return rows_.size(row); }
  double x(std::int64_t column) const { return columns_.offset(column); }
  double y(std::int64_t row) const { return rows_.offset(row); }
  std::int64_t column(double x) const { return columns_.index(x, columnCount_); }
  std::int64_t row(double y) const { return rows_.index(y, rowCount_); }
  double totalWidth() const { return columns_.offset(columnCount_); }
  double totalHeight() const { return rows_.offset(rowCount_); }
  // The pixel size at which a font of this many points is drawn.
  double fontPoints(double points) const { return points * pixelsPerPoint * zoom_; }
  // The pixel pitch of wrapped lines in a font of this many points: the
  // height a row gives one line of it, so a row sized for n lines (by
  // auto-fit, or by another program) holds n lines.
  double lineHeight(double points) const { return defaultRowHeight(points) * pixelsPerPoint * zoom_; }

  // Pixels at zoom 1 of a column `width` characters wide.
  static double columnPixels(double width, double digitWidth);
  static double defaultColumnPixels(double digitWidth);
  static double defaultRowHeight(double fontSize);
  // Characters, a multiple of 1/256, for a column dragged to px pixels.
  static double columnWidthForPixels(double px, double digitWidth);
  // Points, a multiple of 0.75, for a row dragged to px pixels.
  static double rowHeightForPixels(double px);

  friend bool operator==(const SheetGeometry&, const SheetGeometry&) = default;

 private:
  AxisLayout columns_;
  AxisLayout rows_;
  double zoom_ = 1;
  std::int64_t rowCount_ = 0;
  std::int64_t columnCount_ = 0;
};

}  // namespace tavlo
