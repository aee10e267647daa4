#pragma once
// Workbooks and sessions for the session tests: sheets by name, cells written
// as typed text, and a session wired to an undo manager on a manual executor.

#include <memory>
#include <string>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "core/formats/CellInput.h"
#include "core/tests/A1.h"
#include "platform/ManualExecutor.h"
#include "platform/UndoManager.h"

namespace tavlo {

// Sheets with the given names and ids 1, 2, ...; the default styles.
inline Workbook makeBook(const std::vector<std::string>& names = {"Sheet1"}) {
  StyleTable styles;
  styles.cellFormats = {CellFormat{}};
  styles.fonts = StyleTable::defaultFonts();
  styles.fills = StyleTable::defaultFills();
  styles.borders = StyleTable::defaultBorders();
  std::vector<Sheet> sheets;
  for (std::size_t i = 0; i < names.size(); ++i)
    sheets.emplace_back(static_cast<std::int64_t>(i + 1), names[i]);
  return Workbook(std::move(sheets), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// Writes the text as if typed into the cell.
inline void type(Workbook& book, std::size_t sheet, const char* a1, const std::string& text) {
  book.enter(CellInput::parse(text, book.dateSystem), at(a1), sheet);
}

struct SessionHarness {
  explicit SessionHarness(Workbook book, IncrementalRecalculator recalculation = {})
      : session(std::move(book), std::move(recalculation)) {
    session.undoManager = undo;
  }

  // Ends the event-loop turn, closing the undo group of what happened in it.
  void endTurn() { executor.runPending(); }
  // The value of a cell of a sheet of the session's workbook, as its edit text.
  std::string text(const char* a1, std::size_t sheet = 0) const {
    const Cell* cell = session.workbook().sheet(sheet).cells.find(at(a1));
    return cell ? editText(*cell, *session.workbook().styles, session.workbook().dateSystem) : "";
  }

  ManualExecutor executor;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>(executor);
  SheetSession session;
};

}  // namespace tavlo
