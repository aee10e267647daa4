/*
 * Checks the model behind the sheet tabs and the status bar. It covers which sheets get a tab, and
 * with what colour, badge and tooltip. It covers how clicks and the tab menu act on the session,
 * and how those commands wait while an edit is refused. It also checks the selection summary and
 * zoom texts. Each test drives a CommandFixture and then checks its session, undo manager or
 * recorded window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "Tavlo/view/BottomBarModel.h"
#include "Tavlo/view/tests/CommandFixture.h"

namespace tavlo::BottomBarModelTests {
namespace {

using testing::CommandFixture;

// Ignores the mark's date and returns one fixed string, so the expected tooltips can be spelled
// out whole.
std::string fixedDate(AIAuthorship::Date) {
  return "12/14/26, 9:30 PM";
}

TEST(BottomBarModelTests, HiddenSheetsHaveNoTabAndTabsKeepWorkbookIndices) {
  Workbook book = testing::workbookWithSheets({"One", "Two", "Three"});
  // Sheet 1 is hidden, so two tabs remain, and the second reports workbook index 2 rather than its
  // position 1.
  book.mutableSheet(1).visibility = SheetVisibility::hidden;
  book.mutableSheet(2).tabColor = "FF0000";
  // An all-white colour given with eight digits yields no bar, while the six-digit value on sheet
  // 2 becomes opaque red.
  book.mutableSheet(0).tabColor = "FFFFFFFF";
  CommandFixture f(book);
  BottomBarModel bar(f.session, fixedDate);
  auto tabs = bar.tabs();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0].index, 0u);
  EXPECT_TRUE(tabs[0].isSelected);
  EXPECT_FALSE(tabs[0].color);  // white draws no bar
  EXPECT_EQ(tabs[1].index, 2u);
  EXPECT_EQ(tabs[1].color, (RGBAColor{1, 0, 0, 1}));
  // click takes a workbook index; afterwards tab 1, which shows sheet 2, is the selected one.
  bar.click(2);
  EXPECT_EQ(f.session.sheetIndex(), 2u);
  EXPECT_TRUE(bar.tabs()[1].isSelected);
}

TEST(BottomBarModelTests, AISheetsCarryBadgeAndAuthorship) {
  Workbook book = testing::workbookWithSheets({"Data", "Claude's", "Mine", "Other"});
  const auto date = AIAuthorship::Date{};
  using Author = AIAuthorship::Mark::Author;
  book.mutableSheet(1).role =
      SheetRole::ai(AIAuthorship({Author::ai("claude-code", "claude-sonnet-4"), date}));
  // Created by the user and last changed by an AI: the badge follows the creator, and the tooltip
  // adds a newline and a second line for the change.
  book.mutableSheet(2).role =
      SheetRole::ai(AIAuthorship({Author::user(), date}, AIAuthorship::Mark{Author::ai("Cursor"), date}));
  // An unfamiliar tool name becomes the badge unchanged.
  book.mutableSheet(3).role = SheetRole::ai(AIAuthorship({Author::ai("Some Tool", "mystery-model"), date}));
  CommandFixture f(book);
  const auto tabs = BottomBarModel(f.session, fixedDate).tabs();
  EXPECT_FALSE(tabs[0].isAI);
  EXPECT_EQ(tabs[0].tooltip, "");
  EXPECT_EQ(tabs[1].badge, "Claude");
  EXPECT_EQ(tabs[1].tooltip, "Created by claude-code (claude-sonnet-4), 12/14/26, 9:30 PM");
  EXPECT_EQ(tabs[2].badge, "You");
  EXPECT_EQ(tabs[2].tooltip, "Created by You, 12/14/26, 9:30 PM\nLast changed by Cursor, 12/14/26, 9:30 PM");
  EXPECT_EQ(tabs[3].badge, "Some Tool");
}

TEST(BottomBarModelTests, TabMenuHandsTheSheetToTheAIOrTakesItBack) {
  CommandFixture f(testing::workbookWithSheets({"One", "Two"}));
  BottomBarModel bar(f.session, fixedDate);
  bar.window = &f.window;
  auto menu = bar.menu(1);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[0].first, "Rename\u2026");
  // Item 3 depends on the sheet's role. On an ordinary sheet it hands the sheet to the AI as one
  // undoable step named "Let AI Edit". On an AI sheet it reads "Mark as Original Data" and takes
  // the sheet back.
  EXPECT_EQ(menu[3].first, "Let AI Edit This Sheet");
  bar.perform(*menu[3].second, 1);
  EXPECT_TRUE(f.session.workbook().sheet(1).role.isAI());
  EXPECT_EQ(f.undo->undoActionName(), "Let AI Edit");
  menu = bar.menu(1);
  EXPECT_EQ(menu[3].first, "Mark as Original Data");
  bar.perform(*menu[3].second, 1);
  EXPECT_FALSE(f.session.workbook().sheet(1).role.isAI());
  bar.perform(BottomBarModel::TabCommand::duplicate, 7);  // out of range: nothing
  EXPECT_EQ(f.session.workbook().sheetCount(), 2u);
  // A double-click makes the sheet current and records exactly one alert, the rename dialog.
  bar.doubleClick(1);
  EXPECT_EQ(f.session.sheetIndex(), 1u);
  ASSERT_EQ(f.window.shown.size(), 1u);
  EXPECT_EQ(f.window.shown[0].alert.messageText, "Rename Sheet");
}

// A refused edit (a formula no file can hold) stays open to be mended: the
// tab's commands neither run nor take the keyboard from its editor.
TEST(BottomBarModelTests, TabCommandsWaitForARefusedEdit) {
  const std::pair<const char*, std::function<void(BottomBarModel&)>> cases[] = {
      {"menu: Duplicate", [](BottomBarModel& bar) { bar.perform(BottomBarModel::TabCommand::duplicate, 0); }},
      {"menu: Rename", [](BottomBarModel& bar) { bar.perform(BottomBarModel::TabCommand::rename, 1); }},
      {"menu: Let AI Edit",
       [](BottomBarModel& bar) { bar.perform(BottomBarModel::TabCommand::letAIEdit, 0); }},
      {"double-click", [](BottomBarModel& bar) { bar.doubleClick(1); }},
  };
  // A fresh fixture per case keeps counters, the open edit and the workbook from leaking between
  // cases.
  for (const auto& [name, act] : cases) {
    CommandFixture f(testing::workbookWithSheets({"One", "Two"}));
    BottomBarModel bar(f.session, fixedDate);
    bar.window = &f.window;
    int refusals = 0;
    int focused = 0;
    f.session.showRefusal = [&](const std::string&) { ++refusals; };
    f.session.focusGrid = [&] { ++focused; };
    // Opens a typing edit whose text the session will refuse, so each command meets a pending
    // refusal.
    f.session.beginEditing(CellEditing::Origin::typing, "=\"\v\"");
    const Workbook before = f.session.workbook();
    act(bar);
    // Each command reports one refusal and changes nothing else: no focus, no alert, the same
    // workbook and sheet, and the edit still open.
    EXPECT_EQ(refusals, 1) << name;
    EXPECT_EQ(focused, 0) << name;
    EXPECT_TRUE(f.window.shown.empty()) << name;
    EXPECT_EQ(f.session.workbook(), before) << name;
    EXPECT_EQ(f.session.sheetIndex(), 0u) << name;
    EXPECT_TRUE(f.session.editing()) << name;
  }
}

TEST(BottomBarModelTests, SelectionReadout) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> cells;
    const char* selected;
    const char* cursorFormat;  // the cursor cell's format code, or none
    const char* text;
  };
  // Average and Sum cover only numbers, while Count covers every non-empty cell. In the second
  // case, 1 and 4 give Sum 5 and Average 2.5, and the text x raises Count to 3. A single cell or
  // an all-empty selection shows nothing, and text alone shows only Count.
  const Case cases[] = {
      {"four numbers",
       {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "4"}},
       "A1:A4",
       nullptr,
       "Average: 2.5    Count: 4    Sum: 10"},
      {"numbers, text and an empty cell",
       {{"A1", "1"}, {"B1", "x"}, {"B2", "4"}},
       "A1:B2",
       nullptr,
       "Average: 2.5    Count: 3    Sum: 5"},
      {"one cell", {{"A1", "1"}}, "A1", nullptr, ""},
      {"only text", {{"A1", "a"}, {"A2", "b"}}, "A1:A3", nullptr, "Count: 2"},
      {"only empty cells", {}, "A1:C3", nullptr, ""},
      {"two decimals at the cursor",
       {{"A1", "1"}, {"A2", "2"}},
       "A1:A2",
       "0.00",
       "Average: 1.50    Count: 2    Sum: 3.00"},
      {"a date at the cursor",
       {{"A1", "1"}, {"A2", "2"}},
       "A1:A2",
       "yyyy-mm-dd",
       "Average: 1.5    Count: 2    Sum: 3"},
      {"text format at the cursor",
       {{"A1", "1"}, {"A2", "2"}},
       "A1:A2",
       "@",
       "Average: 1.5    Count: 2    Sum: 3"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    for (const auto& [a1, text] : c.cells) f.put(a1, text);
    const CellRange selected = range(c.selected);
    // Restyles only the range's end cell, which the Selection built below takes as its cursor. A
    // number format such as 0.00 shapes Average and Sum (1.50, 3.00) but not Count, while date and
    // text formats leave the plain form.
    if (c.cursorFormat) {
      f.session.performEdit("Format", std::nullopt, [&](Workbook& b) {
        b.restyle(CellRange(selected.end()), 0, {.numberFormat = std::string(c.cursorFormat)});
      });
    }
    f.session.setSelection(Selection(selected.start(), selected.end()));
    EXPECT_EQ(selectionSummaryText(f.session), c.text) << c.name;
  }
  // A merge covering the selection counts as one cell, so, like a single cell, it shows no summary
  // although A1 holds a number.
  CommandFixture merged;
  merged.put("A1", "1");
  merged.session.performEdit("Merge", std::nullopt,
                             [](Workbook& b) { b.merge(*CellRange::fromA1("A1:B2"), 0, true); });
  merged.session.select(range("A1:B2"));
  EXPECT_EQ(selectionSummaryText(merged.session), "");
}

// The factor becomes a whole per cent: 1.0 + 0.1 + 0.1 lands just above 1.2 in floating point yet
// reads 120%, and 0.005 reads 1%, not 0%.
TEST(BottomBarModelTests, ZoomInPerCent) {
  EXPECT_EQ(zoomText(1.0), "100%");
  EXPECT_EQ(zoomText(0.5), "50%");
  EXPECT_EQ(zoomText(1.25), "125%");
  EXPECT_EQ(zoomText(1.0 + 0.1 + 0.1), "120%");
  EXPECT_EQ(zoomText(0.005), "1%");
}

}  // namespace
}  // namespace tavlo::BottomBarModelTests
