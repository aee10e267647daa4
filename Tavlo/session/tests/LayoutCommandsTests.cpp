/*
 * Tests of the layout commands of SheetSession: the formatting range, merging and unmerging,
 * hiding, sizing, line shifts and frozen panes. Each test builds a workbook with makeBook and
 * type, wraps it in a bare SheetSession or in a SessionHarness whose undo manager records the
 * action name, runs one command, and then checks the selection, the cells, the undo step, or the
 * AI marks that must follow inserted and deleted lines. The last tests pass an explicit sheet,
 * action name and EditRoad to shiftLines, to show that locks and failures are checked before any
 * edit is applied.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "core/editing/MergeError.h"

namespace tavlo::LayoutCommandsTests {
namespace {

// The cases pin down a cap of 200,000 cells. A1:B100000 is 2 × 100,000 = 200,000 cells and is kept
// whole even on an empty sheet. A1:Z10000 is 26 × 10,000 = 260,000 cells, so it is cut to the part
// inside the used range, and it is refused when the cut still leaves 260,000 cells or when there
// is no used range.
TEST(LayoutCommandsTests, FormattingRange) {
  struct Case {
    const char* name;
    const char* usedTo;  // none: an empty sheet
    const char* selected;
    std::optional<const char*> result;
  };
  const Case cases[] = {
      {"large selection cut to the used range", "D20", "A1:Z10000", "A1:D20"},
      {"large selection on an empty sheet", nullptr, "A1:Z10000", std::nullopt},
      {"still too large after cutting", "Z10000", "A1:Z10000", std::nullopt},
      {"exactly the cap is kept whole", nullptr, "A1:B100000", "A1:B100000"},
      {"whole columns stop at the used rows", "Z10", "A1:Z1048576", "A1:Z10"},
  };
  for (const Case& c : cases) {
    Workbook book = makeBook();
    // One cell holding "1" at usedTo makes that address the last cell of the used range.
    if (c.usedTo) type(book, 0, c.usedTo, "1");
    SheetSession session(book);
    session.select(range(c.selected));
    const auto result = session.formattingRange();
    // ASSERT stops the whole test at the first case that differs, so the dereference below never
    // runs on a wrong optional.
    ASSERT_EQ(result.has_value(), c.result.has_value()) << c.name;
    if (result) {
      EXPECT_EQ(*result, range(*c.result)) << c.name;
    }
  }
}

TEST(LayoutCommandsTests, MergingSelectsTheMergedArea) {
  Workbook book = makeBook();
  type(book, 0, "C3", "lost");
  SessionHarness h(book);
  h.session.select(range("B2:D4"));
  h.session.setCursor(3, 3, true, true);  // the cursor at D4
  // The merge moves the cursor to the merged area's top-left cell B2 and keeps the range B2:D4.
  // Only the top-left value survives, so C3's text is dropped.
  h.session.mergeSelection();
  EXPECT_EQ(h.session.selection().range, range("B2:D4"));
  EXPECT_EQ(h.session.selection().cursor, at("B2"));
  EXPECT_EQ(h.text("C3"), "");
  EXPECT_EQ(h.undo->undoActionName(), "Merge Cells");
  // Running the pending executor work closes this turn's undo group, so the unmerge below becomes
  // an undo step of its own.
  h.endTurn();

  const Selection partly(at("C3"), at("E5"));  // as the view may set it, not grown over the merge
  h.session.setSelection(partly);
  // C3:E5 overlaps the B2:D4 merge only in part, so merging throws MergeError and the selection
  // stays exactly as the view set it.
  EXPECT_THROW(h.session.mergeSelection(), MergeError);
  EXPECT_EQ(h.session.selection(), partly);

  // B2:C2 lies inside the merge, and unmerging it removes the whole B2:D4 merge from the sheet.
  h.session.select(range("B2:C2"));
  h.session.unmergeSelection();
  EXPECT_TRUE(h.session.currentSheet().merges->empty());
  EXPECT_EQ(h.undo->undoActionName(), "Unmerge Cells");
}

// A one-cell merge records no undo step. The cursor set at row 2, column 2 stays at C3.
TEST(LayoutCommandsTests, MergingOneCellChangesNothingButMovesTheCursor) {
  SessionHarness h(makeBook());
  h.session.setCursor(2, 2, false, false);
  h.session.mergeSelection();
  EXPECT_FALSE(h.undo->canUndo());
  EXPECT_EQ(h.session.selection().cursor, at("C3"));
}

TEST(LayoutCommandsTests, ActionNames) {
  struct Case {
    std::function<void(SheetSession&)> command;
    const char* name;
  };
  const Case cases[] = {
      {[](SheetSession& s) {
         s.setHidden(true, SheetAxis::columns, {1, 2});
       },
       "Hide Columns"},
      {[](SheetSession& s) {
         s.setHidden(true, SheetAxis::rows, {1, 2});
       },
       "Hide Rows"},
      {[](SheetSession& s) {
         s.setHidden(false, SheetAxis::columns, {0, 0});
       },
       "Unhide Columns"},
      {[](SheetSession& s) {
         s.setHidden(false, SheetAxis::rows, {0, 0});
       },
       "Unhide Rows"},
      {[](SheetSession& s) {
         s.setSize(30, SheetAxis::columns, {1, 1});
       },
       "Column Width"},
      {[](SheetSession& s) {
         s.setSize(30, SheetAxis::rows, {1, 1});
       },
       "Row Height"},
      {[](SheetSession& s) { s.shiftLines(LineShift::insert(1, 0, SheetAxis::rows)); }, "Insert Rows"},
      {[](SheetSession& s) { s.shiftLines(LineShift::insert(1, 0, SheetAxis::columns)); }, "Insert Columns"},
      {[](SheetSession& s) {
         s.shiftLines(LineShift::remove({0, 0}, SheetAxis::rows));
       },
       "Delete Rows"},
      {[](SheetSession& s) {
         s.shiftLines(LineShift::remove({0, 0}, SheetAxis::columns));
       },
       "Delete Columns"},
      {[](SheetSession& s) { s.freeze(1, 0); }, "Freeze Panes"},
      {[](SheetSession& s) { s.freeze(0, 0); }, "Unfreeze Panes"},
  };
  for (const Case& c : cases) {
    Workbook book = makeBook();
    type(book, 0, "A1", "x");
    book.setHidden(true, SheetAxis::rows, {0, 0}, 0);
    book.setHidden(true, SheetAxis::columns, {0, 0}, 0);
    book.freeze(2, 2, 0);
    SessionHarness h(book);
    c.command(h.session);
    EXPECT_EQ(h.undo->undoActionName(), c.name) << c.name;
  }
}

// A size of nullopt returns lines to the default and removes their entries. In applyFittedSizes,
// column 2's nullopt does the same, so only columns 0 and 4 keep an entry, which makes 2.
TEST(LayoutCommandsTests, SizesGoBackToTheDefault) {
  SessionHarness h(makeBook());
  h.session.setSize(30, SheetAxis::columns, {1, 3});
  h.session.setSize(std::nullopt, SheetAxis::columns, {1, 3});
  EXPECT_TRUE(h.session.currentSheet().columns->empty());
  h.session.performEdit("AutoFit Width", std::nullopt,
                        applyFittedSizes({{0, 12.5}, {2, std::nullopt}, {4, 8}}, SheetAxis::columns, 0));
  EXPECT_EQ(h.session.currentSheet().columns->size(), 2u);
  h.session.performEdit("AutoFit Height", std::nullopt, applyFittedSizes({{3, 40}}, SheetAxis::rows, 0));
  EXPECT_EQ(h.session.currentSheet().rowFormats.find(3)->height, 40);
}

TEST(LayoutCommandsTests, AIMarksFollowInsertedAndDeletedLines) {
  // The last row. Inserting one row at 0 pushes a mark there past the sheet, and that mark is
  // dropped.
  const CellAddress pastTheEnd(CellAddress::maxRows - 1, 0);
  struct Case {
    const char* name;
    LineShift shift;
    std::set<CellAddress> before, after;
  };
  // Marks below the shift point move by the count and marks above it stay. For example, deleting
  // rows 5–6 drops (5,0) and (6,3) and moves (9,0) up by 2 to (7,0).
  const Case cases[] = {
      {"insert 2 rows at 5", LineShift::insert(2, 5, SheetAxis::rows), {{7, 0}, {4, 1}}, {{9, 0}, {4, 1}}},
      {"delete rows 5 and 6", LineShift::remove({5, 6}, SheetAxis::rows), {{5, 0}, {6, 3}, {9, 0}}, {{7, 0}}},
      {"pushed past the last row", LineShift::insert(1, 0, SheetAxis::rows), {pastTheEnd}, {}},
      {"insert a column", LineShift::insert(1, 1, SheetAxis::columns), {{0, 1}, {0, 0}}, {{0, 2}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SessionHarness h(makeBook({"A", "B"}));
    // Both sheets get the same marks, but the shift applies only to the sheet on show, index 0,
    // which has id 1.
    h.session.setAITouched({{1, c.before}, {2, c.before}});
    h.session.shiftLines(c.shift);
    EXPECT_EQ(h.session.aiTouched().at(1), c.after) << c.name;
    EXPECT_EQ(h.session.aiTouched().at(2), c.before) << c.name;  // another sheet's marks stay
  }
}

TEST(LayoutCommandsTests, AFailedShiftLeavesTheMarks) {
  Workbook book = makeBook();
  // A value in the last row would be pushed off by any row insert, so the insert of 2 rows at 4
  // throws.
  type(book, 0, "A1048576", "would fall off");
  SessionHarness h(book);
  h.session.setAITouched({{1, {CellAddress(9, 0)}}});
  EXPECT_THROW(h.session.shiftLines(LineShift::insert(2, 4, SheetAxis::rows)), StructureEditError);
  EXPECT_EQ(h.session.aiTouched().at(1), (std::set<CellAddress>{CellAddress(9, 0)}));
  // Revision 0 together with the unchanged marks shows that nothing was applied before the throw.
  EXPECT_EQ(h.session.revision(), 0u);
}

TEST(LayoutCommandsTests, ALockedSheetRefusesEveryShiftWhateverTheRoad) {
  SessionHarness h(makeBook({"A", "B"}));
  h.session.setAITouched({{2, {CellAddress(9, 0)}}});
  // Only id 2, sheet "B" at index 1, is locked.
  h.session.structureLock = [](std::int64_t sheetID) -> std::optional<StructureLock> {
    if (sheetID == 2) return StructureLock(StructureLock::Kind::comments);
    return std::nullopt;
  };
  int roadsTaken = 0;
  // The road receives the action name and the edit. This one only counts calls and applies
  // nothing.
  const SheetSession::EditRoad road = [&](const std::string&, const std::function<void(Workbook&)>&) {
    ++roadsTaken;
  };
  try {
    // The lock is checked before the road is taken, so the road count stays 0 and sheet 2's marks
    // stay at row 9.
    h.session.shiftLines(LineShift::insert(1, 0, SheetAxis::rows), 1, "AI: Insert Rows or Columns", road);
    ADD_FAILURE() << "a locked sheet shifted";
  } catch (const SheetSession::StructureLocked& locked) {
    EXPECT_EQ(locked.sheetName, "B");
    EXPECT_EQ(locked.lock, StructureLock(StructureLock::Kind::comments));
  }
  EXPECT_EQ(roadsTaken, 0);
  EXPECT_EQ(h.session.aiTouched().at(2), (std::set<CellAddress>{CellAddress(9, 0)}));
  // An unlocked sheet goes by the road given, and its marks follow.
  h.session.setAITouched({{1, {CellAddress(9, 0)}}});
  // This road hands the edit to performEdit so it really applies, and the mark moves from row 9 to
  // row 10.
  h.session.shiftLines(LineShift::insert(1, 0, SheetAxis::rows), 0, "AI: Insert Rows or Columns",
                       [&](const std::string& name, const std::function<void(Workbook&)>& edit) {
                         ++roadsTaken;
                         h.session.performEdit(name, std::nullopt, edit);
                       });
  EXPECT_EQ(roadsTaken, 1);
  EXPECT_EQ(h.session.aiTouched().at(1), (std::set<CellAddress>{CellAddress(10, 0)}));
}

}  // namespace
}  // namespace tavlo::LayoutCommandsTests
