/*
 * Counts the non-empty cells in a range and sums the numeric ones exactly, as Decimal, for the
 * selection readout.
 */
#include "display/SelectionSummary.h"

namespace tavlo {

SelectionSummary::SelectionSummary(const SparseGrid<Cell>& cells, const CellRange& range) {
  cells.forEachIn(range, [&](CellAddress, const Cell& cell) {
    // Empty values are counted nowhere. Text adds to count but not to numericCount or sum.
    if (cell.value.isEmpty()) return;
    ++count;
    if (const Decimal* number = cell.value.asNumber()) {
      ++numericCount;
      sum += *number;
    }
  });
}

std::optional<Decimal> SelectionSummary::average() const {
  if (numericCount == 0) return std::nullopt;
  return sum / Decimal(numericCount);
}

}  // namespace tavlo
