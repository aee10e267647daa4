#pragma once
// One worksheet: identity and tab name, role (the user's own sheet or an AI
// sheet), visibility, cells, column and row formats, frozen panes, merged
// ranges and a few worksheet properties carried from and to .xlsx files. A
// plain value: its large members sit behind shared storage, so copying a sheet
// is O(1) and comparing two versions costs what differs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AIAuthorship.h"
#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "core/model/KeptMarkup.h"
#include "core/model/RowFormats.h"
#include "core/model/Shared.h"
#include "core/model/SheetAxis.h"
#include "core/model/SparseGrid.h"

namespace tavlo {

// One of the user's own sheets (AI tools only read it), or an AI sheet with its authorship.
class SheetRole {
 public:
  static SheetRole original() { return SheetRole(); }
  static SheetRole ai(AIAuthorship authorship) { return SheetRole(std::move(authorship)); }

  bool isAI() const { return authorship_.has_value(); }
  // The authorship of an AI sheet; none for an original sheet.
  const std::optional<AIAuthorship>& authorship() const { return authorship_; }

  friend bool operator==(const SheetRole&, const SheetRole&) = default;

 private:
  SheetRole() = default;
  explicit SheetRole(AIAuthorship authorship) : authorship_(std::move(authorship)) {}
  std::optional<AIAuthorship> authorship_;
};

enum class SheetVisibility : std::uint8_t { visible, hidden, veryHidden };

// Adjacent columns first...last (inclusive) sharing one format.
struct ColumnFormat {
  int first = 0;
  int last = 0;
  std::optional<double> width = std::nullopt;  // characters; none: the default width
  bool hidden = false;
  std::optional<int> styleIndex = std::nullopt;  // cell format given to the whole run
  // The columns' grouping as the file gave it (as for rows), kept by a save.
  std::uint8_t outlineLevel = 0;
  bool collapsed = false;
  // What the file's column element held beside the format (best fit, a
  // phonetic flag): kept while the format stays as read.
  KeptMarkupRef kept;

  // True when the run states nothing (default width, visible, no style, no
  // group, nothing kept).
  bool saysNothing() const { return sameFormat(ColumnFormat{}); }
  // Same width, hidden flag, style and grouping, whatever either keeps and
  // whatever the columns.
  bool sameSettings(const ColumnFormat& other) const {
    return width == other.width && hidden == other.hidden && styleIndex == other.styleIndex &&
           outlineLevel == other.outlineLevel && collapsed == other.collapsed;
  }
  // The same settings and the same kept markup, whatever the columns: every
  // field but the two that place the run.
  bool sameFormat(const ColumnFormat& other) const {
    return sameSettings(other) && sameKeptMarkup(kept, other.kept);
  }

  friend bool operator==(const ColumnFormat& a, const ColumnFormat& b) {
    return a.first == b.first && a.last == b.last && a.sameFormat(b);
  }
};

// What a value cell's tag held beside its value, with the value it was read
// with: written again only while the cell still holds that value, so no
// road that changes a cell has to remember to drop it.
struct KeptCell {
  KeptMarkupRef markup;
  CellValue value;

  friend bool operator==(const KeptCell& a, const KeptCell& b) {
    return sameKeptMarkup(a.markup, b.markup) && a.value == b.value;
  }
};

struct FrozenPanes {
  int rows = 0;     // rows at the top that stay in place
  int columns = 0;  // columns at the left that stay in place

  friend bool operator==(const FrozenPanes&, const FrozenPanes&) = default;
};

struct Sheet {
  // A new, visible, empty sheet.
  Sheet(std::int64_t id, std::string name, SheetRole role = SheetRole::original())
      : id(id), name(std::move(name)), role(std::move(role)) {}

  std::int64_t id;   // unique in its workbook; kept through renames and moves
  std::string name;  // the tab name
  SheetRole role;
  SheetVisibility visibility = SheetVisibility::visible;
  SparseGrid<Cell> cells;
  // Column runs; sorted, without blank runs and with touching equal runs joined
  // after any change through the column operations below.
  Shared<std::vector<ColumnFormat>> columns;
  RowFormats rowFormats;
  std::optional<FrozenPanes> frozen;
  // In the order they were added or read.
  Shared<std::vector<CellRange>> merges;
  // The tab colour as the file's rgb text, kept unchanged.
  std::optional<std::string> tabColor;
  std::optional<double> defaultColumnWidth;  // characters, as the file states it
  std::optional<double> defaultRowHeight;    // points, as the file states it
  // For cells whose text came from a rich-text shared string: that string's
  // position in the file's table, so a save can refer to it again. A grid, so
  // that an edit of one cell copies O(log n) of it, not the whole map.
  SparseGrid<int> richTextSources;
  // For value cells whose file tag held attributes the model does not (a
  // picture in a cell, phonetic guides): those, with the value they belong
  // to. A grid beside the cells, moved with them by inserted and deleted
  // lines; formula cells keep theirs in the formula.
  SparseGrid<KeptCell> keptCells;
  // Whether a save may write what its elements kept in other namespaces (an
  // extension's attribute, a row's font descent). Not for a copy: its part
  // is new, and its root names no namespace ignorable, as a consumer
  // requires of an attribute it does not know; so no save of the copy
  // writes them, the first or any later one.
  bool writesOtherNamespaces = true;

  // Whether both hold the same worksheet content: everything but id, name,
  // role and visibility. Costs what differs between the two.
  bool hasSameContent(const Sheet& other) const;

  // The smallest range covering every cell with a value or a formula (cells that
  // only carry a style do not count); none when there is no such cell.
  std::optional<CellRange> contentRange() const;

  // --- Column and row formats ---------------------------------------------------

  // Lets body change the format of every column of the span (clamped to the
  // sheet), splitting runs where the span cuts them; columns without a run start
  // from the blank format. The body gets each piece with first and last set and
  // changes only its format. The runs are normalised afterwards.
  template <class F>
  void updateColumns(LineSpan span, F&& body);
  // Lets body change the format of every row of the span (clamped to the sheet);
  // formats that then say nothing are removed. The body sees a format, not a
  // row: it runs once per stretch of rows that share one.
  template <class F>
  void updateRows(LineSpan span, F&& body) {
    if (auto clamped = clampedSpan(SheetAxis::rows, span)) rowFormats.update(*clamped, std::forward<F>(body));
  }

  // The largest column width (characters) and row height (points) a sheet
  // can have.
  static constexpr double maxColumnWidth = 255;
  static constexpr double maxRowHeight = 409;

  void setColumnWidth(std::optional<double> width, LineSpan columns);
  void setRowHeight(std::optional<double> height, LineSpan rows);
  void setHidden(bool hidden, SheetAxis axis, LineSpan span);
  bool isHidden(SheetAxis axis, int index) const;
  // The hidden rows or columns within the span (not clamped), ascending.
  std::vector<int> hiddenLines(SheetAxis axis, LineSpan span) const;
  // Freezes rows at the top and columns at the left; both 0 or below unfreeze.
  void freeze(int rows, int columns);

  // Runs sorted by first column, blank runs dropped, touching runs with equal
  // formats joined.
  static std::vector<ColumnFormat> normalizedColumns(std::vector<ColumnFormat> runs);

  friend bool operator==(const Sheet& a, const Sheet& b);

 private:
  static std::optional<LineSpan> clampedSpan(SheetAxis axis, LineSpan span);
};

template <class F>
void Sheet::updateColumns(LineSpan span, F&& body) {
  const auto clamped = clampedSpan(SheetAxis::columns, span);
  if (!clamped) return;
  const int first = clamped->lower, last = clamped->upper;
  std::vector<ColumnFormat> runs = *columns;
  std::stable_sort(runs.begin(), runs.end(),
                   [](const ColumnFormat& a, const ColumnFormat& b) { return a.first < b.first; });
  std::vector<ColumnFormat> output;
  output.reserve(runs.size() + 3);
  auto changed = [&](int from, int to, ColumnFormat format) {
    format.first = from;
    format.last = to;
    const ColumnFormat before = format;
    body(format);
    // What the file kept beside a format belongs to the format as read.
    if (!format.sameSettings(before)) format.kept.reset();
    format.first = from;
    format.last = to;
    output.push_back(format);
  };
  std::int64_t nextUncovered = first;
  for (const ColumnFormat& run : runs) {
    if (run.last < first || run.first > last) {
      output.push_back(run);
      continue;
    }
    if (run.first < first) {
      ColumnFormat before = run;
      before.last = first - 1;
      output.push_back(before);
    }
    const int coveredStart = std::max(run.first, first);
    const int coveredEnd = std::min(run.last, last);
    if (nextUncovered < coveredStart) {
      changed(static_cast<int>(nextUncovered), coveredStart - 1, ColumnFormat{});
    }
    changed(coveredStart, coveredEnd, run);
    nextUncovered = std::int64_t{coveredEnd} + 1;
    if (run.last > last) {
      ColumnFormat after = run;
      after.first = last + 1;
      output.push_back(after);
    }
  }
  if (nextUncovered <= last) changed(static_cast<int>(nextUncovered), last, ColumnFormat{});
  std::vector<ColumnFormat> normalized = normalizedColumns(std::move(output));
  if (normalized != *columns) columns.mutate() = std::move(normalized);
}

}  // namespace tavlo

template <>
struct std::hash<tavlo::ColumnFormat> {
  std::size_t operator()(const tavlo::ColumnFormat& format) const;
};
template <>
struct std::hash<tavlo::Sheet> {
  // Visits every stored cell.
  std::size_t operator()(const tavlo::Sheet& sheet) const;
};
