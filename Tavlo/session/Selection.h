#pragma once
// The small values the editing session keeps about what the user is doing: the
// selection on the sheet on show, the open in-cell edit and the live preview of
// a row or column resize being dragged.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/model/CellAddress.h"
#include "core/model/SheetAxis.h"

namespace tavlo {

struct Selection {
  enum class Kind : std::uint8_t { cells, columns, rows };

  // A one-cell selection of A1.
  Selection() = default;
  // The range is computed from the rest: the box of anchor and cursor, widened to
  // every row for `columns` and to every column for `rows`.
  Selection(CellAddress anchor, CellAddress cursor, Kind kind = Kind::cells);

  CellAddress anchor;  // where the selection started; stays while it is extended
  CellAddress cursor;  // the active cell
  // The selected rectangle; for cells it may be grown over merges beyond the box.
  CellRange range;
  Kind kind = Kind::cells;

  // Positions covered, 64-bit: a whole sheet holds 2^34 of them.
  std::int64_t cellCount() const noexcept { return range.cellCount(); }

  friend bool operator==(const Selection&, const Selection&) = default;
};

// A row or column size being dragged: the sheet on screen shows it, the workbook does not.
struct ResizePreview {
  SheetAxis axis = SheetAxis::columns;
  LineSpan lines;
  double size = 0;  // column width in characters or row height in points

  friend bool operator==(const ResizePreview&, const ResizePreview&) = default;
};

// The open in-cell edit.
struct CellEditing {
  // How the edit began: a keystroke replacing the content, editing the content
  // (double-click or the edit key), or in the formula bar. The view decides what
  // the arrow keys do from it.
  enum class Origin : std::uint8_t { typing, editing, formulaBar };

  CellAddress address;  // for a merged area, its top-left cell
  std::string text;
  Origin origin = Origin::typing;
  // Opened on the cell's own text and not changed by the user since:
  // committing it writes nothing, so it never puts back a value someone
  // else has written meanwhile.
  bool untouched = false;
  // Moved or rewritten since it was opened to follow someone else's change:
  // a workbook put back whole may undo that unseen, every stored cell as it
  // was (lines inserted below all of them), so it cannot stay open then.
  bool followed = false;

  friend bool operator==(const CellEditing&, const CellEditing&) = default;
};

// For test failure messages.
void PrintTo(const Selection& selection, std::ostream* out);

}  // namespace tavlo
