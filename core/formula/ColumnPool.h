#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/model/Cell.h"

namespace tavlo {

// Columns of values handed from one use to the next on this thread: the
// columns of element arrays and the grids functions read them into. A
// column of a long range is megabytes, and memory fresh from the system
// costs a page fault every few kilobytes, more than computing the column.
class ColumnPool {
 public:
  static std::vector<CellValue> take(std::size_t count) {
    std::vector<CellValue> column;
    if (count >= smallestKept && !spares().empty()) {
      column = std::move(spares().back());
      spares().pop_back();
    }
    column.reserve(count);
    return column;
  }

  static void giveBack(std::vector<CellValue>&& column) {
    column.clear();
    if (column.capacity() >= smallestKept && column.capacity() <= largestKept && spares().size() < maxSpares)
      spares().push_back(std::move(column));
  }

 private:
  // As many as one array holds at once in the usual conditions. Small
  // columns cost little fresh, and very large ones would hold memory long
  // after: those are left to the allocator.
  static constexpr std::size_t maxSpares = 4;
  static constexpr std::size_t smallestKept = 1024;
  static constexpr std::size_t largestKept = 1 << 18;
  static std::vector<std::vector<CellValue>>& spares() {
    thread_local std::vector<std::vector<CellValue>> columns;
    return columns;
  }
};

}  // namespace tavlo
