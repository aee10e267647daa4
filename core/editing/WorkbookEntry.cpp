// Writing cell contents: typed input, pasted texts, clearing and filling a row
// down. Only the cell grid of the sheet changes; recalculation is the caller's.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/editing/CellBatch.h"
#include "core/editing/FormulaText.h"
#include "core/editing/ReferenceShift.h"
#include "core/formats/CellInput.h"
#include "core/model/UnwritableTextError.h"
#include "core/model/Workbook.h"

namespace tavlo {

namespace {

// The address itself, or the top-left cell of the first merge holding it: a
// merged area shows only that cell, so that is where its content lives.
CellAddress entryTarget(const std::vector<CellRange>& merges, CellAddress address) {
  for (const CellRange& merge : merges) {
    if (merge.contains(address)) return merge.start();
  }
  return address;
}

// The merges of a sheet by their rows, for entering many cells: finding the
// merges over a row costs O(log merges + those found), not a look at every
// merge. An interval tree laid out in a list sorted by first row: the middle
// of each part is its root, and every root knows the last row below it.
class MergeIndex {
 public:
  explicit MergeIndex(const std::vector<CellRange>& merges) : merges_(merges) {
    order_.resize(merges.size());
    for (std::size_t i = 0; i < merges.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return merges[a].start().row < merges[b].start().row; });
    lastRowBelow_.resize(order_.size());
    if (!order_.empty()) fillLastRows(0, order_.size());
  }

  // The same as entryTarget over the whole list.
  CellAddress target(CellAddress address) const {
    std::size_t first = merges_.size();
    if (!order_.empty()) find(0, order_.size(), address, first);
    return first < merges_.size() ? merges_[first].start() : address;
  }

 private:
  int fillLastRows(std::size_t lo, std::size_t hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    int last = merges_[order_[mid]].end().row;
    if (lo < mid) last = std::max(last, fillLastRows(lo, mid));
    if (mid + 1 < hi) last = std::max(last, fillLastRows(mid + 1, hi));
    return lastRowBelow_[mid] = last;
  }

  // Lowers `first` to the position in the list of every merge in [lo, hi) that holds the address.
  void find(std::size_t lo, std::size_t hi, CellAddress address, std::size_t& first) const {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (lastRowBelow_[mid] < address.row) return;
    if (lo < mid) find(lo, mid, address, first);
    const CellRange& merge = merges_[order_[mid]];
    if (merge.start().row > address.row) return;  // so does every merge after it
    if (merge.contains(address)) first = std::min(first, order_[mid]);
    if (mid + 1 < hi) find(mid + 1, hi, address, first);
  }

  const std::vector<CellRange>& merges_;
  std::vector<std::size_t> order_;  // positions in merges_, by first row
  std::vector<int> lastRowBelow_;   // by position in order_: the last row of its part
};

// Writes the input into the cell at `target`, the top-left cell of a merge
// where the address given lay in one; a cell left blank is removed.
void enterAt(Workbook& book, const CellInput& input, CellAddress target, std::size_t sheetIndex) {
  Cell cell = book.sheet(sheetIndex).cells.get(target).value_or(Cell());
  switch (input.kind()) {
    case CellInput::Kind::value:
      cell.value = *input.asValue();
      cell.setFormula(std::nullopt);
      break;
    case CellInput::Kind::formula:
      UnwritableTextError::check(UnwritableTextError::Kind::formula, *input.asFormula(), target);
      cell.value = CellValue::empty();
      cell.setFormula(CellFormula(*input.asFormula()));
      break;
    case CellInput::Kind::number: {
      const CellInput::Number& number = *input.asNumber();
      cell.value = CellValue::number(number.value);
      cell.setFormula(std::nullopt);
      // A cell that already shows a number format keeps it: a date typed into
      // a percentage cell stays a percentage.
      if (number.format && book.styles->showsGeneral(cell.styleIndex)) {
        cell.styleIndex = book.styleIndex(cell.styleIndex, *number.format);
      }
      break;
    }
    case CellInput::Kind::clear:
      cell.value = CellValue::empty();
      cell.setFormula(std::nullopt);
      break;
  }
  book.journal.noteWritten(book.sheet(sheetIndex).id, CellRange(target));
  // The grid keeps its storage when the cell is unchanged, so entering what a
  // cell already holds leaves the workbook equal and sharing.
  const Cell* stored = book.sheet(sheetIndex).cells.find(target);
  if (cell.isBlank() ? stored == nullptr : (stored && *stored == cell)) return;
  SparseGrid<Cell>& cells = book.mutableSheet(sheetIndex).cells;
  if (cell.isBlank()) {
    cells.erase(target);
  } else {
    cells.set(target, std::move(cell));
  }
}

}  // namespace

void Workbook::enter(const CellInput& input, CellAddress address, std::size_t sheetIndex) {
  enterAt(*this, input, entryTarget(*sheet(sheetIndex).merges, address), sheetIndex);
}

int Workbook::styleIndex(int basedOn, const SuggestedFormat& numberFormat) {
  const auto& formats = styles->cellFormats;
  CellFormat candidate = basedOn >= 0 && static_cast<std::size_t>(basedOn) < formats.size()
                             ? formats[static_cast<std::size_t>(basedOn)]
                             : CellFormat{};
  candidate.numberFormatID = numberFormat.kind == CellInput::SuggestedFormat::Kind::builtin
                                 ? numberFormat.id
                                 : numberFormatID(numberFormat.code);
  const auto& current = styles->cellFormats;  // numberFormatID may have unshared the table
  auto found = std::find(current.begin(), current.end(), candidate);
  if (found != current.end()) return static_cast<int>(found - current.begin());
  if (current.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("The style table is full.");
  }
  auto& appendable = styles.mutate().cellFormats;
  appendable.push_back(candidate);
  return static_cast<int>(appendable.size() - 1);
}

void Workbook::paste(const std::vector<std::vector<std::string>>& rows, CellAddress origin,
                     std::size_t sheetIndex) {
  // Entering changes cells only, so the merges (and their index) stay as they are.
  const Shared<std::vector<CellRange>> merges = sheet(sheetIndex).merges;
  const MergeIndex index(*merges);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t row = std::int64_t{origin.row} + static_cast<std::int64_t>(i);
    if (row >= CellAddress::maxRows) break;
    const std::vector<std::string>& texts = rows[i];
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::int64_t column = std::int64_t{origin.column} + static_cast<std::int64_t>(j);
      if (column >= CellAddress::maxColumns) break;
      enterAt(*this, CellInput::parse(texts[j], dateSystem),
              index.target(CellAddress(static_cast<int>(row), static_cast<int>(column))), sheetIndex);
    }
  }
}

void Workbook::clearContents(const CellRange& range, std::size_t sheetIndex) {
  // Only stored cells are visited, so clearing whole columns or the whole sheet
  // costs the cells it holds. Merges are not consulted.
  journal.noteWritten(sheet(sheetIndex).id, range);
  std::vector<CellBatch::Change> changed;
  sheet(sheetIndex).cells.forEachIn(range, [&](CellAddress address, const Cell& cell) {
    if (cell.value.isEmpty() && !cell.hasFormula() && cell.styleIndex != 0) return;  // nothing to clear
    std::optional<Cell> cleared;
    if (cell.styleIndex != 0) cleared = Cell(CellValue::empty(), std::nullopt, cell.styleIndex);
    changed.emplace_back(address, std::move(cleared));
  });
  if (changed.empty()) return;
  CellBatch::apply(mutableSheet(sheetIndex).cells, std::move(changed));
}

void Workbook::fillDown(int row, LineSpan columns, int through, std::size_t sheetIndex) {
  through = std::min(through, CellAddress::maxRows - 1);
  if (row < 0 || row >= through) return;
  const int firstColumn = std::max(columns.lower, 0);
  const int lastColumn = std::min(columns.upper, CellAddress::maxColumns - 1);
  if (firstColumn > lastColumn) return;
  const CellRange targets(CellAddress(row + 1, firstColumn), CellAddress(through, lastColumn));
  journal.noteWritten(sheet(sheetIndex).id, targets);
  // The source's content moved `rows` down: a formula with its relative references moved.
  auto filled = [](const Cell& source, CellAddress at, int rows) {
    const CellFormula* formula = source.formula();
    if (!formula) return source;
    return Cell(CellValue::empty(),
                CellFormula(ReferenceShift::shift(FormulaText::at(*formula, at), rows, 0), std::nullopt,
                            std::nullopt, FormulaStatus::pending()),
                source.styleIndex);
  };

  const std::vector<CellRange>& merges = *sheet(sheetIndex).merges;
  const CellRange reach(CellAddress(row, firstColumn), targets.end());
  if (std::any_of(merges.begin(), merges.end(), [&](const CellRange& merge) {
        return merge.intersection(reach).has_value();
      })) {
    // A merged area shows its top-left cell only: a source inside one is what
    // that cell holds, and a target inside one gives its content to that cell,
    // as entering does, so nothing is left hidden behind the merge.
    // Every column copies its source as it was before the fill: a target of
    // an earlier column may be the very cell a later column's source shows.
    const MergeIndex index(merges);
    std::vector<std::pair<CellAddress, std::optional<Cell>>> sources;
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const CellAddress from = index.target(CellAddress(row, column));
      sources.emplace_back(from, sheet(sheetIndex).cells.get(from));
    }
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const auto& [from, source] = sources[static_cast<std::size_t>(column - firstColumn)];
      for (int target = row + 1; target <= through; ++target) {
        const CellAddress to = index.target(CellAddress(target, column));
        journal.noteWritten(sheet(sheetIndex).id, CellRange(to));
        SparseGrid<Cell>& cells = mutableSheet(sheetIndex).cells;
        if (source) {
          cells.set(to, filled(*source, from, target - row));
        } else {
          cells.erase(to);
        }
      }
    }
    return;
  }

  // An empty source empties its column below: only the stored cells there need
  // visiting, however far down the fill reaches.
  std::vector<CellBatch::Change> emptied;
  sheet(sheetIndex).cells.forEachIn(targets, [&](CellAddress address, const Cell&) {
    if (!sheet(sheetIndex).cells.find(row, address.column)) emptied.emplace_back(address, std::nullopt);
  });
  const auto sources =
      sheet(sheetIndex).cells.entries(CellRange(CellAddress(row, firstColumn), CellAddress(row, lastColumn)));
  if (emptied.empty() && sources.empty()) return;

  SparseGrid<Cell>& cells = mutableSheet(sheetIndex).cells;
  CellBatch::apply(cells, std::move(emptied));
  for (const auto& [address, source] : sources) {
    for (int target = row + 1; target <= through; ++target)
      cells.set(CellAddress(target, address.column), filled(source, address, target - row));
  }
}

}  // namespace tavlo
