/*
 * Tests SpreadsheetCommands through CommandFixture: `run` performs a MenuAction, `state` reports
 * whether it is enabled, checked and how it is titled, and the fixture keeps the clipboard
 * contents, the dialogs shown on its window, a beep count and the undo manager. Tests come in
 * three groups, for clipboard, undo and zoom, for format commands, and for row and column
 * commands. Most check both what the sheet holds afterwards and the undo name the command left,
 * since a command that does nothing must leave that name alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "Tavlo/view/tests/CommandFixture.h"
#include "core/editing/MergeError.h"

namespace tavlo::SpreadsheetCommandsTests {
namespace {

using testing::CommandFixture;
using A = MenuAction;

// --- Clipboard, undo, zoom ---------------------------------------------------------------

TEST(SpreadsheetCommandsTests, CopiedFormulasPasteWithMovedReferencesIntoAnotherWindow) {
  // The copy's text holds the displayed values, "5" and "10", one row per line, while the cells
  // part keeps the formula.
  CommandFixture source;
  source.put("A1", "5");
  source.put("A2", "=A1*2");
  source.session.select(range("A1:A2"));
  source.run(A::copy);
  ASSERT_TRUE(source.clipboard.held.cells);
  EXPECT_EQ(source.clipboard.held.text, "5\n10");

  CommandFixture target;  // a second window shares the system clipboard
  target.clipboard.held = source.clipboard.held;
  target.session.select(range("C3"));
  // Pasting at C3, two rows down and two columns right of A1, turns =A1*2 into =C3*2, and the
  // selection becomes the pasted block.
  target.run(A::paste);
  EXPECT_EQ(target.text("C3"), "5");
  EXPECT_EQ(target.text("C4"), "=C3*2");
  EXPECT_EQ(target.session.selection().range, range("C3:C4"));
  EXPECT_EQ(target.undo->undoActionName(), "Paste");
}

TEST(SpreadsheetCommandsTests, CopyRightAfterAnEditCopiesWhatTheEditLeftNotTheLastDrawing) {
  // Return then Ctrl+C in one batch of key events: the grid redraws only on the next turn.
  CommandFixture f;
  f.put("A1", "1");
  // A canvas drawn while A1 still held 1 is what the commands see as the current drawing. The copy
  // still yields the session's values: "2" and "3" joined by a tab.
  const auto drawn = SheetCanvas::make(f.session, f.fonts);
  f.commands.canvas = [drawn] { return drawn; };
  f.put("A1", "2");
  f.put("B1", "3");
  f.session.select(range("A1:B1"));
  f.run(A::copy);
  EXPECT_EQ(f.clipboard.held.text, "2\t3");
  EXPECT_EQ(f.clipboard.held.cells, (CellClip{0, 0, {{"2", "3"}}}.encoded()));
}

TEST(SpreadsheetCommandsTests, TextFromOtherProgramsPastesAsTypedValues) {
  CommandFixture f;
  // Tabs separate columns and newlines rows; the quoted field keeps its newline inside one cell.
  // Two rows of two cells fill B2:C3.
  f.clipboard.held.text = "10\t=A1 as text\n\"two\nlines\"\t2024-01-05";
  f.session.select(range("B2"));
  f.run(A::paste);
  EXPECT_EQ(f.text("B2"), "10");
  EXPECT_EQ(f.text("B3"), "two\nlines");
  EXPECT_EQ(f.session.selection().range, range("B2:C3"));
  // A clip whose origin lies off the sheet is ignored in favour of the text.
  f.clipboard.held = {"plain", R"({"originRow":-4,"originColumn":0,"rows":[["=Z1"]]})"};
  f.session.select(range("E1"));
  f.run(A::paste);
  EXPECT_EQ(f.text("E1"), "plain");
}

// The cursor rests on A1, so one cell is copied, and pasting over C1:C10 repeats it in every cell
// while keeping the selection.
TEST(SpreadsheetCommandsTests, OneCopiedCellFillsTheSelection) {
  CommandFixture f;
  f.put("A1", "7");
  f.run(A::copy);
  f.session.select(range("C1:C10"));
  f.run(A::paste);
  EXPECT_EQ(f.text("C1"), "7");
  EXPECT_EQ(f.text("C10"), "7");
  EXPECT_EQ(f.session.selection().range, range("C1:C10"));
}

// On an empty sheet, copying or cutting column C leaves the held text as it was, and the cut
// records no undo step. Cutting A1 once it holds "x" puts "x" on the clipboard and clears the cell
// under the undo name "Clear".
TEST(SpreadsheetCommandsTests, CopyingNothingKeepsTheClipboardAndCutStillClears) {
  CommandFixture f;
  f.clipboard.held = {"kept", std::nullopt};
  f.session.select(CellRange::columns({2, 2}));
  f.run(A::copy);
  EXPECT_EQ(f.clipboard.held.text, "kept");
  f.run(A::cut);
  EXPECT_EQ(f.clipboard.held.text, "kept");
  EXPECT_FALSE(f.undo->canUndo());  // nothing to clear on an empty sheet

  f.put("A1", "x");
  f.session.select(range("A1"));
  f.run(A::cut);
  EXPECT_EQ(f.clipboard.held.text, "x");
  EXPECT_EQ(f.text("A1"), "");
  EXPECT_EQ(f.undo->undoActionName(), "Clear");
}

// Cutting A1:B200000, 400,000 cells, beeps once. The clipboard and the cells stay as they were,
// and the last undo name is still the put's "Typing".
TEST(SpreadsheetCommandsTests, CuttingABlockTooLargeToCopyBeepsAndKeepsTheCells) {
  CommandFixture f;
  f.put("A1", "1");
  f.put("B200000", "2");  // 400,000 cells from A1
  f.clipboard.held = {"kept", std::nullopt};
  f.session.select(range("A1:B200000"));
  f.run(A::cut);
  EXPECT_EQ(f.beeps, 1);
  EXPECT_EQ(f.clipboard.held.text, "kept");
  EXPECT_EQ(f.text("A1"), "1");
  EXPECT_EQ(f.undo->undoActionName(), "Typing");
}

// Nothing held disables paste, but an empty text counts as something. Without a clipboard, paste
// is disabled and `run` returns false.
TEST(SpreadsheetCommandsTests, PasteIsEnabledOnlyWithSomethingToPaste) {
  CommandFixture f;
  EXPECT_FALSE(f.state(A::paste).enabled);
  f.clipboard.held.text = "";
  EXPECT_TRUE(f.state(A::paste).enabled);
  f.commands.clipboard = nullptr;
  EXPECT_FALSE(f.state(A::paste).enabled);
  EXPECT_FALSE(f.run(A::paste));
}

// While an edit is open, undo drops the edit and returns focus to the grid once without touching
// the undo stack, so the title still reads "Undo Typing". The next undo reverts the put, and redo
// restores it. After the undo manager is reset, the item is disabled and titled plain "Undo".
TEST(SpreadsheetCommandsTests, UndoWhileEditingDropsTheEdit) {
  CommandFixture f;
  f.put("A1", "old");
  int focused = 0;
  f.session.focusGrid = [&] { ++focused; };
  f.session.beginEditing(CellEditing::Origin::typing, "new");
  EXPECT_EQ(f.state(A::undo), (MenuItemState{.enabled = true, .title = "Undo Typing"}));
  EXPECT_FALSE(f.state(A::redo).enabled);
  f.run(A::undo);
  EXPECT_FALSE(f.session.editing());
  EXPECT_EQ(f.text("A1"), "old");
  EXPECT_EQ(focused, 1);
  EXPECT_EQ(f.state(A::undo), (MenuItemState{.enabled = true, .title = "Undo Typing"}));
  f.run(A::undo);
  EXPECT_EQ(f.text("A1"), "");
  EXPECT_EQ(f.state(A::redo), (MenuItemState{.enabled = true, .title = "Redo Typing"}));
  f.run(A::redo);
  EXPECT_EQ(f.text("A1"), "old");
  f.session.undoManager.reset();
  EXPECT_EQ(f.state(A::undo), (MenuItemState{.enabled = false, .title = "Undo"}));
}

// A step from 2.95 stops at 3.0. Stepping again at the top changes nothing, so no zoom change is
// signalled. A step down from 0.55 stops at 0.5.
TEST(SpreadsheetCommandsTests, ZoomStepsStayWithinHalfAndThreeTimes) {
  CommandFixture f;
  int notified = 0;
  const auto subscription = f.session.observe(SheetSession::Property::zoom, [&] { ++notified; });
  f.session.setZoom(2.95);
  f.run(A::zoomIn);
  EXPECT_EQ(f.session.zoom(), 3.0);
  notified = 0;
  f.run(A::zoomIn);
  EXPECT_EQ(notified, 0);
  f.session.setZoom(0.55);
  f.run(A::zoomOut);
  EXPECT_EQ(f.session.zoom(), 0.5);
  f.run(A::resetZoom);
  EXPECT_EQ(f.session.zoom(), 1.0);
  f.run(A::zoomIn);
  f.run(A::zoomIn);
  // Each step of 0.1 is added to the current zoom, and the sum is compared exactly, not rounded to
  // 1.2.
  EXPECT_EQ(f.session.zoom(), 1.0 + 0.1 + 0.1);  // steps accumulate unrounded
}

// Duplicating takes no dialog. Renaming shows one, answered with its first button and the new
// name. Deleting an empty sheet shows no further dialog.
TEST(SpreadsheetCommandsTests, SheetCommandsUseTheDialogs) {
  CommandFixture f(testing::workbookWithSheets({"One", "Two"}));
  f.run(A::duplicateSheet);
  EXPECT_EQ(f.session.workbook().sheetCount(), 3u);
  EXPECT_EQ(f.undo->undoActionName(), "Duplicate Sheet");
  f.run(A::renameSheet);
  ASSERT_EQ(f.window.shown.size(), 1u);
  f.window.answer(0, "Renamed");
  EXPECT_EQ(f.session.currentSheet().name, "Renamed");
  f.run(A::deleteSheet);  // an empty sheet goes without asking
  EXPECT_EQ(f.session.workbook().sheetCount(), 2u);
}

// --- Format commands ---------------------------------------------------------------------

TEST(SpreadsheetCommandsTests, TogglesFollowTheCursorCell) {
  // Whether the toggle is checked comes from the cursor cell alone. With the cursor on plain C2,
  // toggling makes the whole range bold; with the cursor back on bold B2, toggling makes both
  // plain.
  CommandFixture f;
  f.put("B2", "bold");
  f.put("C2", "plain");
  f.session.select(range("B2"));
  f.run(A::toggleCellBold);
  f.endTurn();
  f.session.select(range("B2:C2"));  // cursor on C2, which is plain
  EXPECT_FALSE(f.state(A::toggleCellBold).checked);
  f.run(A::toggleCellBold);
  EXPECT_TRUE(f.commands.cursorStyle().font.bold);
  EXPECT_TRUE(f.state(A::toggleCellBold).checked);
  f.session.setCursor(1, 1, true, false);  // back to B2 keeping the anchor
  f.session.setSelection(Selection(at("C2"), at("B2")));
  f.run(A::toggleCellBold);  // B2 bold: both become plain
  EXPECT_FALSE(f.commands.cursorStyle().font.bold);
  f.session.select(range("C2"));
  EXPECT_FALSE(f.commands.cursorStyle().font.bold);
  EXPECT_EQ(f.undo->undoActionName(), "Bold");
}

TEST(SpreadsheetCommandsTests, ValuedFormatItems) {
  struct Case {
    A action;
    const char* value;
    const char* undoName;  // none: nothing changes
  };
  // A null undo name means the value is not recognised and nothing may change, so there is nothing
  // to undo. Formats and alignments become checked once applied; the colour items are not expected
  // to be.
  const Case cases[] = {
      {A::applyNumberFormat, "wan", "Number Format"}, {A::applyNumberFormat, "unknown", nullptr},
      {A::applyTextColor, "FFC00000", "Text Color"},  {A::applyFillColor, "FFDDEBF7", "Fill Color"},
      {A::alignHorizontally, "center", "Alignment"},  {A::alignHorizontally, "sideways", nullptr},
      {A::alignVertically, "top", "Alignment"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    f.session.select(range("A1:B2"));
    f.run(c.action, c.value);
    if (!c.undoName) {
      EXPECT_FALSE(f.undo->canUndo()) << c.value;
      continue;
    }
    EXPECT_EQ(f.undo->undoActionName(), c.undoName) << c.value;
    EXPECT_TRUE(f.state(c.action, c.value).checked || c.action == A::applyTextColor ||
                c.action == A::applyFillColor)
        << c.value;
  }
  // With nothing selected the fill goes to the cursor cell, and "auto" removes it again. A fresh
  // cell shows "general" as its number format, and an unknown value is never checked.
  CommandFixture f;
  f.run(A::applyFillColor, "FFDDEBF7");
  const auto fill = f.commands.cursorStyle().fill;
  ASSERT_TRUE(fill);
  EXPECT_EQ(*fill, *RGBAColor::fromHex("DDEBF7"));
  f.run(A::applyFillColor, "auto");
  EXPECT_FALSE(f.commands.cursorStyle().fill);
  EXPECT_TRUE(f.state(A::applyNumberFormat, "general").checked);
  EXPECT_FALSE(f.state(A::applyNumberFormat, "percent").checked);
  EXPECT_FALSE(f.state(A::applyNumberFormat, "bogus").checked);
}

TEST(SpreadsheetCommandsTests, FormatItemsAreDisabledWhileEditingButKeepTheirChecks) {
  CommandFixture f;
  // The cursor cell is empty, so the toggle turns italic on across the selection.
  f.run(A::toggleCellItalic);  // an empty cursor cell: italic on the range
  EXPECT_TRUE(f.commands.cursorStyle().font.italic);
  f.session.beginEditing(CellEditing::Origin::typing, "x");
  // While editing, format items are disabled, yet their checks still follow the cursor cell.
  EXPECT_EQ(f.state(A::toggleCellItalic), (MenuItemState{.enabled = false, .checked = true}));
  EXPECT_FALSE(f.state(A::mergeCells).enabled);
  // Too large to format, even cut to the used range: disabled.
  CommandFixture large;
  large.put("Z10000", "far");
  // The used range reaches Z10000, so A1:Z10000 stays 260,000 cells after the cut.
  large.session.select(range("A1:Z10000"));
  EXPECT_FALSE(large.state(A::toggleCellBold).enabled);
}

// A1:B1 can be merged but not unmerged. Once merged, the same range can only be unmerged, while
// A1:C1, which holds the merge, allows both. Whole columns and a single cell cannot be merged.
TEST(SpreadsheetCommandsTests, MergeAndUnmergeEnabling) {
  CommandFixture f;
  f.session.select(range("A1:B1"));
  EXPECT_TRUE(f.state(A::mergeCells).enabled);
  EXPECT_FALSE(f.state(A::unmergeCells).enabled);
  f.run(A::mergeCells);
  f.session.select(range("A1:B1"));
  EXPECT_FALSE(f.state(A::mergeCells).enabled);
  EXPECT_TRUE(f.state(A::unmergeCells).enabled);
  f.session.select(range("A1:C1"));
  EXPECT_TRUE(f.state(A::mergeCells).enabled);
  EXPECT_TRUE(f.state(A::unmergeCells).enabled);
  f.session.select(CellRange::columns({3, 4}));
  EXPECT_FALSE(f.state(A::mergeCells).enabled);
  f.session.select(range("D4"));
  EXPECT_FALSE(f.state(A::mergeCells).enabled);
}

TEST(SpreadsheetCommandsTests, MergingContentAsksFirst) {
  CommandFixture f;
  f.put("B1", "b");
  f.put("C1", "c");
  f.session.select(range("A1:C1"));
  // B1 and C1 hold content, so merging first asks, counting the two cells that would be cleared.
  f.run(A::mergeCells);
  ASSERT_EQ(f.window.shown.size(), 1u);
  EXPECT_EQ(
      f.window.shown[0].alert.informativeText,
      "Only the value in A1 is kept; 2 other cells with content are cleared. You can undo this with Ctrl+Z.");
  // The second button cancels and leaves the sheet untouched; asking again and taking the first
  // button merges A1:C1 and clears B1.
  f.window.answer(1);  // Cancel
  EXPECT_TRUE(f.session.currentSheet().merges->empty());
  EXPECT_EQ(f.text("B1"), "b");
  f.run(A::mergeCells);
  f.window.answer(0);
  EXPECT_EQ(*f.session.currentSheet().merges, std::vector<CellRange>{range("A1:C1")});
  EXPECT_EQ(f.text("B1"), "");
  // A partly overlapping merge beeps.
  f.session.setSelection(Selection(at("C1"), at("D2")));
  f.run(A::mergeCells);
  EXPECT_EQ(f.beeps, 1);
}

TEST(SpreadsheetCommandsTests, ACommandThatFailsBeepsLogsOneLineAndChangesNothing) {
  // Reads back empty contents, and every write throws.
  struct FailingClipboard : Clipboard {
    ClipboardContents contents() const override { return {}; }
    void write(const ClipboardContents&) override { throw std::runtime_error("the clipboard is gone"); }
  } failingClipboard;
  // Each case breaks one dependency of a command and gives the single line the command must log.
  const struct {
    A action;
    std::function<void(CommandFixture&)> breakIt;
    const char* logged;
  } cases[] = {
      // What could not be carried away is not cleared either.
      {A::cut, [&](CommandFixture& f) { f.commands.clipboard = &failingClipboard; },
       "Tavlo: cut failed: the clipboard is gone\n"},
      {A::insertRowsAbove,
       [](CommandFixture& f) {
         // Reading the sheet's structure lock throws before any row is inserted.
         f.session.structureLock = [](std::int64_t) -> std::optional<StructureLock> {
           throw std::runtime_error("unreadable");
         };
       },
       "Tavlo: insertRowsAbove failed: unreadable\n"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    f.put("A1", "kept");
    c.breakIt(f);
    std::ostringstream errors;
    f.commands.errors = &errors;
    // `run` returns true even though the command failed; the failure shows as one beep and one
    // logged line, A1 keeps its value, and the last undo name is still the put's.
    EXPECT_TRUE(f.run(c.action)) << name(c.action);
    EXPECT_EQ(f.beeps, 1) << name(c.action);
    EXPECT_EQ(errors.str(), c.logged);
    EXPECT_EQ(f.text("A1"), "kept");
    EXPECT_EQ(f.undo->undoActionName(), "Typing");
  }
}

// --- Row and column commands ----------------------------------------------------------------

TEST(SpreadsheetCommandsTests, CountedTitles) {
  // B2:D4 covers three rows and three columns. Delete titles give the 1-based row numbers or the
  // column letters joined by an en dash.
  CommandFixture f;
  f.session.select(range("B2:D4"));
  EXPECT_EQ(f.state(A::insertRowsAbove).title, "Insert 3 Rows Above");
  EXPECT_EQ(f.state(A::insertColumnsLeft).title, "Insert 3 Columns Left");
  EXPECT_EQ(f.state(A::deleteRows).title, "Delete Rows 2\u20134");
  EXPECT_EQ(f.state(A::deleteColumns).title, "Delete Columns B\u2013D");
  f.session.select(CellRange::columns({2, 4}));
  // With columns F to H selected on row 7, row commands count one row (7) and column commands
  // three columns.
  f.session.setSelection(Selection(at("F7"), at("H7"), Selection::Kind::columns));
  EXPECT_EQ(f.state(A::insertRowsAbove).title, "Insert 1 Row Above");
  EXPECT_EQ(f.state(A::deleteRows).title, "Delete Row 7");
  EXPECT_EQ(f.state(A::insertColumnsRight).title, "Insert 3 Columns Right");
  f.session.beginEditing(CellEditing::Origin::typing, "x");
  // While a cell is being edited, every row and column command is disabled.
  for (A action : {A::insertRowsAbove, A::deleteColumns, A::setColumnWidth, A::autoFitRows, A::hideRows,
                   A::freezeTopRow, A::unhideRows}) {
    EXPECT_FALSE(f.state(action).enabled) << name(action);
  }
}

// C5:C7 is rows 4 to 6, counting from 0, so three rows go in above row 5. A5 moves to A8, and the
// new rows become a whole-row selection.
TEST(SpreadsheetCommandsTests, InsertingSelectsTheNewLines) {
  CommandFixture f;
  f.put("A5", "moves");
  f.session.select(range("C5:C7"));
  f.run(A::insertRowsAbove);
  EXPECT_EQ(f.text("A8"), "moves");
  EXPECT_EQ(f.undo->undoActionName(), "Insert Rows");
  EXPECT_EQ(f.session.selection().kind, Selection::Kind::rows);
  EXPECT_EQ(f.session.selection().range, CellRange::rows({4, 6}));
  f.endTurn();
  // Inserting below the last row of the sheet beeps.
  f.session.select(CellRange::rows({CellAddress::maxRows - 1, CellAddress::maxRows - 1}));
  f.run(A::insertRowsBelow);
  EXPECT_EQ(f.beeps, 1);
  // Inserting at the end would push the last row's content off the sheet: the error is shown.
  f.put("A1048576", "end");
  f.session.select(CellRange::rows({CellAddress::maxRows - 2, CellAddress::maxRows - 1}));
  f.run(A::insertRowsAbove);
  ASSERT_EQ(f.window.shown.size(), 1u);
  EXPECT_EQ(f.window.shown[0].alert.messageText,
            "There's no room: inserting would push cells with content off the end of the sheet.");
  EXPECT_EQ(f.text("A8"), "moves");
}

// A comments lock refuses both commands with an alert each and records no undo step.
TEST(SpreadsheetCommandsTests, LockedSheetsRefuseToMoveLines) {
  CommandFixture f;
  f.session.structureLock = [](std::int64_t) { return StructureLock(StructureLock::Kind::comments); };
  f.run(A::deleteColumns);
  f.run(A::insertRowsAbove);
  ASSERT_EQ(f.window.shown.size(), 2u);
  EXPECT_EQ(f.window.shown[0].alert.messageText,
            "Rows and columns can't be inserted or deleted in \u201CSheet1\u201D");
  EXPECT_FALSE(f.undo->canUndo());
  EXPECT_TRUE(f.state(A::insertRowsAbove).enabled);  // validation does not ask the lock
}

// Rows 2 and 6 are hidden. A1's selection holds no hidden row, so unhide is disabled. Rows 1 to 7
// hold both, and unhiding shows every row. Hiding columns 1 and 2 then leaves exactly those
// hidden.
TEST(SpreadsheetCommandsTests, UnhideShowsEverythingBetweenTheHiddenLines) {
  CommandFixture f;
  f.session.setHidden(true, SheetAxis::rows, {2, 2});
  f.session.setHidden(true, SheetAxis::rows, {6, 6});
  f.session.select(range("A1"));
  EXPECT_FALSE(f.state(A::unhideRows).enabled);
  f.session.select(CellRange::rows({1, 7}));
  EXPECT_TRUE(f.state(A::unhideRows).enabled);
  f.run(A::unhideRows);
  EXPECT_TRUE(f.session.currentSheet().hiddenLines(SheetAxis::rows, {0, 100}).empty());
  EXPECT_EQ(f.undo->undoActionName(), "Unhide Rows");
  f.session.select(CellRange::columns({1, 2}));
  f.run(A::hideColumns);
  EXPECT_EQ(f.session.currentSheet().hiddenLines(SheetAxis::columns, {0, 10}), (std::vector<int>{1, 2}));
}

// With the cursor on A1 there is nothing above or left of it to freeze. With C5, four rows and two
// columns freeze. With columns D and E selected, the three columns left of them freeze and no
// rows.
TEST(SpreadsheetCommandsTests, FreezingFollowsTheSelection) {
  CommandFixture f;
  EXPECT_FALSE(f.state(A::freezePanes).enabled);  // the cursor on A1
  f.session.select(range("C5"));
  EXPECT_TRUE(f.state(A::freezePanes).enabled);
  f.run(A::freezePanes);
  EXPECT_EQ(f.session.currentSheet().frozen, (FrozenPanes{4, 2}));
  EXPECT_TRUE(f.state(A::unfreezePanes).enabled);
  f.run(A::freezeTopRow);
  EXPECT_TRUE(f.state(A::freezeTopRow).checked);
  EXPECT_FALSE(f.state(A::freezeFirstColumn).checked);
  f.session.select(CellRange::columns({3, 4}));
  f.run(A::freezePanes);
  EXPECT_EQ(f.session.currentSheet().frozen, (FrozenPanes{0, 3}));
  f.run(A::unfreezePanes);
  EXPECT_FALSE(f.state(A::unfreezePanes).enabled);
  EXPECT_EQ(f.undo->undoActionName(), "Unfreeze Panes");
}

// The canvas answers null, and the dialogs still offer the current size: 8.43 for a default column
// and 15 points for a default row.
TEST(SpreadsheetCommandsTests, SizeDialogsProposeTheCurrentSize) {
  CommandFixture f;
  f.commands.canvas = [] { return nullptr; };
  f.session.select(range("B1:D1"));
  f.run(A::setColumnWidth);
  ASSERT_EQ(f.window.shown.size(), 1u);
  EXPECT_EQ(f.window.shown[0].alert.textField, "8.43");
  // Spaces around the answer are accepted, and the typed width is stored in the column format.
  f.window.answer(0, " 12.5 ");
  EXPECT_EQ(f.session.currentSheet().columns->front().width, 12.5);
  EXPECT_EQ(f.undo->undoActionName(), "Column Width");
  f.session.select(range("A3:A5"));
  f.run(A::setRowHeight);
  EXPECT_EQ(f.window.shown[0].alert.textField, "15");
  EXPECT_EQ(f.window.shown[0].alert.informativeText, "Height of row 3\u20135, in points (0\u2013409).");
  // An answer in exponent form is read as 100 points, set for rows 3 to 5 and checked here on row
  // index 3.
  f.window.answer(0, "1e2");
  EXPECT_EQ(f.session.currentSheet().rowFormats.find(3)->height, 100);
}

// Column A is widened past 10 for its text, and column B, hidden, stays hidden though it lies in
// the selection.
TEST(SpreadsheetCommandsTests, AutoFitMeasuresTheVisibleUsedLines) {
  CommandFixture f;
  f.put("A1", "a rather long text");
  f.put("C1", "x");
  f.session.setSize(30, SheetAxis::columns, {2, 2});
  f.session.setHidden(true, SheetAxis::columns, {1, 1});
  f.session.select(CellRange::columns({0, 2}));
  f.run(A::autoFitColumns);
  EXPECT_EQ(f.undo->undoActionName(), "AutoFit Column Width");
  const Sheet& sheet = f.session.currentSheet();
  ASSERT_FALSE(sheet.columns->empty());
  EXPECT_GT(sheet.columns->front().width.value_or(0), 10);  // A fits its text
  EXPECT_TRUE(sheet.isHidden(SheetAxis::columns, 1));
}

// An AutoFit over a column with no content removes the width set on it, still under the AutoFit
// undo name.
TEST(SpreadsheetCommandsTests, AutoFitOfAnEmptyColumnResetsItsWidth) {
  CommandFixture f;
  f.session.setSize(30, SheetAxis::columns, {4, 4});
  f.endTurn();
  f.commands.autoFit(SheetAxis::columns, {4, 4});
  const Sheet& sheet = f.session.currentSheet();
  EXPECT_TRUE(sheet.columns->empty() || !sheet.columns->front().width.has_value());
  EXPECT_EQ(f.undo->undoActionName(), "AutoFit Column Width");
}

// Scrolled down 499 rows of 20 pixels, selecting column D puts the cursor on row 499, the top row
// in view. Extending to column F keeps the anchor, giving columns D to F.
TEST(SpreadsheetCommandsTests, SelectingAColumnKeepsTheRowInView) {
  CommandFixture f;
  f.put("A2000", "makes the grid taller");
  f.commands.scrollOffset = [] { return ViewPoint{0, 499 * 20.0}; };
  f.commands.selectLines(SheetAxis::columns, 3, false);
  EXPECT_EQ(f.session.selection().cursor, (CellAddress{499, 3}));
  EXPECT_EQ(f.session.selection().kind, Selection::Kind::columns);
  f.commands.selectLines(SheetAxis::columns, 5, true);
  EXPECT_EQ(f.session.selection().range, CellRange::columns({3, 5}));
  // With two rows frozen, selecting column B puts the cursor on row 0.
  f.session.freeze(2, 0);
  f.commands.selectLines(SheetAxis::columns, 1, false);
  EXPECT_EQ(f.session.selection().cursor, (CellAddress{0, 1}));
}

// Preparing the menu for a cell inside the selection keeps the selection. For E9, outside it, the
// selection moves to E9, and the open edit is committed first, leaving C3 holding "typed".
TEST(SpreadsheetCommandsTests, TheCellMenuSelectsAClickOutsideTheSelection) {
  CommandFixture f;
  f.session.select(range("B2:C3"));
  f.commands.prepareCellMenu(at("C3"));
  EXPECT_EQ(f.session.selection().range, range("B2:C3"));
  f.session.beginEditing(CellEditing::Origin::typing, "typed");
  f.commands.prepareCellMenu(at("E9"));
  EXPECT_EQ(f.session.selection().range, range("E9"));
  EXPECT_EQ(f.text("C3"), "typed");
  const auto menu = SpreadsheetCommands::cellMenu();
  EXPECT_EQ(menu.size(), 12u);
  EXPECT_EQ(SpreadsheetCommands::headerMenu(SheetAxis::rows)[4].title, "Row Height\u2026");
}

}  // namespace
}  // namespace tavlo::SpreadsheetCommandsTests
