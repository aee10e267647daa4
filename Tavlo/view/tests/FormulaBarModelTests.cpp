/*
 * Checks FormulaBarModel, which links the formula bar's field to the session. The name box and the
 * field text follow the cursor cell or the open edit. Typing in the field opens or takes over that
 * edit, and its keys commit or cancel it and hand the focus back to the grid. fieldUpdate returns
 * the text the field should now show, or nothing when the field should be left alone.
 */
#include <gtest/gtest.h>

#include "Tavlo/view/FormulaBarModel.h"
#include "Tavlo/view/tests/CommandFixture.h"

namespace tavlo::FormulaBarModelTests {
namespace {

using testing::CommandFixture;
using Command = FormulaBarModel::FieldCommand;

TEST(FormulaBarModelTests, ShowsTheCursorCell) {
  CommandFixture f;
  f.put("B7", "=1+2");
  FormulaBarModel bar(f.session);
  f.session.select(range("C3"));
  EXPECT_EQ(bar.nameBoxText(), "C3");
  EXPECT_EQ(bar.wantedText(), "");
  EXPECT_FALSE(bar.notRecalculatedTooltip());
  f.session.select(range("B7"));
  EXPECT_EQ(bar.nameBoxText(), "B7");
  EXPECT_EQ(bar.fieldUpdate("", false), "=1+2");
  EXPECT_EQ(bar.fieldUpdate("=1+2", false), std::nullopt);  // equal: not written again
  EXPECT_FALSE(bar.notRecalculatedTooltip());
}

TEST(FormulaBarModelTests, FormulasShownWithTheirSavedValueAreMarked) {
  CommandFixture f;
  Workbook book = f.session.workbook();
  Cell cell(CellValue::number(Decimal(4)),
            CellFormula("MYSTERY(1)", CellValue::number(Decimal(4)), std::nullopt,
                        FormulaStatus::notRecalculated("the function MYSTERY is unknown")));
  book.mutableSheet(0).cells.set(0, 0, cell);
  f.session.replaceWorkbook(book);
  FormulaBarModel bar(f.session);
  // A formula whose status is not recalculated gets a tooltip built from the status's reason, and
  // opening an edit removes it.
  EXPECT_EQ(bar.notRecalculatedTooltip(),
            "Tavlo shows the value saved in the file: the function MYSTERY is unknown.");
  f.session.beginEditing(CellEditing::Origin::editing);
  EXPECT_FALSE(bar.notRecalculatedTooltip());
}

TEST(FormulaBarModelTests, TypingOpensOrTakesOverTheEdit) {
  CommandFixture f;
  f.put("A1", "merged");
  f.session.performEdit("Merge", std::nullopt,
                        [](Workbook& b) { b.merge(*CellRange::fromA1("A1:B2"), 0, true); });
  f.session.setCursor(1, 1, false, false);  // inside the merge
  FormulaBarModel bar(f.session);
  // Inside a merge, the edit opens on the merge's top-left cell, A1, with the formula bar as its
  // origin.
  bar.beginEditing();
  bar.textChanged("merged!");
  ASSERT_TRUE(f.session.editing());
  EXPECT_EQ(f.session.editing()->address, at("A1"));
  EXPECT_EQ(f.session.editing()->origin, CellEditing::Origin::formulaBar);
  EXPECT_EQ(f.session.editing()->text, "merged!");
  // What is composed in the field is never replaced; a text rewritten under
  // the field's typing is shown, and a grid edit is mirrored.
  EXPECT_EQ(bar.fieldUpdate("merged", true), std::nullopt);
  EXPECT_EQ(bar.fieldUpdate("merged", false), "merged!");
  f.session.setEditing(CellEditing{at("D4"), "grid", CellEditing::Origin::typing});
  EXPECT_EQ(bar.fieldUpdate("", false), "grid");
  EXPECT_EQ(bar.nameBoxText(), "D4");
  // Taking over an edit begun in the grid keeps its cell and text and changes only the origin.
  bar.beginEditing();
  EXPECT_EQ(f.session.editing(), (CellEditing{at("D4"), "grid", CellEditing::Origin::formulaBar}));
}

TEST(FormulaBarModelTests, KeysCommitOrCancelAndGiveTheGridTheFocus) {
  struct Case {
    Command command;
    bool shift;
    const char* cursorAfter;
    const char* c3After;
  };
  // Return moves down and Shift-Return up, Tab right and Backtab left, each committing the typed
  // text; Escape restores the old text and leaves the cursor on C3.
  const Case cases[] = {
      {Command::returnKey, false, "C4", "typed"}, {Command::returnKey, true, "C2", "typed"},
      {Command::tab, false, "D3", "typed"},       {Command::backtab, false, "B3", "typed"},
      {Command::escape, false, "C3", "old"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    f.put("C3", "old");
    int focused = 0;
    f.session.focusGrid = [&] { ++focused; };
    f.session.select(range("C3"));
    FormulaBarModel bar(f.session);
    bar.textChanged("typed");
    bar.handle(c.command, c.shift);
    EXPECT_FALSE(f.session.editing());
    EXPECT_EQ(f.session.selection().cursor, at(c.cursorAfter));
    EXPECT_EQ(f.text("C3"), c.c3After);
    // Every key gives the focus back to the grid exactly once.
    EXPECT_EQ(focused, 1);
    // After Escape, the field still holds the typed text and is told to show the restored value.
    if (c.command == Command::escape) EXPECT_EQ(bar.fieldUpdate("typed", false), "old");
  }
  CommandFixture f;  // Return with no edit open only gives the focus back
  int focused = 0;
  f.session.focusGrid = [&] { ++focused; };
  FormulaBarModel(f.session).handle(Command::returnKey);
  EXPECT_EQ(focused, 1);
  EXPECT_FALSE(f.undo->canUndo());
  EXPECT_EQ(f.session.selection().cursor, at("A1"));
}

}  // namespace
}  // namespace tavlo::FormulaBarModelTests
