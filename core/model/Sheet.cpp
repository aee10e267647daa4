/*
 * Sheet's comparison, hashing and line-format helpers. Row formats go through the RowFormats run
 * collection. Columns are a vector of ColumnFormat runs reached through columns->, so column
 * queries scan every run. Equality is the identity fields (id, name, role, visibility, namespace
 * flag) plus hasSameContent. The hash covers the identity fields and most of the content, though
 * not keptCells.
 */
#include "core/model/Sheet.h"

#include <algorithm>

#include "core/model/ValueHash.h"

namespace tavlo {

bool Sheet::hasSameContent(const Sheet& other) const {
  // Cells first: they differ most often, and shared grids compare in O(1).
  return cells == other.cells && columns == other.columns && rowFormats == other.rowFormats &&
         frozen == other.frozen && merges == other.merges &&
         ValueHash::sameOptionalText(tabColor, other.tabColor) &&
         defaultColumnWidth == other.defaultColumnWidth && defaultRowHeight == other.defaultRowHeight &&
         richTextSources == other.richTextSources && keptCells == other.keptCells;
}

bool operator==(const Sheet& a, const Sheet& b) {
  return a.id == b.id && ValueHash::sameText(a.name, b.name) && a.role == b.role &&
         a.visibility == b.visibility && a.writesOtherNamespaces == b.writesOtherNamespaces &&
         a.hasSameContent(b);
}

std::optional<CellRange> Sheet::contentRange() const {
  std::optional<CellAddress> low, high;
  cells.forEach([&](CellAddress address, const Cell& cell) {
    // Cells with neither a value nor a formula do not widen the range.
    if (cell.value.isEmpty() && !cell.hasFormula()) return;
    if (!low) {
      low = high = address;
      return;
    }
    // The first cell fixes the top row, but columns come in any order, so both column bounds are
    // tracked: cells at B2 and A5 give A2:B5.
    low->column = std::min(low->column, address.column);
    high->column = std::max(high->column, address.column);
    high->row = address.row;  // rows come in ascending order
  });
  if (!low) return std::nullopt;
  return CellRange(*low, *high);
}

std::optional<LineSpan> Sheet::clampedSpan(SheetAxis axis, LineSpan span) {
  // A span of -3...5 becomes 0...5; a span wholly below zero, wholly past the axis limit, or
  // inverted gives none.
  const int lower = std::max(span.lower, 0);
  const int upper = std::min(span.upper, limit(axis) - 1);
  if (lower > upper) return std::nullopt;
  return LineSpan{lower, upper};
}

void Sheet::setColumnWidth(std::optional<double> width, LineSpan span) {
  updateColumns(span, [&](ColumnFormat& format) { format.width = width; });
}

void Sheet::setRowHeight(std::optional<double> height, LineSpan span) {
  updateRows(span, [&](RowFormat& format) { format.height = height; });
}

void Sheet::setHidden(bool hidden, SheetAxis axis, LineSpan span) {
  if (axis == SheetAxis::columns) {
    updateColumns(span, [&](ColumnFormat& format) { format.hidden = hidden; });
  } else {
    updateRows(span, [&](RowFormat& format) { format.hidden = hidden; });
  }
}

bool Sheet::isHidden(SheetAxis axis, int index) const {
  if (axis == SheetAxis::rows) {
    const RowFormat* format = rowFormats.find(index);
    return format && format->hidden;
  }
  // One linear scan over the runs; any hidden run that covers the index hides it.
  return std::any_of(columns->begin(), columns->end(), [&](const ColumnFormat& run) {
    return run.hidden && run.first <= index && index <= run.last;
  });
}

std::vector<int> Sheet::hiddenLines(SheetAxis axis, LineSpan span) const {
  if (axis == SheetAxis::rows) return rowFormats.hiddenRows(span);
  std::vector<int> result;
  for (const ColumnFormat& run : *columns) {
    if (!run.hidden) continue;
    for (std::int64_t c = std::max(run.first, span.lower); c <= std::min(run.last, span.upper); ++c) {
      result.push_back(static_cast<int>(c));
    }
  }
  // Sorting makes the list ascend whatever order the column runs are stored in.
  std::sort(result.begin(), result.end());
  return result;
}

void Sheet::freeze(int rows, int columns) {
  // Nothing positive on either axis clears the panes; freeze(1, 0) keeps the top row in place.
  if (rows <= 0 && columns <= 0) {
    frozen.reset();
  } else {
    frozen = FrozenPanes{rows, columns};
  }
}

std::vector<ColumnFormat> Sheet::normalizedColumns(std::vector<ColumnFormat> runs) {
  // The sort is stable, so runs with the same first column keep their given order. Only touching
  // runs with the same format join: 1...3 and 4...6 of one width become 1...6, while overlapping
  // runs stay separate.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const ColumnFormat& a, const ColumnFormat& b) { return a.first < b.first; });
  std::vector<ColumnFormat> result;
  result.reserve(runs.size());
  for (const ColumnFormat& run : runs) {
    if (run.saysNothing()) continue;
    // Widened to 64 bits so that a run ending at the largest int cannot overflow the sum.
    if (!result.empty() && std::int64_t{result.back().last} + 1 == run.first &&
        result.back().sameFormat(run)) {
      result.back().last = run.last;
    } else {
      result.push_back(run);
    }
  }
  return result;
}

}  // namespace tavlo

std::size_t std::hash<tavlo::ColumnFormat>::operator()(const tavlo::ColumnFormat& format) const {
  std::size_t seed = 0;
  tavlo::ValueHash::add(seed, format.first);
  tavlo::ValueHash::add(seed, format.last);
  tavlo::ValueHash::addDouble(seed, format.width);
  tavlo::ValueHash::add(seed, format.hidden);
  tavlo::ValueHash::add(seed, format.styleIndex);
  return seed;
}

std::size_t std::hash<tavlo::Sheet>::operator()(const tavlo::Sheet& sheet) const {
  using namespace tavlo::ValueHash;
  std::size_t seed = 0;
  add(seed, sheet.id);
  addText(seed, sheet.name);
  // The role is hashed through its AI flag and, when present, its authorship.
  tavlo::hashCombine(seed, sheet.role.isAI());
  if (sheet.role.authorship())
    tavlo::hashCombine(seed, std::hash<tavlo::AIAuthorship>{}(*sheet.role.authorship()));
  add(seed, static_cast<int>(sheet.visibility));
  tavlo::hashCombine(seed, sheet.cells.hash([](const tavlo::Cell& cell) { return cell.hash(); }));
  for (const auto& run : *sheet.columns) tavlo::hashCombine(seed, std::hash<tavlo::ColumnFormat>{}(run));
  // Each list's size follows its element hashes, so the list lengths are hashed as well.
  tavlo::hashCombine(seed, sheet.columns->size());
  tavlo::hashCombine(seed, std::hash<tavlo::RowFormats>{}(sheet.rowFormats));
  tavlo::hashCombine(seed, sheet.frozen.has_value());
  if (sheet.frozen) {
    add(seed, sheet.frozen->rows);
    add(seed, sheet.frozen->columns);
  }
  for (const auto& range : *sheet.merges) tavlo::hashCombine(seed, std::hash<tavlo::CellRange>{}(range));
  tavlo::hashCombine(seed, sheet.merges->size());
  addOptionalText(seed, sheet.tabColor);
  addDouble(seed, sheet.defaultColumnWidth);
  addDouble(seed, sheet.defaultRowHeight);
  tavlo::hashCombine(seed, std::hash<tavlo::SparseGrid<int>>{}(sheet.richTextSources));
  return seed;
}
