// Merging and unmerging cells, and the refusals that keep merges from
// overlapping, content from being lost unasked and a whole column or sheet
// from being filled with formatted blank cells.

#include <algorithm>

#include "core/editing/CellBatch.h"
#include "core/editing/MergeError.h"
#include "core/model/Workbook.h"

namespace tavlo {

namespace {

bool intersects(const CellRange& a, const CellRange& b) {
  return a.intersection(b).has_value();
}

std::string describe(MergeError::Kind kind, const CellRange& range, const std::vector<CellAddress>& cells) {
  switch (kind) {
    case MergeError::Kind::overlapsMerge:
      return "merge overlaps " + range.a1();
    case MergeError::Kind::wouldDiscard:
      return "merge would discard " + std::to_string(cells.size()) + " cells";
    case MergeError::Kind::tooLarge:
      return "merge of " + range.a1() + " too large for a formatted top-left cell";
  }
  return "merge refused";
}

// Removes every merge of the list that intersects the range; returns how many.
int removeMergesTouching(std::vector<CellRange>& merges, const CellRange& range) {
  const auto kept = std::remove_if(merges.begin(), merges.end(),
                                   [&](const CellRange& merge) { return intersects(merge, range); });
  const auto removed = static_cast<int>(merges.end() - kept);
  merges.erase(kept, merges.end());
  return removed;
}

}  // namespace

MergeError::MergeError(Kind kind, CellRange range, std::vector<CellAddress> cells)
    : kind_(kind), range_(range), cells_(std::move(cells)), what_(describe(kind_, range_, cells_)) {}

std::vector<CellAddress> Workbook::cellsLostByMerging(const CellRange& range, std::size_t sheetIndex) const {
  std::vector<CellAddress> lost;
  sheet(sheetIndex).cells.forEachIn(range, [&](CellAddress address, const Cell& cell) {
    // A formula counts even while its value is empty; a style alone does not.
    if (address != range.start() && (!cell.value.isEmpty() || cell.hasFormula())) lost.push_back(address);
  });
  return lost;
}

void Workbook::merge(const CellRange& range, std::size_t sheetIndex, bool discardingOthers) {
  if (range.cellCount() < 2) return;
  const Sheet& current = sheet(sheetIndex);
  for (const CellRange& existing : *current.merges) {
    if (intersects(existing, range) && !range.contains(existing)) throw MergeError::overlapsMerge(existing);
  }
  const Cell* topLeft = current.cells.find(range.start());
  const int style = topLeft ? topLeft->styleIndex : 0;
  // Refused before asking about lost content, so that a user who confirms the
  // loss is not refused afterwards.
  if (style != 0 && range.cellCount() > MergeError::maxStyledPositions) throw MergeError::tooLarge(range);
  if (!discardingOthers) {
    if (auto lost = cellsLostByMerging(range, sheetIndex); !lost.empty()) {
      throw MergeError::wouldDiscard(std::move(lost));
    }
  }

  Sheet& target = mutableSheet(sheetIndex);
  if (style == 0) {
    // Every other position ends blank, which is what removing the stored cells
    // gives; walking only those keeps a whole column or sheet cheap.
    std::vector<CellBatch::Change> removed;
    target.cells.forEachIn(range, [&](CellAddress address, const Cell&) {
      if (address != range.start()) removed.emplace_back(address, std::nullopt);
    });
    CellBatch::apply(target.cells, std::move(removed));
  } else {
    const Cell blank(CellValue::empty(), std::nullopt, style);
    for (int row = range.start().row; row <= range.end().row; ++row) {
      for (int column = range.start().column; column <= range.end().column; ++column) {
        const CellAddress address(row, column);
        if (address != range.start()) target.cells.set(address, blank);
      }
    }
  }
  std::vector<CellRange> merges = *target.merges;
  removeMergesTouching(merges, range);
  merges.push_back(range);
  if (merges != *target.merges) target.merges.mutate() = std::move(merges);
}

int Workbook::unmerge(const CellRange& range, std::size_t sheetIndex) {
  std::vector<CellRange> merges = *sheet(sheetIndex).merges;
  const int removed = removeMergesTouching(merges, range);
  if (removed > 0) mutableSheet(sheetIndex).merges.mutate() = std::move(merges);
  return removed;
}

}  // namespace tavlo
