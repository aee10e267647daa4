#include "Tavlo/session/Selection.h"

namespace tavlo {

Selection::Selection(CellAddress anchor, CellAddress cursor, Kind kind)
    : anchor(anchor), cursor(cursor), range(anchor, cursor), kind(kind) {
  if (kind == Kind::columns) {
    range = CellRange::columns(range.columnSpan());
  } else if (kind == Kind::rows) {
    range = CellRange::rows(range.rowSpan());
  }
}

}  // namespace tavlo
