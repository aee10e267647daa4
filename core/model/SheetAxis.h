#pragma once
// The two axes of a sheet, rows and columns, and the conversions between cell
// addresses and positions along one of them.

#include "core/model/CellAddress.h"

namespace tavlo {

enum class SheetAxis { rows, columns };

// The number of lines on the axis: 1,048,576 rows or 16,384 columns.
constexpr int limit(SheetAxis axis) noexcept {
  return axis == SheetAxis::rows ? CellAddress::maxRows : CellAddress::maxColumns;
}

// The address's row or column.
constexpr int index(SheetAxis axis, CellAddress address) noexcept {
  return axis == SheetAxis::rows ? address.row : address.column;
}

// The address with its position on the axis replaced by `index`.
constexpr CellAddress moving(SheetAxis axis, CellAddress address, int index) noexcept {
  return axis == SheetAxis::rows ? CellAddress(index, address.column) : CellAddress(address.row, index);
}

// The lines a range covers on the axis.
constexpr LineSpan span(SheetAxis axis, const CellRange& range) noexcept {
  return axis == SheetAxis::rows ? range.rowSpan() : range.columnSpan();
}

// The range with its lines on the axis replaced by the span (normalised).
constexpr CellRange replacing(SheetAxis axis, LineSpan lines, const CellRange& range) noexcept {
  return CellRange(moving(axis, range.start(), lines.lower), moving(axis, range.end(), lines.upper));
}

}  // namespace tavlo
