// Layout and structure commands of the sheet on show: merges, hidden lines,
// sizes, inserting and deleting lines, frozen panes, and the range that
// formatting commands act on.
#include "Tavlo/session/SheetSession.h"
#include "core/editing/MergeError.h"

namespace tavlo {

// Returns the selection itself while it holds at most maxBlockCells cells; a larger one is clipped
// to the rectangle from A1 to the end of the sheet's used range. For example, whole column B
// selected with the used range ending at D40 gives B1:B40. There is no range when the sheet has no
// used cells, when the clip leaves nothing, or when even the clipped block is over the cap.
std::optional<CellRange> SheetSession::formattingRange() const {
  const auto selected = selectedCellRange();
  if (!selected) return std::nullopt;
  if (selected->cellCount() <= maxBlockCells) return selected;
  const auto used = currentSheet().cells.usedRange();
  if (!used) return std::nullopt;
  const auto cut = selected->intersection(CellRange(CellAddress(0, 0), used->end()));
  if (!cut || cut->cellCount() > maxBlockCells) return std::nullopt;
  return cut;
}

// The range, its top-left cell and the sheet index are read before performEdit, because the edit
// closure works on a copy of the workbook. The cursor is put on the top-left cell afterwards even
// when the merge changed nothing.
void SheetSession::mergeSelection() {
  const CellAddress first = selection_.range.start();
  const CellRange range = selection_.range;
  const std::size_t sheet = sheetIndex_;
  performEdit("Merge Cells", std::nullopt, [&](Workbook& workbook) { workbook.merge(range, sheet, true); });
  setCursor(first.row, first.column, false, true);
}

void SheetSession::unmergeSelection() {
  const CellRange range = selection_.range;
  const std::size_t sheet = sheetIndex_;
  performEdit("Unmerge Cells", std::nullopt, [&](Workbook& workbook) { workbook.unmerge(range, sheet); });
}

// One of four undo names, chosen by whether lines are hidden or shown and by axis.
void SheetSession::setHidden(bool hidden, SheetAxis axis, LineSpan lines) {
  const bool columns = axis == SheetAxis::columns;
  const char* name =
      hidden ? (columns ? "Hide Columns" : "Hide Rows") : (columns ? "Unhide Columns" : "Unhide Rows");
  const std::size_t sheet = sheetIndex_;
  performEdit(name, std::nullopt,
              [&](Workbook& workbook) { workbook.setHidden(hidden, axis, lines, sheet); });
}

// Each axis gets its own undo name. A size of nullopt is passed through unchanged to the workbook
// call.
void SheetSession::setSize(std::optional<double> size, SheetAxis axis, LineSpan lines) {
  const std::size_t sheet = sheetIndex_;
  if (axis == SheetAxis::columns) {
    performEdit("Column Width", std::nullopt,
                [&](Workbook& workbook) { workbook.setColumnWidth(size, lines, sheet); });
  } else {
    performEdit("Row Height", std::nullopt,
                [&](Workbook& workbook) { workbook.setRowHeight(size, lines, sheet); });
  }
}

// Builds an edit without running it: the closure owns the map of line to size and writes each line
// as a one-line span, so lines given different sizes are set one by one. The caller hands it to
// performEdit or to some other way of running an edit.
std::function<void(Workbook&)> applyFittedSizes(std::map<int, std::optional<double>> sizes, SheetAxis axis,
                                                std::size_t sheet) {
  return [sizes = std::move(sizes), axis, sheet](Workbook& workbook) {
    for (const auto& [line, size] : sizes) {
      if (axis == SheetAxis::columns) {
        workbook.setColumnWidth(size, LineSpan{line, line}, sheet);
      } else {
        workbook.setRowHeight(size, LineSpan{line, line}, sheet);
      }
    }
  };
}

SheetSession::StructureLocked::StructureLocked(StructureLock lock, std::string sheetName)
    : std::runtime_error("the structure of " + sheetName + " is locked: " + lock.reason()),
      lock(std::move(lock)),
      sheetName(std::move(sheetName)) {}

// With no structureLock callback set, no sheet counts as locked.
std::optional<StructureLock> SheetSession::structureLockOf(std::int64_t sheetID) const {
  return structureLock ? structureLock(sheetID) : std::nullopt;
}

// The lock is checked before any edit runs, so a locked sheet throws StructureLocked and nothing
// changes. The report is filled only when the closure runs. When a road is given, it runs the edit
// in place of performEdit. The AI-touched cells are shifted afterwards in either case.
StructureEditReport SheetSession::shiftLines(const LineShift& shift, std::size_t sheet,
                                             const std::string& actionName, const EditRoad& road) {
  const Sheet& shifted = workbook_.sheet(sheet);
  const std::int64_t sheetID = shifted.id;
  if (auto lock = structureLockOf(sheetID)) throw StructureLocked(std::move(*lock), shifted.name);
  StructureEditReport report;
  const std::function<void(Workbook&)> edit = [&](Workbook& workbook) {
    report = workbook.shiftLines(shift, sheet);
  };
  if (road) {
    road(actionName, edit);
  } else {
    performEdit(actionName, std::nullopt, edit);
  }
  shiftAITouched(shift, sheetID);
  return report;
}

// Works on the sheet on show. The undo name comes from the shift's kind and axis.
StructureEditReport SheetSession::shiftLines(const LineShift& shift) {
  const bool insert = shift.kind() == LineShift::Kind::insert;
  const bool columns = shift.axis() == SheetAxis::columns;
  const char* name =
      insert ? (columns ? "Insert Columns" : "Insert Rows") : (columns ? "Delete Columns" : "Delete Rows");
  return shiftLines(shift, sheetIndex_, name);
}

// Each remembered cell moves along the shift's axis. A cell whose line the shift removes, where
// map gives none, is dropped from the set. Observers are notified even when no cell moved.
void SheetSession::shiftAITouched(const LineShift& shift, std::int64_t sheetID) {
  const auto found = aiTouched_.find(sheetID);
  if (found == aiTouched_.end()) return;
  std::set<CellAddress> moved;
  for (const CellAddress& cell : found->second) {
    if (const auto line = shift.map(index(shift.axis(), cell)))
      moved.insert(moving(shift.axis(), cell, *line));
  }
  found->second = std::move(moved);
  notify(Property::aiTouched);
}

// Counts of zero or less on both axes are named as unfreezing. The counts go to the workbook
// unchanged.
void SheetSession::freeze(int rows, int columns) {
  const std::size_t sheet = sheetIndex_;
  performEdit(rows <= 0 && columns <= 0 ? "Unfreeze Panes" : "Freeze Panes", std::nullopt,
              [&](Workbook& workbook) { workbook.freeze(rows, columns, sheet); });
}

}  // namespace tavlo
