#pragma once
// The Sum/Average/Count readout of a selected range. It walks the stored
// cells only, so selecting whole columns costs the cells that exist.

#include <cstdint>
#include <optional>

#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "core/model/SparseGrid.h"
#include "platform/Decimal.h"

namespace tavlo {

struct SelectionSummary {
  SelectionSummary() = default;
  SelectionSummary(const SparseGrid<Cell>& cells, const CellRange& range);

  std::int64_t count = 0;         // cells whose value is not empty
  std::int64_t numericCount = 0;  // of those, the numbers
  Decimal sum;                    // exact decimal sum of the numbers

  // sum / numericCount; none without numbers.
  std::optional<Decimal> average() const;

  friend bool operator==(const SelectionSummary&, const SelectionSummary&) = default;
};

}  // namespace tavlo
