/*
 * Builds a selection's range from its anchor and cursor, and prints selections for test failure
 * messages.
 */
#include "Tavlo/session/Selection.h"

#include <ostream>

namespace tavlo {

Selection::Selection(CellAddress anchor, CellAddress cursor, Kind kind)
    : anchor(anchor), cursor(cursor), range(anchor, cursor), kind(kind) {
  if (kind == Kind::columns) {
    range = CellRange::columns(range.columnSpan());
  } else if (kind == Kind::rows) {
    range = CellRange::rows(range.rowSpan());
  }
}

void PrintTo(const Selection& selection, std::ostream* out) {
  // Indexed by the Kind value, so the names must follow the enum's order: cells, columns, rows.
  static const char* const kinds[] = {"cells", "columns", "rows"};
  *out << "Selection(" << kinds[static_cast<int>(selection.kind)] << ", anchor " << selection.anchor.a1()
       << ", cursor " << selection.cursor.a1() << ", range " << selection.range.a1() << ")";
}

}  // namespace tavlo
