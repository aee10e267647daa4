#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

#include "core/editing/CellBatch.h"

namespace tavlo::CellBatchTests {
namespace {

// Both ways of applying a batch (single writes for a few changes, a rebuild
// for many) give what writing the changes one by one gives.
TEST(CellBatch, AgreesWithSingleWritesForFewAndManyChanges) {
  std::mt19937 random(7);
  for (int changeCount : {3, 40, 400}) {
    for (int trial = 0; trial < 20; ++trial) {
      SparseGrid<Cell> grid;
      for (int i = 0; i < 300; ++i) {
        grid.set(CellAddress(int(random() % 60), int(random() % 20)), Cell(CellValue::number(Decimal(i))));
      }
      std::map<CellAddress, std::optional<Cell>> changes;
      for (int i = 0; i < changeCount; ++i) {
        const CellAddress address(int(random() % 70), int(random() % 25));
        changes[address] = random() % 3 == 0 ? std::nullopt : std::optional(Cell(CellValue::text("new")));
      }
      SparseGrid<Cell> expected = grid;
      for (const auto& [address, cell] : changes) expected.set(address, cell);
      CellBatch::apply(grid, {changes.begin(), changes.end()});
      ASSERT_EQ(grid, expected) << changeCount << " changes, trial " << trial;
      ASSERT_EQ(grid.count(), expected.count());
    }
  }
}

}  // namespace
}  // namespace tavlo::CellBatchTests
