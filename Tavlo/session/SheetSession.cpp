// The session's state, its construction and every operation that only moves
// the selection or the sheet on show.
#include "Tavlo/session/SheetSession.h"

#include <algorithm>

namespace tavlo {

namespace {

// The largest zero-based row and column indices; cursor targets are clamped into 0..lastRow and
// 0..lastColumn.
constexpr int lastRow = CellAddress::maxRows - 1;
constexpr int lastColumn = CellAddress::maxColumns - 1;

// Clamps in 64 bits before narrowing, so a target such as 2^40 becomes upper instead of being cut
// to some unrelated int.
int clampTo(std::int64_t value, int upper) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, upper));
}

// The hidden run of lines holding `index` on the axis, or none when the line is visible.
std::optional<LineSpan> hiddenRunAt(const Sheet& sheet, SheetAxis axis, int index) {
  if (axis == SheetAxis::rows) {
    // upper_bound finds the first run that starts after index. The run just before it is the only
    // one that can hold index, which needs the runs ordered by first.
    const auto& runs = sheet.rowFormats.runs();
    auto it = std::upper_bound(runs.begin(), runs.end(), index,
                               [](int row, const RowRun& run) { return row < run.first; });
    if (it == runs.begin()) return std::nullopt;
    --it;
    // An index past the candidate's last falls in a gap between runs, and a run that holds it
    // without being hidden leaves it visible; both give none.
    if (index > it->last || !it->format.hidden) return std::nullopt;
    return LineSpan{it->first, it->last};
  }
  // Column formats are scanned in list order, and the first hidden run holding the index is taken.
  for (const ColumnFormat& run : *sheet.columns) {
    if (run.hidden && run.first <= index && index <= run.last) return LineSpan{run.first, run.last};
  }
  return std::nullopt;
}

// The first visible line from `index` onwards in the direction of `step` (±1),
// jumping whole hidden runs; none when only hidden lines remain to the edge.
std::optional<int> firstVisible(const Sheet& sheet, SheetAxis axis, int index, int step) {
  const int top = limit(axis) - 1;
  while (index >= 0 && index <= top) {
    const auto run = hiddenRunAt(sheet, axis, index);
    if (!run) return index;
    // Jumps the whole run: from run 10..20, a forward step goes on at 21 and a backward step at 9.
    // Leaving 0..top ends the loop with none.
    index = step > 0 ? run->upper + 1 : run->lower - 1;
  }
  return std::nullopt;
}

}  // namespace

SheetSession::SheetSession(Workbook workbook, IncrementalRecalculator recalculation)
    : workbook_(std::move(workbook)), recalculator_(std::move(recalculation)) {
  // An empty workbook gets Sheet1 before the styles and the shown index are derived from it.
  if (workbook_.sheetCount() == 0) workbook_.addSheet("Sheet1", std::nullopt, SheetRole::original());
  styles_ = std::make_shared<const StyleResolver>(workbook_);
  const auto visible = visibleSheetIndices();
  // The first visible sheet is shown, or sheet 0 when every sheet is hidden.
  sheetIndex_ = visible.empty() ? 0 : visible.front();
  resetSelection();
}

// The manager is reached through a weak reference; if it is already gone, nothing is done.
SheetSession::~SheetSession() {
  // Undo steps point at this session; the manager may outlive it.
  if (auto manager = undoManager.lock()) manager->removeAllActions(this);
}

// --- Observed state ------------------------------------------------------------------

void SheetSession::setSelection(Selection selection) {
  update(selection_, std::move(selection), Property::selection);
}

void SheetSession::setZoom(double zoom) {
  update(zoom_, zoom, Property::zoom);
}

void SheetSession::setEditing(std::optional<CellEditing> editing) {
  update(editing_, std::move(editing), Property::editing);
}

// The text is compared before and after body, so a change clears untouched and equal text keeps
// it; the notification is sent either way.
void SheetSession::modifyEditing(const std::function<void(CellEditing&)>& body) {
  if (!editing_) return;
  const std::string before = editing_->text;
  body(*editing_);
  if (editing_->text != before) editing_->untouched = false;
  notify(Property::editing);
}

void SheetSession::setAITouched(AITouched touched) {
  update(aiTouched_, std::move(touched), Property::aiTouched);
}

void SheetSession::setResizePreview(std::optional<ResizePreview> preview) {
  update(resizePreview_, std::move(preview), Property::resizePreview);
}

void SheetSession::setSheetIndex(std::size_t index) {
  update(sheetIndex_, index, Property::sheetIndex);
}

void SheetSession::storeSelectionAnnouncing(Selection selection) {
  selection_ = std::move(selection);
  notify(Property::selection);
}

// --- Sheets and selection ----------------------------------------------------------------

std::vector<std::size_t> SheetSession::visibleSheetIndices() const {
  std::vector<std::size_t> result;
  for (std::size_t i = 0; i < workbook_.sheetCount(); ++i) {
    if (workbook_.sheet(i).visibility == SheetVisibility::visible) result.push_back(i);
  }
  return result;
}

Sheet SheetSession::displayedSheet() const {
  Sheet sheet = currentSheet();
  if (resizePreview_) {
    if (resizePreview_->axis == SheetAxis::columns) {
      sheet.setColumnWidth(resizePreview_->size, resizePreview_->lines);
    } else {
      sheet.setRowHeight(resizePreview_->size, resizePreview_->lines);
    }
  }
  return sheet;
}

std::optional<CellRange> SheetSession::selectedCellRange() const {
  // Line selections are cut to the box from A1 to the end of the used range: all of column C over
  // a used range ending at E10 gives C1:C10. An empty sheet gives none.
  if (selection_.kind == Selection::Kind::cells) return selection_.range;
  const auto used = currentSheet().cells.usedRange();
  if (!used) return std::nullopt;
  return selection_.range.intersection(CellRange(CellAddress(0, 0), used->end()));
}

CellRange SheetSession::expandedOverMerges(const CellRange& range) const {
  const auto& merges = *currentSheet().merges;
  CellRange result = range;
  // Repeats until a pass grows nothing, because growing over one merge can reach another. With
  // merges B2:C3 and C3:D4, B2 grows to B2:C3 and then to B2:D4, in one pass or two depending on
  // the merges' order.
  bool changed = true;
  while (changed) {
    changed = false;
    for (const CellRange& merge : merges) {
      if (!result.intersection(merge)) continue;
      const CellRange grown = result.spanning(merge);
      if (grown != result) {
        result = grown;
        changed = true;
      }
    }
  }
  return result;
}

void SheetSession::setCursor(std::int64_t row, std::int64_t column, bool extending, bool keepingLineKind) {
  const CellAddress target(clampTo(row, lastRow), clampTo(column, lastColumn));
  // Extending a column or row selection keeps its kind and anchor. Any other move becomes a cell
  // selection grown over merges.
  if (extending && keepingLineKind && selection_.kind != Selection::Kind::cells) {
    setSelection(Selection(selection_.anchor, target, selection_.kind));
    return;
  }
  Selection next(extending ? selection_.anchor : target, target, Selection::Kind::cells);
  next.range = expandedOverMerges(next.range);
  storeSelectionAnnouncing(std::move(next));
}

void SheetSession::select(const CellRange& range) {
  const CellAddress start = range.start(), end = range.end();
  // A range over all rows becomes a column selection, and one over all columns becomes a row
  // selection. A full-sheet range or an ordinary box goes through setCursor as an anchor and then
  // an extension.
  if (range.coversAllRows() && !range.coversAllColumns()) {
    setSelection(
        Selection(CellAddress(0, start.column), CellAddress(0, end.column), Selection::Kind::columns));
  } else if (range.coversAllColumns() && !range.coversAllRows()) {
    setSelection(Selection(CellAddress(start.row, 0), CellAddress(end.row, 0), Selection::Kind::rows));
  } else {
    setCursor(start.row, start.column, false, true);
    setCursor(end.row, end.column, true, true);
  }
}

void SheetSession::selectAll() {
  const auto used = currentSheet().cells.usedRange();
  if (!used) return;
  setSelection(Selection(CellAddress(0, 0), used->end(), Selection::Kind::cells));
}

void SheetSession::moveCursor(std::int64_t rows, std::int64_t columns, bool extending) {
  if (rows == 0 && columns == 0) return;
  const Sheet& sheet = currentSheet();
  const CellAddress cursor = selection_.cursor;
  CellAddress far = cursor;
  // Forward moves start from the far corner of the cursor's merge, so moving right by 1 from a
  // merge B2:C3 lands on column D, not C.
  if (const CellRange* merge = mergeContaining(cursor)) far = merge->end();
  auto target = [&](SheetAxis axis, std::int64_t delta) {
    const int here = index(axis, cursor);
    std::int64_t line = delta <= 0 ? here + delta : index(axis, far) + delta;
    line = std::max<std::int64_t>(line, 0);
    // A zero delta keeps the cursor's line and skips the hidden-line search.
    if (delta == 0) return line;
    line = std::min<std::int64_t>(line, limit(axis) - 1);
    // One hidden run is skipped at once: a million hidden rows cost one step, not a million.
    const auto visible = firstVisible(sheet, axis, static_cast<int>(line), delta > 0 ? 1 : -1);
    // When only hidden lines remain up to the edge, the cursor stays on its own line.
    return std::int64_t{visible.value_or(here)};
  };
  setCursor(target(SheetAxis::rows, rows), target(SheetAxis::columns, columns), extending, true);
}

void SheetSession::resetSelection() {
  const auto frozen = currentSheet().frozen.value_or(FrozenPanes{});
  // Starts on the first cell past the frozen panes: 2 frozen rows and 1 frozen column give B3.
  const CellAddress cell(clampTo(frozen.rows, lastRow), clampTo(frozen.columns, lastColumn));
  Selection next(cell, cell, Selection::Kind::cells);
  next.range = expandedOverMerges(next.range);
  storeSelectionAnnouncing(std::move(next));
}

void SheetSession::selectSheet(std::size_t index) {
  // The sheet already on show, or an index past the end, changes nothing, not even the selection.
  if (index >= workbook_.sheetCount() || index == sheetIndex_) return;
  // A refused edit stays on show with its sheet, to be mended there.
  if (!commitOpenEdit()) return;
  // The commit may have changed the sheet list; the index is checked again.
  if (index < workbook_.sheetCount() && index != sheetIndex_) setSheetIndex(index);
  // The selection is reset even when the second check left the index as it was.
  resetSelection();
}

const CellRange* SheetSession::mergeContaining(CellAddress cell) const {
  // The first merge in list order that holds the cell, or null when no merge does.
  for (const CellRange& merge : *currentSheet().merges) {
    if (merge.contains(cell)) return &merge;
  }
  return nullptr;
}

}  // namespace tavlo
