/*
 * Builds and queries the drawing snapshot of a sheet. The constructor sorts and deduplicates the
 * AI marks, sizes the geometry to hold the cursor with room to spare, and clamps the frozen lines
 * to the grid. make gathers the inputs from a workbook or a session, and the query methods map
 * cells to merges, emptiness and pixel rectangles.
 */
#include "Tavlo/view/SheetCanvas.h"

#include <algorithm>
#include <utility>

namespace tavlo {
namespace {

// Orders by row, then by column: (2,9) comes before (3,0).
bool rowMajorLess(const CellAddress& a, const CellAddress& b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

}  // namespace

// Members are initialised in declaration order, so fonts_ and styles_ exist before digitWidth_
// uses them. The grid has max(100, cursor row + 31) rows: with the cursor at row 200 it has 231.
SheetCanvas::SheetCanvas(Sheet sheet, std::shared_ptr<const StyleResolver> styles, DateSystem dateSystem,
                         double zoom, std::vector<CellAddress> aiTouched,
                         std::shared_ptr<const TextMeasurer> fonts, CellAddress reach)
    : sheet_(std::move(sheet)),
      styles_(std::move(styles)),
      dateSystem_(dateSystem),
      fonts_(std::move(fonts)),
      digitWidth_(tavlo::digitWidth(*fonts_, styles_->style(0).font)),
      aiTouched_(std::move(aiTouched)),
      geometry_(sheet_, styles_->baseFontSize(), digitWidth_, zoom,
                std::max<std::int64_t>(minimumRows, std::int64_t{reach.row} + 1 + reachRows),
                std::max<std::int64_t>(minimumColumns, std::int64_t{reach.column} + 1 + reachColumns)) {
  std::sort(aiTouched_.begin(), aiTouched_.end(), rowMajorLess);
  // After sorting, unique leaves each address once, which drawAIMarks's lower_bound search relies
  // on.
  aiTouched_.erase(std::unique(aiTouched_.begin(), aiTouched_.end()), aiTouched_.end());
  if (sheet_.frozen) {
    // Frozen lines beyond the grid are cut to it: 500 frozen rows on a 100-row grid become 100.
    frozenRows_ = std::clamp<std::int64_t>(sheet_.frozen->rows, 0, geometry_.rowCount());
    frozenColumns_ = std::clamp<std::int64_t>(sheet_.frozen->columns, 0, geometry_.columnCount());
  }
}

std::shared_ptr<const SheetCanvas> SheetCanvas::make(const Workbook& workbook, std::size_t sheetIndex,
                                                     std::shared_ptr<const StyleResolver> styles, double zoom,
                                                     const SheetSession::AITouched& aiTouched,
                                                     std::shared_ptr<const TextMeasurer> fonts,
                                                     std::optional<Sheet> displayedSheet, CellAddress reach) {
  const Sheet& stored = workbook.sheet(sheetIndex);
  std::vector<CellAddress> marks;
  // Marks are looked up by the sheet's id; a sheet with none gets an empty list.
  if (const auto found = aiTouched.find(stored.id); found != aiTouched.end()) {
    marks.assign(found->second.begin(), found->second.end());
  }
  // A displayed sheet, when given, replaces the stored one; otherwise the stored sheet is copied
  // in.
  return std::make_shared<const SheetCanvas>(displayedSheet ? std::move(*displayedSheet) : stored,
                                             std::move(styles), workbook.dateSystem, zoom, std::move(marks),
                                             std::move(fonts), reach);
}

std::shared_ptr<const SheetCanvas> SheetCanvas::make(const SheetSession& session,
                                                     std::shared_ptr<const TextMeasurer> fonts) {
  // The cursor is passed as the reach, so the grid always extends past it.
  return make(session.workbook(), session.sheetIndex(), session.sharedStyles(), session.zoom(),
              session.aiTouched(), std::move(fonts), session.displayedSheet(), session.selection().cursor);
}

std::optional<CellRange> SheetCanvas::mergedRange(std::int64_t row, std::int64_t column) const {
  // Linear scan over every stored merge; the first one holding the cell wins.
  for (const CellRange& merge : *sheet_.merges) {
    if (row >= merge.start().row && row <= merge.end().row && column >= merge.start().column &&
        column <= merge.end().column) {
      return merge;
    }
  }
  return std::nullopt;
}

bool SheetCanvas::isEmpty(std::int64_t row, std::int64_t column) const {
  const Cell* cell = sheet_.cells.find(row, column);
  // A stored cell with a non-empty value is never empty.
  if (cell && !cell->value.isEmpty()) return false;
  // A blank cell is still not empty when a merge covers it, so spilled text stops at merges.
  return !mergedRange(row, column);
}

CellRange SheetCanvas::area(CellAddress cell) const {
  if (auto merge = mergedRange(cell.row, cell.column)) return *merge;
  return CellRange(cell);
}

ViewRect SheetCanvas::rect(const CellRange& range) const {
  const double x = geometry_.x(range.start().column);
  const double y = geometry_.y(range.start().row);
  // Boundaries are exclusive at the end: columns 2 to 4 give a width of x(5) − x(2). The end is
  // widened to 64 bits before adding one.
  return {x, y, geometry_.x(std::int64_t{range.end().column} + 1) - x,
          geometry_.y(std::int64_t{range.end().row} + 1) - y};
}

}  // namespace tavlo
