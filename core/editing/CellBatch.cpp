/*
 * Applies a batch of cell changes either as single writes or as one merge that rebuilds the grid.
 * The choice depends on the batch size compared with the stored cell count.
 */
#include "core/editing/CellBatch.h"

namespace tavlo::CellBatch {

namespace {

// Below this share of the stored cells, single writes cost less than a rebuild
// and keep the untouched leaves shared.
constexpr SparseGrid<Cell>::Index kRebuildShare = 16;

}  // namespace

void apply(SparseGrid<Cell>& cells, std::vector<Change> changes) {
  // Example: 100 changes on 2,000 stored cells gives 1,600 < 2,000, so the changes go in as single
  // writes. On 1,600 cells or fewer, the grid is rebuilt.
  if (static_cast<SparseGrid<Cell>::Index>(changes.size()) * kRebuildShare < cells.count()) {
    for (auto& [address, cell] : changes) cells.set(address, std::move(cell));
    return;
  }
  using Index = SparseGrid<Cell>::Index;
  // Compares (row, column) pairs, the row-major order the changes must already follow.
  auto before = [](const Change& change, Index row, Index column) {
    return std::pair<Index, Index>(change.first.row, change.first.column) < std::pair(row, column);
  };
  SparseGrid<Cell> rebuilt;
  auto next = changes.begin();
  auto write = [&](Change& change) {
    // An empty optional appends nothing, so that cell is left out of the rebuilt grid.
    if (change.second) rebuilt.append(change.first.row, change.first.column, std::move(*change.second));
  };
  cells.forEachEntry([&](Index row, Index column, const Cell& cell) {
    // Changes that come before the current stored cell are written first. A change at the same
    // address replaces that cell; otherwise the old cell is copied.
    for (; next != changes.end() && before(*next, row, column); ++next) write(*next);
    if (next != changes.end() && next->first.row == row && next->first.column == column) {
      write(*next++);
    } else {
      rebuilt.append(row, column, cell);
    }
  });
  // Writes the changes that fall after the last stored cell.
  for (; next != changes.end(); ++next) write(*next);
  cells = std::move(rebuilt);
}

}  // namespace tavlo::CellBatch
