#pragma once
// A sheet's row formats: a format per row, stored as runs of consecutive rows
// that share it, so that hiding or sizing a million rows stores one run. The
// runs are kept canonical (sorted, no blank formats, touching equal runs
// joined), so two collections are equal exactly when they give every row the
// same format. Runs sit in a persistent ordered tree keyed by their first row,
// so a change costs O(log runs) in whatever order rows come, and copies share
// everything a change does not touch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/KeptMarkup.h"
#include "core/model/SparseGrid.h"

namespace tavlo {

struct RowFormat {
  std::optional<double> height = std::nullopt;  // points; none: the default height
  bool hidden = false;
  std::optional<int> styleIndex = std::nullopt;  // a cell format index given to the whole row
  // The row's grouping as the file gave it (0: in no group; at most 7), and
  // whether the group it closes is shown collapsed. Nothing here edits
  // groups, but a save keeps them.
  std::uint8_t outlineLevel = 0;
  bool collapsed = false;
  // What the file's row element held beside the format (its font descent,
  // thick borders, phonetic flag): kept while the format stays as read.
  KeptMarkupRef kept;

  // True when the format states nothing (default height, visible, no style,
  // no group, nothing kept).
  bool saysNothing() const { return *this == RowFormat{}; }
  // Same height, hidden flag, style and grouping, whatever either keeps.
  bool sameSettings(const RowFormat& other) const {
    return height == other.height && hidden == other.hidden && styleIndex == other.styleIndex &&
           outlineLevel == other.outlineLevel && collapsed == other.collapsed;
  }

  friend bool operator==(const RowFormat& a, const RowFormat& b) {
    return a.sameSettings(b) && sameKeptMarkup(a.kept, b.kept);
  }
};

// Rows first...last (inclusive) share one format.
struct RowRun {
  int first = 0;
  int last = 0;
  RowFormat format;

  friend bool operator==(const RowRun&, const RowRun&) = default;
};

class RowFormats {
 public:
  RowFormats() = default;

  // The format of one row; null when it has none.
  const RowFormat* find(int row) const;
  std::optional<RowFormat> get(int row) const {
    const RowFormat* format = find(row);
    return format ? std::optional<RowFormat>(*format) : std::nullopt;
  }

  // Gives the row a format; none, or a format that says nothing, removes it.
  void set(int row, std::optional<RowFormat> format) { assign({row, row}, std::move(format)); }
  // Gives every row of the span the same format (or removes them).
  void assign(LineSpan rows, std::optional<RowFormat> format);

  // Lets body change the format of every row of the span, rows without a format
  // starting from the blank one; formats that then say nothing are removed. The
  // body sees formats, not rows: it runs once per stretch of rows sharing a format.
  template <class F>
  void update(LineSpan rows, F&& body) {
    replace(rows, [&](const RowFormat& old) {
      RowFormat changed = old;
      body(changed);
      // What the file kept beside a format belongs to the format as read.
      if (!changed.sameSettings(old)) changed.kept.reset();
      return changed;
    });
  }

  bool isEmpty() const { return runs_.isEmpty(); }
  // The number of rows that have a format.
  std::int64_t rowCount() const;
  // The runs, ascending (a list made for the caller: O(runs)).
  std::vector<RowRun> runs() const;
  // Calls body(run) for every run, ascending, without allocating.
  template <class F>
  void forEachRun(F&& body) const {
    runs_.forEachEntry([&](std::int64_t, std::int64_t first, const Tail& tail) {
      body(RowRun{static_cast<int>(first), tail.last, tail.format});
    });
  }

  // Calls body(row, format) for every row with a format, ascending.
  template <class F>
  void forEach(F&& body) const {
    forEachRun([&](const RowRun& run) {
      for (std::int64_t row = run.first; row <= run.last; ++row) body(static_cast<int>(row), run.format);
    });
  }

  // The hidden rows within the span, ascending.
  std::vector<int> hiddenRows(LineSpan rows) const;

  // Builds from runs in any order, as a file reader or a structure edit has them;
  // later runs win where runs overlap.
  static RowFormats fromRuns(const std::vector<RowRun>& runs);

  bool sharesStorageWith(const RowFormats& other) const { return runs_.sharesStorageWith(other.runs_); }
  friend bool operator==(const RowFormats&, const RowFormats&) = default;

 private:
  // A run without its first row, which is its key.
  struct Tail {
    int last = 0;
    RowFormat format;
    friend bool operator==(const Tail&, const Tail&) = default;
  };

  template <class F>
  void replace(LineSpan rows, F&& change);
  // The runs that overlap or touch rows lo...hi, ascending.
  std::vector<RowRun> runsNear(std::int64_t lo, std::int64_t hi) const;
  // Puts `window` where `old` was (both ascending, covering the same rows).
  void store(const std::vector<RowRun>& old, const std::vector<RowRun>& window);

  // Keyed by (0, first row): one grid row holds every run.
  SparseGrid<Tail> runs_;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::RowFormat> {
  std::size_t operator()(const tavlo::RowFormat& format) const;
};
template <>
struct std::hash<tavlo::RowFormats> {
  std::size_t operator()(const tavlo::RowFormats& formats) const;
};

// --- implementation ------------------------------------------------------------

#include <algorithm>

namespace tavlo {

// Rewrites the rows of the span: every stretch that shares a format (rows
// without one count as blank) gets change(format). Only the runs that touch the
// span are rebuilt; nothing is written when the result is the same.
template <class F>
void RowFormats::replace(LineSpan rows, F&& change) {
  if (rows.lower > rows.upper) return;
  const std::int64_t lo = rows.lower, hi = rows.upper;
  // The runs that overlap or touch the span: they may be split or joined.
  const std::vector<RowRun> near = runsNear(lo, hi);

  std::vector<RowRun> window;
  auto emit = [&](std::int64_t first, std::int64_t last, const RowFormat& format) {
    if (first > last || format.saysNothing()) return;
    if (!window.empty() && window.back().last + std::int64_t{1} == first && window.back().format == format) {
      window.back().last = static_cast<int>(last);
    } else {
      window.push_back({static_cast<int>(first), static_cast<int>(last), format});
    }
  };
  const RowFormat blank;
  std::int64_t next = lo;  // the first row of the span not yet written
  for (auto it = near.begin(); it != near.end(); ++it) {
    emit(it->first, std::min<std::int64_t>(it->last, lo - 1), it->format);
    const std::int64_t from = std::max<std::int64_t>(it->first, lo);
    const std::int64_t to = std::min<std::int64_t>(it->last, hi);
    if (from <= to) {
      emit(next, from - 1, change(blank));
      emit(from, to, change(it->format));
      next = to + 1;
    }
    if (it->last > hi) {
      emit(next, hi, change(blank));
      next = hi + 1;
      emit(std::max<std::int64_t>(it->first, hi + 1), it->last, it->format);
    }
  }
  emit(next, hi, change(blank));

  if (near != window) store(near, window);
}

}  // namespace tavlo
