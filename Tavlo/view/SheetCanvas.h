#pragma once
// The immutable drawing snapshot of the sheet a grid shows: the sheet as
// displayed, its pixel geometry at the zoom, the resolved styles, the date
// system, the digit width and the cells the AI touched on it. Every pane,
// header, the editor and the hit test read one canvas, so a frame is drawn
// from one consistent state; a change of any input builds a new canvas.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/ViewRect.h"
#include "core/model/Workbook.h"
#include "display/SheetGeometry.h"
#include "display/StyleResolver.h"
#include "display/TextMeasurer.h"

namespace tavlo {

class SheetCanvas {
 public:
  // Grids always show at least this many rows and columns (A to Z).
  static constexpr std::int64_t minimumRows = 100;
  static constexpr std::int64_t minimumColumns = 26;
  // The room kept beyond the cursor, as the geometry keeps it beyond the used cells.
  static constexpr std::int64_t reachRows = 30;
  static constexpr std::int64_t reachColumns = 8;

  // `sheet` is the sheet as displayed (a live resize preview already
  // applied); `fonts` measures the digit width of the default style and
  // stays shared with whoever built the canvas.
  // `reach` is a cell the grid must hold with room to spare beyond it (the
  // cursor), as it holds the used cells.
  SheetCanvas(Sheet sheet, std::shared_ptr<const StyleResolver> styles, DateSystem dateSystem, double zoom,
              std::vector<CellAddress> aiTouched, std::shared_ptr<const TextMeasurer> fonts,
              CellAddress reach = CellAddress());

  // The canvas of what the session shows: its displayed sheet (with any
  // resize preview), styles, zoom and the AI marks of that sheet; the grid
  // reaches the cursor, so a cursor moved past the last line stays on it.
  static std::shared_ptr<const SheetCanvas> make(const SheetSession& session,
                                                 std::shared_ptr<const TextMeasurer> fonts);

  // The canvas of the sheet at `sheetIndex` (a valid index), with the AI
  // marks that `aiTouched` holds under that sheet's id; marks are keyed by
  // sheet id, never by position. `displayedSheet` replaces the stored sheet
  // while a resize preview is live.
  static std::shared_ptr<const SheetCanvas> make(const Workbook& workbook, std::size_t sheetIndex,
                                                 std::shared_ptr<const StyleResolver> styles, double zoom,
                                                 const SheetSession::AITouched& aiTouched,
                                                 std::shared_ptr<const TextMeasurer> fonts,
                                                 std::optional<Sheet> displayedSheet = std::nullopt,
                                                 CellAddress reach = CellAddress());

  // Whether the grid has the cell's row and column.
  bool holds(CellAddress cell) const {
    return cell.row < geometry_.rowCount() && cell.column < geometry_.columnCount();
  }

  const Sheet& sheet() const { return sheet_; }
  const SheetGeometry& geometry() const { return geometry_; }
  const StyleResolver& styles() const { return *styles_; }
  DateSystem dateSystem() const { return dateSystem_; }
  const TextMeasurer& fonts() const { return *fonts_; }
  const std::shared_ptr<const TextMeasurer>& sharedFonts() const { return fonts_; }
  double digitWidth() const { return digitWidth_; }
  // Sorted row-major, without repeats.
  const std::vector<CellAddress>& aiTouched() const { return aiTouched_; }

  // The first stored merge that contains the cell.
  std::optional<CellRange> mergedRange(std::int64_t row, std::int64_t column) const;
  // True when the cell shows nothing and no merge covers it: the test for
  // whether text may spill into it. Only the empty value is empty; an empty
  // text is not.
  bool isEmpty(std::int64_t row, std::int64_t column) const;
  // The cell's merge, or the cell alone.
  CellRange area(CellAddress cell) const;

  // Frozen rows and columns, never more than the grid has.
  std::int64_t frozenRows() const { return frozenRows_; }
  std::int64_t frozenColumns() const { return frozenColumns_; }
  // Height of the frozen rows and width of the frozen columns.
  double frozenHeight() const { return geometry_.y(frozenRows_); }
  double frozenWidth() const { return geometry_.x(frozenColumns_); }

  // The sheet-pixel rectangle of a range.
  ViewRect rect(const CellRange& range) const;

 private:
  Sheet sheet_;
  std::shared_ptr<const StyleResolver> styles_;
  DateSystem dateSystem_;
  std::shared_ptr<const TextMeasurer> fonts_;
  double digitWidth_;
  std::vector<CellAddress> aiTouched_;
  SheetGeometry geometry_;
  std::int64_t frozenRows_ = 0;
  std::int64_t frozenColumns_ = 0;
};

}  // namespace tavlo
