#pragma once
// Rectangles of cells on a workbook's sheets, each with a value, found by the
// cells they hold: a rectangle up to a few columns wide is filed under each
// of its columns, a wider one in a list of its sheet that is tried whole. What
// reads an area (a formula, a memo) is so found from a changed cell without
// trying every area there is.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/model/CellAddress.h"

namespace tavlo {

template <class T>
class RectangleIndex {
 public:
  void add(int sheet, const CellRange& range, T value) {
    if (sheet < 0) return;  // names no sheet of the workbook: holds none of its cells
    if (sheets_.size() <= static_cast<std::size_t>(sheet))
      sheets_.resize(static_cast<std::size_t>(sheet) + 1);
    Sheet& filed = sheets_[static_cast<std::size_t>(sheet)];
    if (range.columnCount() > maxListedColumns) {
      filed.wide.push_back({range, std::move(value)});
      ++entries_;
      return;
    }
    for (int column = range.start().column; column <= range.end().column; ++column) {
      filed.columns[column].push_back({range.start().row, range.end().row, value});
      ++entries_;
    }
  }

  // Calls visit(value) for every rectangle holding the cell: once for each
  // time it was added (an area filed again is visited again).
  template <class F>
  void forEachHolding(int sheet, int row, int column, F&& visit) const {
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return;
    const Sheet& filed = sheets_[static_cast<std::size_t>(sheet)];
    if (auto found = filed.columns.find(column); found != filed.columns.end()) {
      for (const Rows& rows : found->second) {
        if (row >= rows.first && row <= rows.last) visit(rows.value);
      }
    }
    for (const Wide& wide : filed.wide) {
      if (wide.range.contains({row, column})) visit(wide.value);
    }
  }

  void clear() {
    sheets_.clear();
    entries_ = 0;
  }
  // Entries filed: a rectangle counts once for each column it is filed under.
  std::size_t entries() const { return entries_; }

  // Rectangles wider than this many columns are tried whole.
  static constexpr std::int64_t maxListedColumns = 16;

 private:
  struct Rows {
    int first;
    int last;
    T value;
  };
  struct Wide {
    CellRange range;
    T value;
  };
  struct Sheet {
    std::unordered_map<int, std::vector<Rows>> columns;
    std::vector<Wide> wide;
  };
  std::vector<Sheet> sheets_;
  std::size_t entries_ = 0;
};

}  // namespace tavlo
