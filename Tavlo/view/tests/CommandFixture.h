#pragma once
// A session with an undo manager, a recorded alert window, a clipboard in
// memory and a beep counter, driven through SpreadsheetCommands as the grid
// of a window drives it.

#include <memory>
#include <string>

#include "Tavlo/session/tests/FakeWindow.h"
#include "Tavlo/view/SpreadsheetCommands.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "core/formats/CellInput.h"
#include "core/tests/A1.h"
#include "display/tests/FakeMeasurer.h"
#include "platform/ManualExecutor.h"
#include "platform/UndoManager.h"

namespace tavlo::testing {

struct MemoryClipboard : Clipboard {
  ClipboardContents contents() const override { return held; }
  void write(const ClipboardContents& contents) override { held = contents; }
  ClipboardContents held;
};

struct CommandFixture {
  explicit CommandFixture(Workbook book = workbookWithSheets({"Sheet1"})) : session(std::move(book)) {
    session.undoManager = undo;
    commands.window = &window;
    commands.clipboard = &clipboard;
    commands.beep = [this] { ++beeps; };
  }

  void put(const char* a1, const std::string& text) {
    const std::size_t sheet = session.sheetIndex();
    session.performEdit("Typing", std::nullopt, [&](Workbook& workbook) {
      workbook.enter(CellInput::parse(text, workbook.dateSystem), at(a1), sheet);
    });
    executor.runPending();
  }
  std::string text(const char* a1) const { return session.editText(at(a1).row, at(a1).column); }
  void endTurn() { executor.runPending(); }
  // Runs the first item of the menu with this action (the table's item).
  bool run(MenuAction action, std::optional<std::string> value = std::nullopt) {
    return performItem(MenuItem{.action = action, .representedObject = std::move(value)}, {&commands});
  }
  MenuItemState state(MenuAction action, std::optional<std::string> value = std::nullopt) {
    return validateItem(MenuItem{.action = action, .representedObject = std::move(value)}, {&commands});
  }

  ManualExecutor executor;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>(executor);
  SheetSession session;
  std::shared_ptr<const FakeMeasurer> fonts =
      std::make_shared<const FakeMeasurer>(70.0 / (11 * 4.0 / 3.0));  // digits 7 px wide
  SpreadsheetCommands commands{session, fonts};
  FakeWindow window;
  MemoryClipboard clipboard;
  int beeps = 0;
};

}  // namespace tavlo::testing
