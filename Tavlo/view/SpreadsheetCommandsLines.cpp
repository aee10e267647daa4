// Row and column commands: insert, delete, size dialogs, autofit, hide,
// unhide, freeze; their counted titles and the context menus.
#include <algorithm>

#include "Tavlo/session/ContentFit.h"
#include "Tavlo/view/GridNavigation.h"
#include "Tavlo/view/LayoutCommands.h"
#include "Tavlo/view/SpreadsheetCommands.h"

namespace tavlo {

namespace {

std::string count(std::int64_t n) {
  return std::to_string(n);
}

SheetAxis other(SheetAxis axis) {
  return axis == SheetAxis::rows ? SheetAxis::columns : SheetAxis::rows;
}

// Maps an axis to the selection kind that covers whole lines along it: rows gives Kind::rows.
Selection::Kind wholeLines(SheetAxis axis) {
  return axis == SheetAxis::rows ? Selection::Kind::rows : Selection::Kind::columns;
}

// "Insert 1 Row Above", "Insert 3 Columns Right".
std::string insertTitle(SheetAxis axis, std::int64_t n, const char* where) {
  // The noun is singular only for exactly one line: n = 1 gives "Row", any other count gives
  // "Rows".
  const char* noun =
      axis == SheetAxis::rows ? (n == 1 ? " Row " : " Rows ") : (n == 1 ? " Column " : " Columns ");
  return "Insert " + count(n) + noun + where;
}

// "Delete Row 3", "Delete Columns B–D".
std::string deleteTitle(SheetAxis axis, LineSpan lines) {
  const bool one = lines.count() == 1;
  const char* noun = axis == SheetAxis::rows ? (one ? "Delete Row " : "Delete Rows ")
                                             : (one ? "Delete Column " : "Delete Columns ");
  return noun + lineSpanText(axis, lines);
}

}  // namespace

LineSpan SpreadsheetCommands::selectedLines(SheetAxis axis) const {
  const Selection& selection = session_.selection();
  // When whole lines of the other axis are selected, the range spans that entire axis. For
  // example, with columns B–D selected, row commands act on the cursor's row only, not on every
  // row.
  if (selection.kind == wholeLines(other(axis))) {
    const int line = index(axis, selection.cursor);
    return {line, line};
  }
  return span(axis, selection.range);
}

int SpreadsheetCommands::firstVisibleLine(SheetAxis axis) const {
  const auto shown = currentCanvas();
  // Without a canvas or a scroll callback, the first line in view is taken to be 0.
  if (!shown || !scrollOffset) return 0;
  return GridNavigation::firstVisibleLine(*shown, axis, scrollOffset());
}

void SpreadsheetCommands::selectLines(SheetAxis axis, int line, bool extending) {
  // The first visible line of the other axis is passed on, so selecting whole lines places the
  // cursor where the user is looking.
  GridNavigation::selectLines(session_, axis, line, extending, firstVisibleLine(other(axis)));
}

void SpreadsheetCommands::insertLines(SheetAxis axis, bool after) {
  const LineSpan lines = selectedLines(axis);
  // With rows 3–5 selected, inserting after starts at 6 and inserting before starts at 3; either
  // way three lines are inserted.
  const std::int64_t start = after ? std::int64_t{lines.upper} + 1 : lines.lower;
  // A start at or past the axis limit has no room for any new line, so the command beeps and
  // inserts nothing.
  if (start >= limit(axis)) {
    doBeep();
    return;
  }
  // The count is cut to the room left and is at least 1. For example, with a limit of 100, a start
  // of 98 and three selected lines, n becomes 2.
  const std::int64_t n = std::clamp<std::int64_t>(lines.count(), 1, limit(axis) - start);
  session_.shiftLines(LineShift::insert(n, start, axis));
  const int first = static_cast<int>(start);
  // The new lines become the selection: the cursor goes to the first inserted line, at the first
  // visible line of the other axis, and the selection is then extended to the last inserted line.
  const CellAddress cell = moving(axis, moving(other(axis), {}, firstVisibleLine(other(axis))), first);
  session_.setSelection(Selection(cell, cell, wholeLines(axis)));
  selectLines(axis, static_cast<int>(start + n - 1), true);
}

void SpreadsheetCommands::deleteLines(SheetAxis axis) {
  session_.shiftLines(LineShift::remove(selectedLines(axis), axis));
}

void SpreadsheetCommands::showSizeDialog(SheetAxis axis) {
  if (axis == SheetAxis::columns) {
    showColumnWidthDialog();
  } else {
    showRowHeightDialog();
  }
}

void SpreadsheetCommands::showColumnWidthDialog() {
  const LineSpan lines = selectedLines(SheetAxis::columns);
  const Sheet& sheet = session_.currentSheet();
  std::optional<double> width;
  // The first column format covering the lowest selected column wins, so the order of
  // sheet.columns decides between overlapping formats.
  for (const ColumnFormat& format : *sheet.columns) {
    if (format.first <= lines.lower && lines.lower <= format.last) {
      width = format.width;
      break;
    }
  }
  // The canvas's width is in zoomed view pixels. It is divided by the zoom and then turned into
  // column width units with the digit width.
  if (!width) {
    if (const auto shown = currentCanvas()) {
      width = SheetGeometry::columnWidthForPixels(
          shown->geometry().columnWidth(lines.lower) / session_.zoom(), shown->digitWidth());
    }
  }
  // The dialog's callback may run after this call returns, so it captures a pointer to the
  // session, which must outlive the commands.
  SheetSession* session = &session_;
  // When neither a column format nor a canvas gives a width, the dialog starts at 8.43.
  presentSizeDialog(
      SheetAxis::columns, lines, window, std::nullopt,
      [session, lines](double size) { session->setSize(size, SheetAxis::columns, lines); },
      width.value_or(8.43), decimalSeparator);
}

void SpreadsheetCommands::showRowHeightDialog() {
  const LineSpan lines = selectedLines(SheetAxis::rows);
  const Sheet& sheet = session_.currentSheet();
  const RowFormat* format = sheet.rowFormats.find(lines.lower);
  // The height comes from the first of these that exists: the row's own height, the sheet's
  // default row height, or a height derived from the base font size.
  const double height =
      format && format->height
          ? *format->height
          : sheet.defaultRowHeight.value_or(StyleTable::rowHeight(session_.styles().baseFontSize()));
  SheetSession* session = &session_;
  presentSizeDialog(
      SheetAxis::rows, lines, window, std::nullopt,
      [session, lines](double size) { session->setSize(size, SheetAxis::rows, lines); }, height,
      decimalSeparator);
}

void SpreadsheetCommands::autoFit(SheetAxis axis, LineSpan lines) {
  // Without fonts there is nothing to measure, so the command silently does nothing.
  if (!fonts_) return;
  // Also reached from a double click on a header border, outside the menus.
  runCommand("autoFit", [&] {
    const std::size_t sheet = session_.sheetIndex();
    const bool columns = axis == SheetAxis::columns;
    std::map<int, std::optional<double>> sizes =
        columns ? ContentFit::fitColumnWidths(lines, sheet, session_, *fonts_)
                : ContentFit::fitRowHeights(lines, sheet, session_, *fonts_);
    // When ContentFit returns no sizes, no edit is made and no undo step is recorded.
    if (sizes.empty()) return;
    session_.performEdit(columns ? "AutoFit Column Width" : "AutoFit Row Height", std::nullopt,
                         applyFittedSizes(std::move(sizes), axis, sheet));
  });
}

void SpreadsheetCommands::hideLines(SheetAxis axis) {
  session_.setHidden(true, axis, selectedLines(axis));
}

void SpreadsheetCommands::unhideLines(SheetAxis axis) {
  // Only hidden lines inside the selection's span are unhidden, as one span from the first to the
  // last. With rows 2 and 7 hidden in a selection of rows 1–10, rows 2–7 are unhidden.
  const std::vector<int> hidden =
      session_.currentSheet().hiddenLines(axis, span(axis, session_.selection().range));
  if (hidden.empty()) return;
  session_.setHidden(false, axis, LineSpan{hidden.front(), hidden.back()});
}

void SpreadsheetCommands::freezePanes() {
  const Selection& selection = session_.selection();
  // A cell selection freezes the rows above and the columns left of the cursor. A column or row
  // selection freezes only the lines before its start.
  switch (selection.kind) {
    case Selection::Kind::cells:
      session_.freeze(selection.cursor.row, selection.cursor.column);
      break;
    case Selection::Kind::columns:
      session_.freeze(0, selection.range.start().column);
      break;
    case Selection::Kind::rows:
      session_.freeze(selection.range.start().row, 0);
      break;
  }
}

bool SpreadsheetCommands::performRowsColumns(const MenuItem& item) {
  using A = MenuAction;
  const auto rows = SheetAxis::rows;
  const auto columns = SheetAxis::columns;
  switch (item.action) {
    case A::insertRowsAbove:
      insertLines(rows, false);
      return true;
    case A::insertRowsBelow:
      insertLines(rows, true);
      return true;
    case A::insertColumnsLeft:
      insertLines(columns, false);
      return true;
    case A::insertColumnsRight:
      insertLines(columns, true);
      return true;
    case A::deleteRows:
      deleteLines(rows);
      return true;
    case A::deleteColumns:
      deleteLines(columns);
      return true;
    case A::setColumnWidth:
      showColumnWidthDialog();
      return true;
    case A::setRowHeight:
      showRowHeightDialog();
      return true;
    case A::autoFitColumns:
      autoFit(columns, selectedLines(columns));
      return true;
    case A::autoFitRows:
      autoFit(rows, selectedLines(rows));
      return true;
    case A::hideColumns:
      hideLines(columns);
      return true;
    case A::hideRows:
      hideLines(rows);
      return true;
    case A::unhideColumns:
      unhideLines(columns);
      return true;
    case A::unhideRows:
      unhideLines(rows);
      return true;
    case A::freezeTopRow: {
      // Freezes one row and no columns on the current sheet as one edit named "Freeze Panes".
      const std::size_t sheet = session_.sheetIndex();
      session_.performEdit("Freeze Panes", std::nullopt,
                           [sheet](Workbook& workbook) { workbook.freeze(1, 0, sheet); });
      return true;
    }
    case A::freezeFirstColumn:
      session_.freeze(0, 1);
      return true;
    case A::freezePanes:
      freezePanes();
      return true;
    case A::unfreezePanes:
      session_.freeze(0, 0);
      return true;
    default:
      return false;
  }
}

std::optional<MenuItemState> SpreadsheetCommands::validateRowsColumns(const MenuItem& item) const {
  using A = MenuAction;
  const bool enabled = !session_.editing().has_value();
  const auto rows = SheetAxis::rows;
  const auto columns = SheetAxis::columns;
  const Selection& selection = session_.selection();
  const Sheet& sheet = session_.currentSheet();
  // A sheet with no frozen panes is read as zero frozen rows and zero frozen columns.
  const FrozenPanes frozen = sheet.frozen.value_or(FrozenPanes{});
  switch (item.action) {
    case A::insertRowsAbove:
      // The count in the title comes from selectedLines, as insertLines does, but it is not cut at
      // the axis limit the way insertLines cuts it.
      return MenuItemState{enabled, false, insertTitle(rows, selectedLines(rows).count(), "Above")};
    case A::insertRowsBelow:
      return MenuItemState{enabled, false, insertTitle(rows, selectedLines(rows).count(), "Below")};
    case A::insertColumnsLeft:
      return MenuItemState{enabled, false, insertTitle(columns, selectedLines(columns).count(), "Left")};
    case A::insertColumnsRight:
      return MenuItemState{enabled, false, insertTitle(columns, selectedLines(columns).count(), "Right")};
    case A::deleteRows:
      return MenuItemState{enabled, false, deleteTitle(rows, selectedLines(rows))};
    case A::deleteColumns:
      return MenuItemState{enabled, false, deleteTitle(columns, selectedLines(columns))};
    case A::setColumnWidth:
    case A::setRowHeight:
    case A::autoFitColumns:
    case A::autoFitRows:
    case A::hideColumns:
    case A::hideRows:
      return MenuItemState{enabled};
    case A::unhideColumns:
    case A::unhideRows: {
      const SheetAxis axis = item.action == A::unhideRows ? rows : columns;
      // Unhide is enabled only when the selection's span on that axis contains at least one hidden
      // line.
      return MenuItemState{enabled && !sheet.hiddenLines(axis, span(axis, selection.range)).empty()};
    }
    case A::freezeTopRow:
      // The check mark shows only when exactly the top row is frozen and no columns are.
      return MenuItemState{enabled, frozen.rows == 1 && frozen.columns == 0};
    case A::freezeFirstColumn:
      return MenuItemState{enabled, frozen.rows == 0 && frozen.columns == 1};
    case A::freezePanes: {
      bool somewhere = false;
      switch (selection.kind) {
        case Selection::Kind::cells:
          // A cursor at row 0 and column 0 would freeze nothing, so Freeze Panes is disabled
          // there.
          somewhere = selection.cursor.row > 0 || selection.cursor.column > 0;
          break;
        case Selection::Kind::columns:
          somewhere = selection.range.start().column > 0;
          break;
        case Selection::Kind::rows:
          somewhere = selection.range.start().row > 0;
          break;
      }
      return MenuItemState{enabled && somewhere};
    }
    case A::unfreezePanes:
      // Unfreeze is enabled when at least one row or column is frozen.
      return MenuItemState{enabled && (frozen.rows > 0 || frozen.columns > 0)};
    default:
      return std::nullopt;
  }
}

bool SpreadsheetCommands::prepareCellMenu(CellAddress cell) {
  const CellRange& range = session_.selection().range;
  // Right-clicking inside the selection keeps the selection as it is and leaves any open entry
  // untouched.
  if (range.contains(cell)) return true;
  if (!commitPendingEdit()) return false;
  session_.setCursor(cell.row, cell.column, false, true);
  return true;
}

std::vector<MenuItem> SpreadsheetCommands::cellMenu() {
  using A = MenuAction;
  // The insert and delete items have no title here; validateRowsColumns gives them their counted
  // titles. The cell menu offers only inserting above and to the left.
  return {MenuItem{.title = "Cut", .action = A::cut},
          MenuItem{.title = "Copy", .action = A::copy},
          MenuItem{.title = "Paste", .action = A::paste},
          MenuItem{.title = "Clear Contents", .action = A::deleteCells},
          MenuItem::separatorItem(),
          MenuItem{.action = A::insertRowsAbove},
          MenuItem{.action = A::insertColumnsLeft},
          MenuItem{.action = A::deleteRows},
          MenuItem{.action = A::deleteColumns},
          MenuItem::separatorItem(),
          MenuItem{.title = "Merge Cells", .action = A::mergeCells},
          MenuItem{.title = "Unmerge Cells", .action = A::unmergeCells}};
}

std::vector<MenuItem> SpreadsheetCommands::headerMenu(SheetAxis axis) {
  using A = MenuAction;
  // The column header menu is returned for columns; any other axis gets the row header menu.
  if (axis == SheetAxis::columns) {
    return {MenuItem{.action = A::insertColumnsLeft},
            MenuItem{.action = A::insertColumnsRight},
            MenuItem{.action = A::deleteColumns},
            MenuItem::separatorItem(),
            MenuItem{.title = "Column Width\u2026", .action = A::setColumnWidth},
            MenuItem{.title = "AutoFit Column Width", .action = A::autoFitColumns},
            MenuItem::separatorItem(),
            MenuItem{.title = "Hide Columns", .action = A::hideColumns},
            MenuItem{.title = "Unhide Columns", .action = A::unhideColumns}};
  }
  return {MenuItem{.action = A::insertRowsAbove},
          MenuItem{.action = A::insertRowsBelow},
          MenuItem{.action = A::deleteRows},
          MenuItem::separatorItem(),
          MenuItem{.title = "Row Height\u2026", .action = A::setRowHeight},
          MenuItem{.title = "AutoFit Row Height", .action = A::autoFitRows},
          MenuItem::separatorItem(),
          MenuItem{.title = "Hide Rows", .action = A::hideRows},
          MenuItem{.title = "Unhide Rows", .action = A::unhideRows}};
}

}  // namespace tavlo
