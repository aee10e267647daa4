#pragma once
// Writes many cell changes into a grid at once. A few changes go in one by one,
// keeping the rest of the grid shared with earlier copies; when they touch a
// large part of the grid it is rebuilt in one row-major pass, which is many
// times cheaper than as many single erasures.

#include <optional>
#include <utility>
#include <vector>

#include "core/model/Cell.h"
#include "core/model/SparseGrid.h"

namespace tavlo::CellBatch {

// A new cell for an address, or none to remove the cell there.
using Change = std::pair<CellAddress, std::optional<Cell>>;

// Applies the changes, given in row-major order with no address twice.
void apply(SparseGrid<Cell>& cells, std::vector<Change> changes);

}  // namespace tavlo::CellBatch
