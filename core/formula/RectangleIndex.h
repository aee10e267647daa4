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
  // time it was added (an area filed again is visited again). A question
  // may sort what was added to its lists since the last one.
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

  // Sorts in everything added, so that no later question pays for it.
  void arrange() {
    for (Sheet& filed : sheets_) {
      for (auto& [column, spans] : filed.columns) spans.arrange();
      filed.wide.arrange();
    }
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

  // Row spans with a payload each. The first `arranged_` spans are sorted by
  // first row, and `reach_` is a complete binary tree over their blocks of
  // `blockSize`: node k holds the furthest last row of the spans below it, its
  // children are 2k and 2k + 1, and the leaves stand for the blocks in order.
  // Spans added since are tried one by one until there are enough of them to
  // be worth sorting in, so asking between adds stays cheap.
  template <class P>
  class Spans {
   public:
    void add(int first, int last, P payload) { spans_.push_back({first, last, std::move(payload)}); }

    template <class F>
    void forEachHolding(int row, F&& visit) {
      const std::size_t added = spans_.size() - arranged_;
      if (added > maxAdded && added * added > arranged_) arrange();
      for (std::size_t i = arranged_; i < spans_.size(); ++i) {
        if (spans_[i].first <= row && row <= spans_[i].last) visit(spans_[i].payload);
      }
      if (arranged_ == 0) return;
      // Only spans starting at or above the row can hold it.
      const auto starting = static_cast<std::size_t>(
          std::upper_bound(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(arranged_), row,
                           [](int r, const Span& s) { return r < s.first; }) -
          spans_.begin());
      visitReaching(1, 0, reach_.size() / 2, starting, row, visit);
    }

    void arrange() {
      if (arranged_ == spans_.size()) return;
      auto byFirst = [](const Span& a, const Span& b) { return a.first < b.first; };
      const auto middle = spans_.begin() + static_cast<std::ptrdiff_t>(arranged_);
      // Formulas are planned in row order, so their spans mostly come sorted.
      if (!std::is_sorted(middle, spans_.end(), byFirst)) std::sort(middle, spans_.end(), byFirst);
      std::inplace_merge(spans_.begin(), middle, spans_.end(), byFirst);
      arranged_ = spans_.size();
      const std::size_t blocks = (arranged_ + blockSize - 1) / blockSize;
      std::size_t leaves = 1;
      while (leaves < blocks) leaves *= 2;
      reach_.assign(2 * leaves, std::numeric_limits<int>::min());
      for (std::size_t i = 0; i < arranged_; ++i) {
        int& leaf = reach_[leaves + i / blockSize];
        leaf = std::max(leaf, spans_[i].last);
      }
      for (std::size_t k = leaves - 1; k >= 1; --k) reach_[k] = std::max(reach_[2 * k], reach_[2 * k + 1]);
    }

   private:
    struct Span {
      int first;
      int last;
      P payload;
    };
    static constexpr std::size_t blockSize = 16;
    static constexpr std::size_t maxAdded = 32;

    // Visits the spans among the first `starting` (those not starting below
    // the row) in the blocks [begin, end) under node k whose last row
    // reaches the row.
    template <class F>
    void visitReaching(std::size_t k, std::size_t begin, std::size_t end, std::size_t starting, int row,
                       F& visit) const {
      if (begin * blockSize >= starting || reach_[k] < row) return;
      if (end - begin == 1) {
        const std::size_t last = std::min((begin + 1) * blockSize, starting);
        for (std::size_t i = begin * blockSize; i < last; ++i) {
          if (spans_[i].last >= row) visit(spans_[i].payload);
        }
        return;
      }
      const std::size_t middle = begin + (end - begin) / 2;
      visitReaching(2 * k, begin, middle, starting, row, visit);
      visitReaching(2 * k + 1, middle, end, starting, row, visit);
    }

    std::vector<Span> spans_;
    std::size_t arranged_ = 0;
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
