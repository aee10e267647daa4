#pragma once
// Rectangles of cells on a workbook's sheets, each with a value, found by the
// cells they hold: a rectangle up to a few columns wide is filed under each
// of its columns, a wider one in a list of its sheet whose entries check the
// column. What reads an area (a formula, a memo) is so found from a changed
// cell without trying every area there is: each list keeps its row spans
// sorted by first row with the furthest last row of each group of them, so a
// question visits only the spans holding the row and the groups on the way
// to them, however many spans the list holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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
      filed.wide.add(range.start().row, range.end().row, Wide{range, std::move(value)});
      ++entries_;
      return;
    }
    for (int column = range.start().column; column <= range.end().column; ++column) {
      filed.columns[column].add(range.start().row, range.end().row, value);
      ++entries_;
    }
  }

  // Calls visit(value) for every rectangle holding the cell: once for each
  // time it was added (an area filed again is visited again). The first
  // question after adding to a list sorts that list.
  template <class F>
  void forEachHolding(int sheet, int row, int column, F&& visit) {
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return;
    Sheet& filed = sheets_[static_cast<std::size_t>(sheet)];
    if (auto found = filed.columns.find(column); found != filed.columns.end())
      found->second.forEachHolding(row, visit);
    filed.wide.forEachHolding(row, [&](const Wide& wide) {
      if (wide.range.contains({row, column})) visit(wide.value);
    });
  }

  void clear() {
    sheets_.clear();
    entries_ = 0;
  }
  // Entries filed: a rectangle counts once for each column it is filed under.
  std::size_t entries() const { return entries_; }

  // Rectangles wider than this many columns are filed once, for every column.
  static constexpr std::int64_t maxListedColumns = 16;

 private:
  struct Wide {
    CellRange range;
    T value;
  };

  // Row spans with a payload each. Once arranged, `spans` is sorted by first
  // row and `reach` is a complete binary tree over it: node k holds the
  // furthest last row of the spans below it, its children are 2k and 2k + 1,
  // and the leaves stand for the spans in order. Empty until arranged.
  template <class P>
  class Spans {
   public:
    void add(int first, int last, P payload) {
      spans_.push_back({first, last, std::move(payload)});
      reach_.clear();
    }

    template <class F>
    void forEachHolding(int row, F&& visit) {
      if (spans_.empty()) return;
      if (reach_.empty()) arrange();
      // Only spans starting at or above the row can hold it.
      const auto starting =
          static_cast<std::size_t>(std::upper_bound(spans_.begin(), spans_.end(), row,
                                                    [](int r, const Span& s) { return r < s.first; }) -
                                   spans_.begin());
      visitReaching(1, 0, reach_.size() / 2, starting, row, visit);
    }

   private:
    struct Span {
      int first;
      int last;
      P payload;
    };

    void arrange() {
      // Formulas are planned in row order, so their spans mostly come sorted.
      auto byFirst = [](const Span& a, const Span& b) { return a.first < b.first; };
      if (!std::is_sorted(spans_.begin(), spans_.end(), byFirst))
        std::stable_sort(spans_.begin(), spans_.end(), byFirst);
      std::size_t leaves = 1;
      while (leaves < spans_.size()) leaves *= 2;
      reach_.assign(2 * leaves, std::numeric_limits<int>::min());
      for (std::size_t i = 0; i < spans_.size(); ++i) reach_[leaves + i] = spans_[i].last;
      for (std::size_t k = leaves - 1; k >= 1; --k) reach_[k] = std::max(reach_[2 * k], reach_[2 * k + 1]);
    }

    // Visits the spans among the first `starting` (those not starting below
    // the row) under node k, which stands for spans [begin, end), whose last
    // row reaches the row.
    template <class F>
    void visitReaching(std::size_t k, std::size_t begin, std::size_t end, std::size_t starting, int row,
                       F& visit) const {
      if (begin >= starting || reach_[k] < row) return;
      if (end - begin == 1) {
        visit(spans_[begin].payload);
        return;
      }
      const std::size_t middle = begin + (end - begin) / 2;
      visitReaching(2 * k, begin, middle, starting, row, visit);
      visitReaching(2 * k + 1, middle, end, starting, row, visit);
    }

    std::vector<Span> spans_;
    std::vector<int> reach_;
  };

  struct Sheet {
    std::unordered_map<int, Spans<T>> columns;
    Spans<Wide> wide;
  };
  std::vector<Sheet> sheets_;
  std::size_t entries_ = 0;
};

}  // namespace tavlo
