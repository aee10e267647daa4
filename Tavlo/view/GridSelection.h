#pragma once
// What the grid shows of the editing session's selection: the selected
// range, the cursor cell and whether whole columns or rows are selected.
// The session's selection converts to it; drawing needs nothing more.

#include <cstdint>

#include "core/model/CellAddress.h"

namespace tavlo {

struct GridSelection {
  enum class Kind : std::uint8_t { cells, columns, rows };

  CellAddress anchor;
  CellAddress cursor;
  CellRange range;
  Kind kind = Kind::cells;

  // The box of anchor and cursor; whole columns span every row, whole rows
  // every column.
  static GridSelection make(CellAddress anchor, CellAddress cursor, Kind kind = Kind::cells) {
    CellRange box(anchor, cursor);
    if (kind == Kind::columns) {
      box = CellRange({0, box.start().column}, {CellAddress::maxRows - 1, box.end().column});
    } else if (kind == Kind::rows) {
      box = CellRange({box.start().row, 0}, {box.end().row, CellAddress::maxColumns - 1});
    }
    return GridSelection{anchor, cursor, box, kind};
  }

  friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

}  // namespace tavlo
