#pragma once
// The store behind a sheet's cells: values by (row, column), only where one is
// stored. Cells live in a persistent B+ tree ordered row-major: leaves hold up
// to a few dozen cells as compact parallel lists, inner nodes hold their
// children's first keys. Nodes are shared between copies, so copying a grid is
// O(1), a change copies only the path to the cell it changes, and comparing two
// grids skips every node they still share. Every node knows the smallest and
// largest column below it, so a walk over a column range skips subtrees that
// hold nothing in it. Any integer row and column is accepted.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/CellAddress.h"
#include "platform/Hash.h"
#include "platform/Ref.h"

namespace tavlo {

namespace grid_detail {

using Index = std::int64_t;

struct Key {
  Index row;
  Index column;
  friend auto operator<=>(const Key&, const Key&) = default;
};

inline constexpr std::size_t kLeafCapacity = 64;
inline constexpr std::size_t kFanout = 32;

// Cell positions inside a leaf; a leaf holds at most kLeafCapacity + 1 cells.
using RowEnd = std::uint16_t;
static_assert(kLeafCapacity < 0xFFFF);

// Row or column numbers of one leaf, ascending within a row, in the narrowest
// width that holds them all: 16-bit while every number lies in 0..65535 (every
// column of a sheet does), 32-bit while they fit, 64-bit once one does not. One
// buffer of 16-bit units whatever the width, so a leaf stays small: leaves are
// what an edit copies, and an undo history keeps those copies.
class IndexList {
 public:
  std::size_t size() const { return units_.size() >> shift_; }
  Index operator[](std::size_t i) const {
    switch (shift_) {
      case 0:
        return units_[i];
      case 1:
        return load<std::int32_t>(i);
      default:
        return load<Index>(i);
    }
  }

  void reserve(std::size_t n) { units_.reserve(n << shift_); }
  // Room for n numbers as wide as `sample`, so that an empty list that will
  // hold such numbers is not first allocated too narrow.
  void reserveFor(std::size_t n, Index sample) {
    if (units_.empty()) shift_ = std::max(shift_, shiftFor(sample));
    reserve(n);
  }
  void push_back(Index value) {
    // The common case of a sheet's columns, without the general insert.
    if (shift_ == 0 && value >= 0 && value <= std::numeric_limits<std::uint16_t>::max()) {
      units_.push_back(static_cast<std::uint16_t>(value));
    } else {
      insert(size(), value);
    }
  }
  void insert(std::size_t at, Index value) {
    fit(value);
    const std::size_t width = std::size_t{1} << shift_;
    units_.insert(units_.begin() + static_cast<std::ptrdiff_t>(at * width), width, 0);
    store(at, value);
  }
  void erase(std::size_t at) {
    const std::size_t width = std::size_t{1} << shift_;
    const auto first = units_.begin() + static_cast<std::ptrdiff_t>(at * width);
    units_.erase(first, first + static_cast<std::ptrdiff_t>(width));
  }
  void truncate(std::size_t n) { units_.resize(n << shift_); }

  // The first position in [from, to) whose number is not below `value`.
  std::size_t lowerBound(std::size_t from, std::size_t to, Index value) const {
    switch (shift_) {
      case 0:
        return lowerBoundAs<std::uint16_t>(from, to, value);
      case 1:
        return lowerBoundAs<std::int32_t>(from, to, value);
      default:
        return lowerBoundAs<Index>(from, to, value);
    }
  }

  friend bool operator==(const IndexList& a, const IndexList& b) {
    if (a.shift_ == b.shift_) return a.units_ == b.units_;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  template <class T>
  T load(std::size_t i) const {
    T value;
    std::memcpy(&value, units_.data() + i * (sizeof(T) / 2), sizeof(T));
    return value;
  }
  void store(std::size_t i, Index value) {
    switch (shift_) {
      case 0:
        units_[i] = static_cast<std::uint16_t>(value);
        break;
      case 1: {
        const auto narrow = static_cast<std::int32_t>(value);
        std::memcpy(units_.data() + i * 2, &narrow, sizeof narrow);
        break;
      }
      default:
        std::memcpy(units_.data() + i * 4, &value, sizeof value);
        break;
    }
  }
  template <class T>
  std::size_t lowerBoundAs(std::size_t from, std::size_t to, Index value) const {
    while (from < to) {
      const std::size_t middle = from + (to - from) / 2;
      if (Index{load<T>(middle)} < value) {
        from = middle + 1;
      } else {
        to = middle;
      }
    }
    return from;
  }
  static std::uint8_t shiftFor(Index value) {
    if (value >= 0 && value <= std::numeric_limits<std::uint16_t>::max()) return 0;
    if (value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max())
      return 1;
    return 2;
  }
  // Widens every stored number when `value` needs more room than they use.
  void fit(Index value) {
    const std::uint8_t needed = shiftFor(value);
    if (needed <= shift_) return;
    const std::size_t n = size();
    IndexList wider;
    wider.shift_ = needed;
    wider.units_.resize(n << needed);
    for (std::size_t i = 0; i < n; ++i) wider.store(i, (*this)[i]);
    wider.units_.reserve(units_.capacity() << (needed - shift_));
    *this = std::move(wider);
  }

  std::vector<std::uint16_t> units_;
  std::uint8_t shift_ = 0;  // log2 of the units one number takes
};

// Leaves and inner nodes are held as Ref<Node> and deleted through it.
struct Node : RefCounted {
  explicit Node(bool leaf) : isLeaf(leaf) {}
  Node(const Node&) = default;
  Node& operator=(const Node&) = default;
  virtual ~Node() = default;
  bool isLeaf;
  Index count = 0;  // cells below this node
  Index minColumn = std::numeric_limits<Index>::max();
  Index maxColumn = std::numeric_limits<Index>::min();

  void include(Index column) {
    minColumn = std::min(minColumn, column);
    maxColumn = std::max(maxColumn, column);
  }
};

// Cells of consecutive keys. rows[i] holds the cells [rowStart(i), rowEnds[i]).
template <class T>
struct Leaf final : Node {
  Leaf() : Node(true) {}

  IndexList rows;
  std::vector<RowEnd> rowEnds;
  IndexList columns;
  std::vector<T> values;

  std::size_t size() const { return values.size(); }
  std::size_t rowStart(std::size_t r) const { return r == 0 ? 0 : rowEnds[r - 1]; }
  Key firstKey() const { return {rows[0], columns[0]}; }
  Key lastKey() const { return {rows[rows.size() - 1], columns[size() - 1]}; }
  // The position of the first row not below `row`.
  std::size_t rowAtOrAfter(Index row) const { return rows.lowerBound(0, rows.size(), row); }

  void reserve(std::size_t cells) {
    columns.reserve(cells);
    values.reserve(cells);
  }
  // Room for `cells` cells in `rowCount` rows, the first of them `firstRow`.
  void reserve(std::size_t cells, std::size_t rowCount, Index firstRow) {
    reserve(cells);
    rows.reserveFor(rowCount, firstRow);
    rowEnds.reserve(rowCount);
  }

  void push(Index row, Index column, T value) {
    if (rows.size() == 0 || rows[rows.size() - 1] != row) {
      rows.push_back(row);
      rowEnds.push_back(static_cast<RowEnd>(size() + 1));
    } else {
      ++rowEnds.back();
    }
    columns.push_back(column);
    values.push_back(std::move(value));
    ++count;
    include(column);
  }

  void recompute() {
    count = static_cast<Index>(size());
    minColumn = std::numeric_limits<Index>::max();
    maxColumn = std::numeric_limits<Index>::min();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Columns ascend within a row, so its ends are enough.
      include(columns[rowStart(r)]);
      include(columns[rowEnds[r] - 1]);
    }
  }

  // Keeps the first n cells.
  void truncate(std::size_t n) {
    std::size_t kept = rows.size();
    while (kept > 0 && rowStart(kept - 1) >= n) --kept;
    rows.truncate(kept);
    rowEnds.resize(kept);
    if (!rowEnds.empty()) rowEnds.back() = static_cast<RowEnd>(n);
    columns.truncate(n);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(n), values.end());
    recompute();
  }

  void appendFrom(const Leaf& other, std::size_t from, std::size_t to) {
    std::size_t r = static_cast<std::size_t>(
        std::upper_bound(other.rowEnds.begin(), other.rowEnds.end(), static_cast<RowEnd>(from)) -
        other.rowEnds.begin());
    for (std::size_t i = from; i < to; ++i) {
      while (other.rowEnds[r] <= i) ++r;
      push(other.rows[r], other.columns[i], other.values[i]);
    }
  }

  friend bool operator==(const Leaf& a, const Leaf& b) {
    return a.rows == b.rows && a.rowEnds == b.rowEnds && a.columns == b.columns && a.values == b.values;
  }
};

template <class T>
struct Inner final : Node {
  Inner() : Node(false) {}

  std::vector<Ref<Node>> children;
  std::vector<Key> firstKeys;  // firstKeys[i] is the smallest key below children[i]

  void recompute() {
    count = 0;
    minColumn = std::numeric_limits<Index>::max();
    maxColumn = std::numeric_limits<Index>::min();
    for (const auto& child : children) {
      count += child->count;
      minColumn = std::min(minColumn, child->minColumn);
      maxColumn = std::max(maxColumn, child->maxColumn);
    }
  }

  // The child whose key range holds `key` (the first child for keys before all).
  std::size_t childFor(Key key) const {
    auto it = std::upper_bound(firstKeys.begin(), firstKeys.end(), key);
    return it == firstKeys.begin() ? 0 : static_cast<std::size_t>(it - firstKeys.begin()) - 1;
  }
};

// Calls body and tells whether the walk goes on: a body returning bool stops the
// walk with false; any other body never stops it.
template <class F, class... Args>
bool proceed(F& body, Args&&... args) {
  if constexpr (std::is_same_v<std::invoke_result_t<F&, Args...>, bool>) {
    return std::invoke(body, std::forward<Args>(args)...);
  } else {
    std::invoke(body, std::forward<Args>(args)...);
    return true;
  }
}

}  // namespace grid_detail

template <class T>
class SparseGrid {
 public:
  using Index = grid_detail::Index;

  // The smallest rectangle covering every stored value, in grid numbers.
  struct Bounds {
    Index firstRow;
    Index firstColumn;
    Index lastRow;
    Index lastColumn;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };

  SparseGrid() = default;

  // The value at (row, column), or null when none is stored.
  const T* find(Index row, Index column) const {
    const Node* node = root_.get();
    if (!node) return nullptr;
    const Key key{row, column};
    while (!node->isLeaf) {
      const auto& inner = asInner(node);
      node = inner.children[inner.childFor(key)].get();
    }
    const auto& leaf = asLeaf(node);
    const std::size_t r = leaf.rowAtOrAfter(row);
    if (r == leaf.rows.size() || leaf.rows[r] != row) return nullptr;
    const std::size_t end = leaf.rowEnds[r];
    const std::size_t at = leaf.columns.lowerBound(leaf.rowStart(r), end, column);
    return at < end && leaf.columns[at] == column ? &leaf.values[at] : nullptr;
  }

  // The last stored position at or before (row, column) in row-major order,
  // with its value; none when every stored position comes after it. O(log n).
  struct Located {
    Index row;
    Index column;
    const T* value;
  };
  std::optional<Located> lastAtOrBefore(Index row, Index column) const {
    const Node* node = root_.get();
    if (!node) return std::nullopt;
    const Key key{row, column};
    while (!node->isLeaf) {
      const auto& inner = asInner(node);
      node = inner.children[inner.childFor(key)].get();
    }
    // Only the first leaf can lack a key at or before `key`: every other child is
    // chosen because its first key is not after it.
    const auto& leaf = asLeaf(node);
    std::size_t r = leaf.rowAtOrAfter(row);
    std::size_t end = leaf.rowStart(r);  // the cells before `row`
    if (r < leaf.rows.size() && leaf.rows[r] == row) {
      end = column == std::numeric_limits<Index>::max()
                ? leaf.rowEnds[r]
                : leaf.columns.lowerBound(leaf.rowStart(r), leaf.rowEnds[r], column + 1);
      if (end > leaf.rowStart(r)) return Located{row, leaf.columns[end - 1], &leaf.values[end - 1]};
    }
    if (end == 0) return std::nullopt;
    const std::size_t at = end - 1;
    while (r > 0 && leaf.rowStart(r) > at) --r;
    return Located{leaf.rows[r], leaf.columns[at], &leaf.values[at]};
  }

  std::optional<T> get(Index row, Index column) const {
    const T* value = find(row, column);
    return value ? std::optional<T>(*value) : std::nullopt;
  }

  bool contains(Index row, Index column) const { return find(row, column) != nullptr; }

  // Stores the value, or removes the stored one when given none. Storing a value
  // equal to the stored one changes nothing, so copies keep sharing.
  void set(Index row, Index column, std::optional<T> value) {
    if (value) {
      set(row, column, std::move(*value));
    } else {
      erase(row, column);
    }
  }

  void set(Index row, Index column, T value) {
    const T* stored = find(row, column);
    if (stored && *stored == value) return;
    insert({row, column}, std::move(value));
  }

  void erase(Index row, Index column) {
    if (!find(row, column)) return;
    eraseFrom(root_, {row, column});
    while (root_ && !root_->isLeaf && asInner(root_.get()).children.size() == 1) {
      Ref<Node> only = asInner(root_.get()).children.front();
      root_ = std::move(only);
    }
    if (root_ && root_->count == 0) root_.reset();
  }

  // Reads the stored value (none when absent), lets body change it, and writes
  // the result back: a result of none removes the value.
  template <class F>
  void modify(Index row, Index column, F&& body) {
    std::optional<T> value = get(row, column);
    std::invoke(std::forward<F>(body), value);
    set(row, column, std::move(value));
  }

  // Stores a value, fastest when (row, column) comes after every stored
  // position in row-major order, as it does for a file read row by row.
  void append(Index row, Index column, T value) {
    if (root_ && Key{row, column} <= lastKey()) {
      set(row, column, std::move(value));
    } else {
      insert({row, column}, std::move(value));
    }
  }

  Index count() const { return root_ ? root_->count : 0; }
  bool isEmpty() const { return !root_; }

  // The rows that hold at least one value, ascending.
  std::vector<Index> rowIndices() const {
    std::vector<Index> result;
    forEachLeaf([&](const LeafT& leaf) {
      for (std::size_t i = 0; i < leaf.rows.size(); ++i) {
        if (result.empty() || result.back() != leaf.rows[i]) result.push_back(leaf.rows[i]);
      }
    });
    return result;
  }

  // The values of one row as (column, value), ascending by column.
  std::vector<std::pair<Index, T>> row(Index row) const {
    std::vector<std::pair<Index, T>> result;
    forEachInRow(row, [&](Index column, const T& value) { result.emplace_back(column, value); });
    return result;
  }

  // Calls body(column, value) for the values of one row in column order, without
  // allocating. A body returning bool stops the walk by returning false.
  template <class F>
  void forEachInRow(Index row, F&& body) const {
    forEachIn(row, row, std::numeric_limits<Index>::min(), std::numeric_limits<Index>::max(),
              [&](Index, Index column, const T& value) { return grid_detail::proceed(body, column, value); });
  }

  // Calls body(row, column, value) for every value inside the rectangle, in
  // row-major order; costs O(log n + rows and values met). A body returning bool
  // stops the walk by returning false; an exception from the body stops it too.
  template <class F>
  void forEachIn(Index firstRow, Index lastRow, Index firstColumn, Index lastColumn, F&& body) const {
    if (!root_ || firstRow > lastRow || firstColumn > lastColumn) return;
    walk(root_.get(), firstRow, lastRow, firstColumn, lastColumn, body);
  }

  // Calls body(row, column, value) for every stored value in row-major order.
  template <class F>
  void forEachEntry(F&& body) const {
    constexpr Index lo = std::numeric_limits<Index>::min();
    constexpr Index hi = std::numeric_limits<Index>::max();
    forEachIn(lo, hi, lo, hi, std::forward<F>(body));
  }

  std::optional<Bounds> bounds() const {
    if (!root_) return std::nullopt;
    return Bounds{firstKey().row, root_->minColumn, lastKey().row, root_->maxColumn};
  }

  // --- The same operations by cell address and range -------------------------

  const T* find(CellAddress address) const { return find(address.row, address.column); }
  std::optional<T> get(CellAddress address) const { return get(address.row, address.column); }
  void set(CellAddress address, std::optional<T> value) {
    set(address.row, address.column, std::move(value));
  }
  void set(CellAddress address, T value) { set(address.row, address.column, std::move(value)); }
  void erase(CellAddress address) { erase(address.row, address.column); }
  template <class F>
  void modify(CellAddress address, F&& body) {
    modify(address.row, address.column, std::forward<F>(body));
  }

  // Calls body(address, value) for every value inside the range, row-major.
  // A body returning bool stops the walk by returning false.
  template <class F>
  void forEachIn(const CellRange& range, F&& body) const {
    forEachIn(range.start().row, range.end().row, range.start().column, range.end().column,
              [&](Index r, Index c, const T& value) {
                return grid_detail::proceed(body, CellAddress(static_cast<int>(r), static_cast<int>(c)),
                                            value);
              });
  }

  // Calls body(address, value) for every stored value, row-major; stops at once
  // when the body throws (the exception reaches the caller) or returns false.
  template <class F>
  void forEach(F&& body) const {
    forEachEntry([&](Index r, Index c, const T& value) {
      return grid_detail::proceed(body, CellAddress(clampToInt(r), clampToInt(c)), value);
    });
  }

  // Every stored value inside the range, row-major.
  std::vector<std::pair<CellAddress, T>> entries(const CellRange& range) const {
    std::vector<std::pair<CellAddress, T>> result;
    forEachIn(range, [&](CellAddress address, const T& value) { result.emplace_back(address, value); });
    return result;
  }

  // The smallest range covering every stored value; none for an empty grid.
  std::optional<CellRange> usedRange() const {
    auto b = bounds();
    if (!b) return std::nullopt;
    return CellRange(CellAddress(clampToInt(b->firstRow), clampToInt(b->firstColumn)),
                     CellAddress(clampToInt(b->lastRow), clampToInt(b->lastColumn)));
  }

  // Builds a grid from values given in ascending row-major order: leaves are
  // filled to capacity one after another and inner nodes are made bottom-up
  // once, so no value descends from the root. Whole leaves of another grid can
  // be taken over as they are.
  class Builder {
   public:
    // The position must come after every position given so far.
    void append(Index row, Index column, T value) {
      if (!open_ || open_->size() >= grid_detail::kLeafCapacity) {
        close();
        open_ = Ref<grid_detail::Leaf<T>>::make();
        // A leaf usually spans as many rows as the one before it, or one more
        // where its first row is cut: rows of a table are alike, and growing
        // the lists one doubling at a time costs more allocations than the
        // cells themselves.
        open_->reserve(grid_detail::kLeafCapacity, rowsOfLastLeaf_ + 1, row);
      }
      open_->push(row, column, std::move(value));
    }
    // The position after which the next value may come; none when empty.
    std::optional<grid_detail::Key> lastKey() const {
      if (open_) return open_->lastKey();
      if (!leaves_.empty()) return asLeaf(leaves_.back().get()).lastKey();
      return std::nullopt;
    }
    SparseGrid finish() && {
      close();
      SparseGrid grid;
      grid.root_ = buildUp(std::move(leaves_));
      return grid;
    }

   private:
    friend class SparseGrid;
    void share(const Ref<grid_detail::Node>& leaf) {
      close();
      leaves_.push_back(leaf);
    }
    void close() {
      if (open_) {
        rowsOfLastLeaf_ = open_->rows.size();
        leaves_.push_back(std::move(open_));
      }
      open_ = nullptr;
    }
    std::vector<Ref<grid_detail::Node>> leaves_;
    Ref<grid_detail::Leaf<T>> open_;
    std::size_t rowsOfLastLeaf_ = 0;
  };

  // Fills a grid from values that mostly come in ascending row-major order,
  // as a worksheet part gives them. While each position comes after the one
  // before, values go into a Builder and none descends from the root; the
  // first that does not (out of order, or a position given again) hands what
  // was built over to the grid, which stores it and every later value by
  // `append`. Damaged or odd input so makes the same grid as storing each
  // value by `set`, only slower.
  class Appender {
   public:
    Appender() = default;
    // Goes on from `start`; values for a grid that already holds some are
    // stored by `append` from the first.
    explicit Appender(SparseGrid start) : grid_(std::move(start)), building_(grid_.isEmpty()) {}

    void append(Index row, Index column, T value) {
      if (building_) {
        const grid_detail::Key key{row, column};
        if (!last_ || *last_ < key) {
          builder_.append(row, column, std::move(value));
          last_ = key;
          return;
        }
        handOver();
      }
      grid_.append(row, column, std::move(value));
    }

    // The grid holding every value appended.
    SparseGrid finish() && {
      handOver();
      return std::move(grid_);
    }

   private:
    void handOver() {
      if (!building_) return;
      building_ = false;
      grid_ = std::move(builder_).finish();
    }

    SparseGrid grid_;
    Builder builder_;
    std::optional<grid_detail::Key> last_;  // the last position built
    bool building_ = true;
  };

  // What remap shows of a leaf before deciding how to carry it over.
  struct LeafSpan {
    Index firstRow, firstColumn, lastRow, lastColumn;  // its first and last position
    Index minColumn, maxColumn;
    const std::vector<T>& values;
  };

  // A grid made leaf by leaf from this one. reuse(span) says whether a leaf goes
  // over whole: 0 keeps it as it is (shared, not copied), d copies it with every
  // row moved by d, none sends its values through each(row, column, value,
  // builder), which appends what it keeps in ascending order. The whole grid
  // stays shared when every leaf is kept, so an edit costs what it changes.
  template <class Reuse, class Each>
  SparseGrid remap(Reuse&& reuse, Each&& each) const {
    Builder builder;
    bool allKept = true;
    for (LeafWalk w(root_.get()); w.leaf; w.next()) {
      const LeafT& leaf = *w.leaf;
      const grid_detail::Key first = leaf.firstKey(), last = leaf.lastKey();
      const std::optional<Index> delta = reuse(LeafSpan{first.row, first.column, last.row, last.column,
                                                        leaf.minColumn, leaf.maxColumn, leaf.values});
      const std::optional<grid_detail::Key> before = builder.lastKey();
      if (delta && (!before || *before < grid_detail::Key{first.row + *delta, first.column})) {
        const Ref<Node>& slot =
            w.stack.empty() ? root_ : w.stack.back().first->children[w.stack.back().second];
        if (*delta == 0) {
          builder.share(slot);
        } else {
          builder.share(shiftedLeaf(leaf, *delta));
          allKept = false;
        }
        continue;
      }
      allKept = false;
      for (std::size_t r = 0; r < leaf.rows.size(); ++r) {
        for (std::size_t at = leaf.rowStart(r); at < leaf.rowEnds[r]; ++at)
          each(leaf.rows[r], leaf.columns[at], leaf.values[at], builder);
      }
    }
    if (allKept) return *this;
    return std::move(builder).finish();
  }

  // Calls body(row, column, a, b) for every position where the two grids
  // differ, in row-major order: a is this grid's value there and b the other's,
  // null where that grid stores nothing. Subtrees the grids still share are
  // skipped, so comparing a copy with the original after a few edits costs
  // the paths the edits copied. A body returning bool stops the walk with
  // false; the result tells whether the walk ran to its end.
  template <class F>
  bool forEachDifference(const SparseGrid& other, F&& body) const {
    return differences(root_.get(), other.root_.get(), body);
  }

  // Whether both grids use the same storage (then they are equal).
  bool sharesStorageWith(const SparseGrid& other) const { return root_.sameAs(other.root_); }

  friend bool operator==(const SparseGrid& a, const SparseGrid& b) {
    if (a.root_.sameAs(b.root_)) return true;
    if (!a.root_ || !b.root_) return false;
    return equalNodes(a.root_.get(), b.root_.get());
  }

  // Combines the hash of every (row, column, value) with `hashValue` for T.
  template <class H>
  std::size_t hash(H&& hashValue) const {
    std::size_t seed = static_cast<std::size_t>(count());
    forEachEntry([&](Index r, Index c, const T& value) {
      hashCombine(seed, static_cast<std::uint64_t>(r));
      hashCombine(seed, static_cast<std::uint64_t>(c));
      hashCombine(seed, static_cast<std::uint64_t>(hashValue(value)));
    });
    return seed;
  }

 private:
  using Key = grid_detail::Key;
  using Node = grid_detail::Node;
  using LeafT = grid_detail::Leaf<T>;
  using InnerT = grid_detail::Inner<T>;
  static constexpr std::size_t kLeafCapacity = grid_detail::kLeafCapacity;
  static constexpr std::size_t kFanout = grid_detail::kFanout;

  // Positions beyond what a CellAddress holds are reported at its limits.
  static int clampToInt(Index i) {
    return static_cast<int>(
        std::clamp<Index>(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }

  static const LeafT& asLeaf(const Node* node) { return static_cast<const LeafT&>(*node); }
  static const InnerT& asInner(const Node* node) { return static_cast<const InnerT&>(*node); }

  template <class N>
  static N& mutableNode(Ref<Node>& slot) {
    if (!slot.isUnique()) slot = Ref<N>::make(static_cast<const N&>(*slot));
    return static_cast<N&>(*slot);
  }

  static Key firstKeyOf(const Node* node) {
    return node->isLeaf ? asLeaf(node).firstKey() : asInner(node).firstKeys.front();
  }

  Key firstKey() const { return firstKeyOf(root_.get()); }

  Key lastKey() const {
    const Node* node = root_.get();
    while (!node->isLeaf) node = asInner(node).children.back().get();
    return asLeaf(node).lastKey();
  }

  struct Inserted {
    bool added = false;
    Ref<Node> split;  // the new right sibling when the node split
  };

  void insert(Key key, T&& value) {
    if (!root_) {
      auto leaf = Ref<LeafT>::make();
      leaf->reserve(kLeafCapacity);
      leaf->push(key.row, key.column, std::move(value));
      root_ = leaf;
      return;
    }
    Inserted result = insertInto(root_, key, std::move(value));
    if (result.split) {
      auto top = Ref<InnerT>::make();
      top->firstKeys = {firstKeyOf(root_.get()), firstKeyOf(result.split.get())};
      top->children = {std::move(root_), std::move(result.split)};
      top->recompute();
      root_ = top;
    }
  }

  static Inserted insertInto(Ref<Node>& slot, Key key, T&& value) {
    if (slot->isLeaf) {
      Inserted result = insertIntoLeaf(mutableNode<LeafT>(slot), key, std::move(value));
      assert(boundsHold(slot.get()) && (!result.split || boundsHold(result.split.get())));
      return result;
    }
    auto& inner = mutableNode<InnerT>(slot);
    const std::size_t i = inner.childFor(key);
    Inserted result = insertInto(inner.children[i], key, std::move(value));
    if (key < inner.firstKeys[i]) inner.firstKeys[i] = key;
    if (result.added) {
      ++inner.count;
      inner.include(key.column);
    }
    if (result.split) {
      Key splitKey = firstKeyOf(result.split.get());
      inner.children.insert(inner.children.begin() + static_cast<std::ptrdiff_t>(i + 1),
                            std::move(result.split));
      inner.firstKeys.insert(inner.firstKeys.begin() + static_cast<std::ptrdiff_t>(i + 1), splitKey);
      result.split =
          inner.children.size() > kFanout ? splitInner(inner, i + 2 == inner.children.size()) : nullptr;
    }
    assert(boundsHold(&inner) && (!result.split || boundsHold(result.split.get())));
    return result;
  }

  // Moves the upper part of an overfull inner node into a new sibling. Growth at
  // the end (row-major filling) keeps the node full and starts the sibling
  // with one child, so filled trees stay dense.
  static Ref<Node> splitInner(InnerT& inner, bool atEnd) {
    const std::size_t keep = atEnd ? inner.children.size() - 1 : inner.children.size() / 2;
    auto right = Ref<InnerT>::make();
    right->children.assign(
        std::make_move_iterator(inner.children.begin() + static_cast<std::ptrdiff_t>(keep)),
        std::make_move_iterator(inner.children.end()));
    right->firstKeys.assign(inner.firstKeys.begin() + static_cast<std::ptrdiff_t>(keep),
                            inner.firstKeys.end());
    inner.children.resize(keep);
    inner.firstKeys.resize(keep);
    inner.recompute();
    right->recompute();
    return right;
  }

  static Inserted insertIntoLeaf(LeafT& leaf, Key key, T&& value) {
    const std::size_t r = leaf.rowAtOrAfter(key.row);
    const bool rowPresent = r < leaf.rows.size() && leaf.rows[r] == key.row;
    std::size_t at = leaf.rowStart(r);
    if (rowPresent) {
      at = leaf.columns.lowerBound(at, leaf.rowEnds[r], key.column);
      if (at < leaf.rowEnds[r] && leaf.columns[at] == key.column) {
        leaf.values[at] = std::move(value);
        return {};
      }
    }
    if (leaf.size() >= kLeafCapacity && at == leaf.size()) {
      // A full leaf growing at its end: start a new leaf instead.
      auto right = Ref<LeafT>::make();
      right->reserve(kLeafCapacity);
      right->push(key.row, key.column, std::move(value));
      return {true, right};
    }
    if (!rowPresent) {
      leaf.rows.insert(r, key.row);
      leaf.rowEnds.insert(leaf.rowEnds.begin() + static_cast<std::ptrdiff_t>(r),
                          static_cast<grid_detail::RowEnd>(at));
    }
    for (std::size_t j = r; j < leaf.rowEnds.size(); ++j) ++leaf.rowEnds[j];
    leaf.columns.insert(at, key.column);
    leaf.values.insert(leaf.values.begin() + static_cast<std::ptrdiff_t>(at), std::move(value));
    ++leaf.count;
    leaf.include(key.column);
    if (leaf.size() <= kLeafCapacity) return {true, nullptr};
    const std::size_t half = leaf.size() / 2;
    auto right = Ref<LeafT>::make();
    right->reserve(kLeafCapacity);
    right->appendFrom(leaf, half, leaf.size());
    leaf.truncate(half);
    return {true, right};
  }

  // Removes a key known to be stored below slot.
  static void eraseFrom(Ref<Node>& slot, Key key) {
    if (slot->isLeaf) {
      eraseFromLeaf(mutableNode<LeafT>(slot), key);
      assert(slot->count == 0 || boundsHold(slot.get()));
      return;
    }
    auto& inner = mutableNode<InnerT>(slot);
    const std::size_t i = inner.childFor(key);
    eraseFrom(inner.children[i], key);
    if (inner.children[i]->count == 0) {
      inner.children.erase(inner.children.begin() + static_cast<std::ptrdiff_t>(i));
      inner.firstKeys.erase(inner.firstKeys.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      inner.firstKeys[i] = firstKeyOf(inner.children[i].get());
      mergeIfSparse(inner, i);
    }
    inner.recompute();
    assert(inner.children.empty() || boundsHold(&inner));
  }

  static void eraseFromLeaf(LeafT& leaf, Key key) {
    const std::size_t r = leaf.rowAtOrAfter(key.row);
    const std::size_t at = leaf.columns.lowerBound(leaf.rowStart(r), leaf.rowEnds[r], key.column);
    leaf.columns.erase(at);
    leaf.values.erase(leaf.values.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t j = r; j < leaf.rowEnds.size(); ++j) --leaf.rowEnds[j];
    if (leaf.rowEnds[r] == leaf.rowStart(r)) {
      leaf.rows.erase(r);
      leaf.rowEnds.erase(leaf.rowEnds.begin() + static_cast<std::ptrdiff_t>(r));
    }
    leaf.recompute();
  }

  // What walks and comparisons rely on, checked in debug builds wherever a
  // node changes: a node's count and column bounds are exactly those of what
  // lies below it (its cells, or its children's own), a leaf's positions
  // ascend row-major, and an inner node's first keys are its children's, ascending.
  static bool boundsHold(const Node* node) {
    Index count = 0;
    Index low = std::numeric_limits<Index>::max();
    Index high = std::numeric_limits<Index>::min();
    if (node->isLeaf) {
      const LeafT& leaf = asLeaf(node);
      if (leaf.size() == 0 || leaf.rowEnds.size() != leaf.rows.size() || leaf.columns.size() != leaf.size() ||
          std::size_t{leaf.rowEnds.back()} != leaf.size())
        return false;
      for (std::size_t r = 0; r < leaf.rows.size(); ++r) {
        if (leaf.rowStart(r) >= std::size_t{leaf.rowEnds[r]} || (r > 0 && leaf.rows[r - 1] >= leaf.rows[r])) return false;
        for (std::size_t at = leaf.rowStart(r) + 1; at < std::size_t{leaf.rowEnds[r]}; ++at)
          if (leaf.columns[at - 1] >= leaf.columns[at]) return false;
        low = std::min(low, leaf.columns[leaf.rowStart(r)]);
        high = std::max(high, leaf.columns[leaf.rowEnds[r] - 1]);
      }
      count = static_cast<Index>(leaf.size());
    } else {
      const InnerT& inner = asInner(node);
      if (inner.children.empty() || inner.firstKeys.size() != inner.children.size()) return false;
      for (std::size_t i = 0; i < inner.children.size(); ++i) {
        const Node* child = inner.children[i].get();
        if (inner.firstKeys[i] != firstKeyOf(child) || (i > 0 && inner.firstKeys[i - 1] >= inner.firstKeys[i]))
          return false;
        count += child->count;
        low = std::min(low, child->minColumn);
        high = std::max(high, child->maxColumn);
      }
    }
    return count == node->count && low == node->minColumn && high == node->maxColumn;
  }

  static std::size_t sizeOf(const Node* node) {
    return node->isLeaf ? asLeaf(node).size() : asInner(node).children.size();
  }

  // Joins a child that has become small with a neighbour when both fit in one
  // node, so that removals do not leave a tree of nearly empty nodes.
  static void mergeIfSparse(InnerT& inner, std::size_t i) {
    const Node* child = inner.children[i].get();
    const std::size_t capacity = child->isLeaf ? kLeafCapacity : kFanout;
    if (sizeOf(child) >= capacity / 4 || inner.children.size() < 2) return;
    const std::size_t left = i + 1 < inner.children.size() ? i : i - 1;
    const Node* a = inner.children[left].get();
    const Node* b = inner.children[left + 1].get();
    if (a->isLeaf != b->isLeaf || sizeOf(a) + sizeOf(b) > capacity) return;
    if (a->isLeaf) {
      auto& target = mutableNode<LeafT>(inner.children[left]);
      const auto& source = asLeaf(inner.children[left + 1].get());
      target.appendFrom(source, 0, source.size());
    } else {
      auto& target = mutableNode<InnerT>(inner.children[left]);
      const auto& source = asInner(inner.children[left + 1].get());
      target.children.insert(target.children.end(), source.children.begin(), source.children.end());
      target.firstKeys.insert(target.firstKeys.end(), source.firstKeys.begin(), source.firstKeys.end());
      target.recompute();
    }
    inner.children.erase(inner.children.begin() + static_cast<std::ptrdiff_t>(left + 1));
    inner.firstKeys.erase(inner.firstKeys.begin() + static_cast<std::ptrdiff_t>(left + 1));
  }

  template <class F>
  static bool walk(const Node* node, Index firstRow, Index lastRow, Index firstColumn, Index lastColumn,
                   F& body) {
    if (node->maxColumn < firstColumn || node->minColumn > lastColumn) return true;
    if (node->isLeaf) {
      const auto& leaf = asLeaf(node);
      std::size_t r = leaf.rowAtOrAfter(firstRow);
      for (; r < leaf.rows.size() && leaf.rows[r] <= lastRow; ++r) {
        const std::size_t end = leaf.rowEnds[r];
        for (std::size_t at = leaf.columns.lowerBound(leaf.rowStart(r), end, firstColumn);
             at < end && leaf.columns[at] <= lastColumn; ++at) {
          if (!grid_detail::proceed(body, leaf.rows[r], leaf.columns[at], leaf.values[at])) return false;
        }
      }
      return true;
    }
    const auto& inner = asInner(node);
    const Key last{lastRow, lastColumn};
    for (std::size_t i = inner.childFor({firstRow, firstColumn});
         i < inner.children.size() && inner.firstKeys[i] <= last; ++i) {
      if (!walk(inner.children[i].get(), firstRow, lastRow, firstColumn, lastColumn, body)) return false;
    }
    return true;
  }

  static Ref<Node> shiftedLeaf(const LeafT& leaf, Index delta) {
    auto copy = Ref<LeafT>::make(leaf);
    grid_detail::IndexList rows;
    rows.reserve(leaf.rows.size());
    for (std::size_t r = 0; r < leaf.rows.size(); ++r) rows.push_back(leaf.rows[r] + delta);
    copy->rows = std::move(rows);
    return copy;
  }

  // Joins nodes of one level under new inner nodes, kFanout to a node, until
  // one node is left: the root.
  static Ref<Node> buildUp(std::vector<Ref<Node>> level) {
    if (level.empty()) return nullptr;
    while (level.size() > 1) {
      std::vector<Ref<Node>> upper;
      upper.reserve(level.size() / kFanout + 1);
      for (std::size_t i = 0; i < level.size(); i += kFanout) {
        auto inner = Ref<InnerT>::make();
        const std::size_t end = std::min(level.size(), i + kFanout);
        inner->children.reserve(end - i);
        inner->firstKeys.reserve(end - i);
        for (std::size_t j = i; j < end; ++j) {
          inner->firstKeys.push_back(firstKeyOf(level[j].get()));
          inner->children.push_back(std::move(level[j]));
        }
        inner->recompute();
        assert(boundsHold(inner.get()));
        upper.push_back(std::move(inner));
      }
      level = std::move(upper);
    }
    return std::move(level.front());
  }

  template <class F>
  void forEachLeaf(F&& body) const {
    for (LeafWalk w(root_.get()); w.leaf; w.next()) body(*w.leaf);
  }

  // Visits the leaves below a node in key order.
  struct LeafWalk {
    explicit LeafWalk(const Node* node) {
      if (node) descend(node);
    }
    void descend(const Node* node) {
      while (!node->isLeaf) {
        stack.emplace_back(&asInner(node), 0);
        node = asInner(node).children.front().get();
      }
      leaf = &asLeaf(node);
    }
    void next() {
      while (!stack.empty()) {
        auto& [inner, i] = stack.back();
        if (++i < inner->children.size()) {
          descend(inner->children[i].get());
          return;
        }
        stack.pop_back();
      }
      leaf = nullptr;
    }
    std::vector<std::pair<const InnerT*, std::size_t>> stack;
    const LeafT* leaf = nullptr;
  };

  static bool equalNodes(const Node* a, const Node* b) {
    if (a == b) return true;
    if (a->count != b->count || a->minColumn != b->minColumn || a->maxColumn != b->maxColumn) return false;
    if (a->isLeaf && b->isLeaf) return asLeaf(a) == asLeaf(b);
    if (!a->isLeaf && !b->isLeaf) {
      const auto& x = asInner(a);
      const auto& y = asInner(b);
      if (x.firstKeys == y.firstKeys) {
        // Same partition of keys: the children pair up one to one.
        for (std::size_t i = 0; i < x.children.size(); ++i) {
          if (!equalNodes(x.children[i].get(), y.children[i].get())) return false;
        }
        return true;
      }
    }
    return equalCells(a, b);
  }

  // Compares two subtrees of different shape cell by cell, still skipping the
  // leaves they share.
  static bool equalCells(const Node* a, const Node* b) {
    LeafWalk x(a), y(b);
    std::size_t i = 0, j = 0, rx = 0, ry = 0;
    while (x.leaf && y.leaf) {
      if (i == 0 && j == 0 && x.leaf == y.leaf) {
        x.next();
        y.next();
        continue;
      }
      while (x.leaf->rowEnds[rx] <= i) ++rx;
      while (y.leaf->rowEnds[ry] <= j) ++ry;
      if (x.leaf->rows[rx] != y.leaf->rows[ry] || x.leaf->columns[i] != y.leaf->columns[j] ||
          !(x.leaf->values[i] == y.leaf->values[j])) {
        return false;
      }
      if (++i == x.leaf->size()) {
        x.next();
        i = rx = 0;
      }
      if (++j == y.leaf->size()) {
        y.next();
        j = ry = 0;
      }
    }
    return !x.leaf && !y.leaf;
  }

  template <class F>
  static bool differences(const Node* a, const Node* b, F& body) {
    if (a == b) return true;
    if (a && b && !a->isLeaf && !b->isLeaf) {
      const auto& x = asInner(a);
      const auto& y = asInner(b);
      if (x.firstKeys == y.firstKeys) {
        // Same partition of keys: the children pair up one to one.
        for (std::size_t i = 0; i < x.children.size(); ++i) {
          if (!differences(x.children[i].get(), y.children[i].get(), body)) return false;
        }
        return true;
      }
    }
    return differentCells(a, b, body);
  }

  // One side's cells in key order, skipping a leaf shared with the other side
  // while both stand at its start.
  struct CellCursor {
    explicit CellCursor(const Node* node) : walk(node) {}
    LeafWalk walk;
    std::size_t at = 0;
    std::size_t row = 0;
    bool done() const { return !walk.leaf; }
    Key key() {
      while (walk.leaf->rowEnds[row] <= at) ++row;
      return {walk.leaf->rows[row], walk.leaf->columns[at]};
    }
    const T& value() const { return walk.leaf->values[at]; }
    void advance() {
      if (++at == walk.leaf->size()) nextLeaf();
    }
    void nextLeaf() {
      walk.next();
      at = row = 0;
    }
  };

  // Merges the cells of two subtrees of different shape.
  template <class F>
  static bool differentCells(const Node* a, const Node* b, F& body) {
    CellCursor x(a), y(b);
    while (!x.done() || !y.done()) {
      if (!x.done() && !y.done() && x.at == 0 && y.at == 0 && x.walk.leaf == y.walk.leaf) {
        x.nextLeaf();
        y.nextLeaf();
        continue;
      }
      if (y.done() || (!x.done() && x.key() < y.key())) {
        Key k = x.key();
        if (!grid_detail::proceed(body, k.row, k.column, &x.value(), static_cast<const T*>(nullptr)))
          return false;
        x.advance();
      } else if (x.done() || y.key() < x.key()) {
        Key k = y.key();
        if (!grid_detail::proceed(body, k.row, k.column, static_cast<const T*>(nullptr), &y.value()))
          return false;
        y.advance();
      } else {
        Key k = x.key();
        if (!(x.value() == y.value()) && !grid_detail::proceed(body, k.row, k.column, &x.value(), &y.value()))
          return false;
        x.advance();
        y.advance();
      }
    }
    return true;
  }

  Ref<Node> root_;
};

}  // namespace tavlo

// Grids of hashable values hash by content: equal grids hash equally whatever
// their storage. Visits every stored value.
template <class T>
struct std::hash<tavlo::SparseGrid<T>> {
  std::size_t operator()(const tavlo::SparseGrid<T>& grid) const { return grid.hash(std::hash<T>{}); }
};
