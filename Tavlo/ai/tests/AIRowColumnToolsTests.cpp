/*
 * Tests the edit_rows_columns tool through the AIEditTest fixture, where each check sends a tool
 * name with JSON arguments and compares the exact answer text. Inserting and deleting lines must
 * move cells, AI marks and formula references on other sheets, and must record one named undo
 * step. Every refusal must leave the workbook equal to a snapshot taken before the calls. Width,
 * height, hiding and freezing must still go through on a sheet whose structure is locked. The
 * expected used ranges and formula counts depend on the sheets and cells the fixture sets up.
 */
#include "Tavlo/ai/AIRowColumnTools.h"
#include "Tavlo/ai/tests/AIEditFixture.h"

namespace tavlo::AIRowColumnToolsTests {
namespace {

using AIRowColumnToolsTests = testing::AIEditTest;

// The bold on A4 gives the round an AI mark, so the insert can be seen to move marks as well as
// cells.
TEST_F(AIRowColumnToolsTests, InsertingMovesCellsMarksAndReferences) {
  check(
      {{"format_cells", R"({"sheet":"Work","range":"A4","bold":true})", R"({"range":"A4","sheet":"Work"})"}});
  check({{"edit_rows_columns", R"({"sheet":"Work","rows":"3:5","insert":true})",
          R"({"formulas_updated":2,"inserted":"3:5","sheet":"Work","used_range":"A1:B8"})"}});
  // The reference to Work!A3 on the original sheet follows the cell down past the three rows
  // inserted at 3:5, so 3 + 3 gives A6.
  EXPECT_EQ(text(original, "A1"), "=Work!A6");
  // The range keeps its start at A1 and now ends at A8, so it stretched over the inserted rows
  // rather than shifting as a whole.
  EXPECT_EQ(text(work, "B2"), "=SUM(A1:A8)");
  EXPECT_EQ(text(work, "A3"), "");
  EXPECT_EQ(text(work, "A6"), "3");
  // The mark made on A4 moved down three rows with its cell, to A7.
  EXPECT_EQ(session().aiTouched(), (SheetSession::AITouched{{2, {at("A7")}}}));
  EXPECT_EQ(document->undo->undoActionName(), "AI: Insert Rows or Columns");
  // Two changes are counted: the format and the insert.
  EXPECT_EQ(ai.changeCount(), 2);

  // The string "true" is taken as true here, while the string "yes" is refused further on.
  check({{"edit_rows_columns", R"({"sheet":"Work","columns":"A","insert":"true"})",
          R"({"formulas_updated":3,"inserted":"A","sheet":"Work","used_range":"B1:C8"})"}});
  // The column insert shifts the reference one column to the right, from A6 to B6.
  EXPECT_EQ(text(original, "A1"), "=Work!B6");
}

TEST_F(AIRowColumnToolsTests, DeletingNamesTheFormulasItBroke) {
  // The broken reference is listed by its sheet and cell, with the sheet name quoted because it
  // contains a space.
  check(
      {{"edit_rows_columns", R"({"sheet":"Work","columns":"B","delete":true})",
        R"({"deleted":"B","formulas_updated":1,"ref_errors":["'My Data'!A2"],"sheet":"Work","used_range":"A1:A5"})"}});
  EXPECT_EQ(text(original, "A2"), "=Work!#REF!");
  EXPECT_EQ(document->undo->undoActionName(), "AI: Delete Rows or Columns");
  // Deleting every stored row leaves nothing to measure, so used_range comes back as null.
  check(
      {{"edit_rows_columns", R"({"sheet":"Work","rows":"1:5","delete":true})",
        R"({"deleted":"1:5","formulas_updated":1,"ref_errors":["'My Data'!A1"],"sheet":"Work","used_range":null})"}});
}

TEST_F(AIRowColumnToolsTests, RefusalsComeBeforeAnyChange) {
  // Only sheet id 2 gets a comments lock, and that is the lock behind the refusal that names Work.
  session().structureLock = [](std::int64_t sheetID) -> std::optional<StructureLock> {
    if (sheetID == 2) return StructureLock(StructureLock::Kind::comments);
    return std::nullopt;
  };
  // Content in the last row of Notes means any row insert there would push it off the sheet.
  userTypes(notes, "A1048576", "last");
  const Workbook before = session().workbook();
  check({
      {"edit_rows_columns", R"({"sheet":"My Data","rows":"1","insert":true})",
       R"(error: My Data is original data, which is read-only for you. Use add_sheet with copy_from="My Data" and change the copy instead.)"},
      {"edit_rows_columns", R"({"sheet":"Work","insert":true})",
       R"(error: Give rows (like "3:5") or columns (like "B:D"), one of them.)"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","columns":"A","insert":true})",
       R"(error: Give rows (like "3:5") or columns (like "B:D"), one of them.)"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"A","insert":true})",
       R"(error: rows must be like "3" or "3:5".)"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"3","insert":true})",
       R"(error: columns must be like "C" or "B:D".)"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","insert":"yes"})",
       "error: insert must be true or false."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","height":"tall"})",
       "error: height must be a number."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","insert":true,"delete":true})",
       "error: Give insert or delete, not both."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","insert":true,"hidden":true})",
       "error: insert and delete can't be combined with other options; make a second call for those."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","delete":true,"freeze":false})",
       "error: insert and delete can't be combined with other options; make a second call for those."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","insert":false,"autofit":false})",
       "error: Say what to do: insert, delete, width, height, autofit, hidden or freeze."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","width":10})",
       "error: width is for columns; rows have height."},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A","height":10})",
       "error: height is for rows; columns have width."},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A","width":10,"autofit":true})",
       "error: Give a size or autofit, not both."},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A:C","width":255.01})",
       "error: width must be more than 0 and at most 255 characters; hidden=true hides columns."},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A","width":0})",
       "error: width must be more than 0 and at most 255 characters; hidden=true hides columns."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","height":409.5})",
       "error: height must be more than 0 and at most 409 points; hidden=true hides rows."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"2:3","freeze":true})",
       R"(error: Frozen rows always start at row 1: give rows "1:N" to keep the top N rows in view.)"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"B:C","freeze":true})",
       R"(error: Frozen columns always start at column A: give columns "A:X".)"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:100001","hidden":true})",
       "error: That is more than 100000 rows in one call; give fewer rows."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:100001","autofit":true})",
       "error: That is more than 100000 rows in one call; give fewer rows."},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"3","insert":true})",
       "error: Rows and columns can't be inserted or deleted in Work: it has comments, which Tavlo keeps but "
       "can't "
       "move. Copy it with add_sheet copy_from (the copy leaves those out) and change the copy."},
      {"edit_rows_columns", R"({"sheet":"Notes","rows":"3","insert":true})",
       "error: There is no room: inserting would push cells with content off the end of the sheet."},
  });
  // None of the refusals above may change the workbook, even though some of them pass several
  // checks before failing.
  EXPECT_EQ(session().workbook(), before);
}

TEST_F(AIRowColumnToolsTests, ALockedSheetStillTakesChangesOfLook) {
  // Every sheet is locked here, and the size, hiding and height changes below must go through
  // anyway.
  session().structureLock = [](std::int64_t) { return StructureLock(StructureLock::Kind::comments); };
  check({
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A:C","width":255})",
       R"({"columns":"A:C","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:100000","hidden":true})",
       R"({"rows":"1:100000","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"4","height":409})", R"({"rows":"4","sheet":"Work"})"},
  });
  // Column A is index 0 and takes the largest allowed width, 255, exactly.
  EXPECT_EQ((*sheet(work).columns)[0].width, 255);
  // Row indices are zero-based: row 100000 is index 99999, and index 100000 is row 100001, which
  // lies just outside the hidden span.
  EXPECT_TRUE(sheet(work).isHidden(SheetAxis::rows, 99'999));
  EXPECT_FALSE(sheet(work).isHidden(SheetAxis::rows, 100'000));
  // Row 4 is stored under index 3, with the largest allowed height, 409.
  EXPECT_EQ(sheet(work).rowFormats.find(3)->height, 409);
  // Look changes get their own undo name, which is distinct from the insert and delete names.
  EXPECT_EQ(document->undo->undoActionName(), "AI: Edit Rows and Columns");
  check({{"edit_rows_columns", R"({"sheet":"Work","rows":"1:100000","hidden":false})",
          R"({"rows":"1:100000","sheet":"Work"})"}});
  // Calling with hidden false on the same span shows the rows again.
  EXPECT_FALSE(sheet(work).isHidden(SheetAxis::rows, 0));
}

TEST_F(AIRowColumnToolsTests, FreezingKeepsTheOtherAxis) {
  // Each call sets only its own axis, and freeze false clears that axis. A freeze of 200000 rows
  // is accepted, because the 100000 limit met earlier applied only to hiding and autofit.
  check({
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A:B","freeze":true})",
       R"({"columns":"A:B","frozen":{"columns":2,"rows":0},"sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:2","freeze":true})",
       R"({"frozen":{"columns":2,"rows":2},"rows":"1:2","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"B:C","freeze":false})",
       R"({"columns":"B:C","frozen":{"columns":0,"rows":2},"sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:200000","freeze":true})",
       R"({"frozen":{"columns":0,"rows":200000},"rows":"1:200000","sheet":"Work"})"},
  });
}

TEST_F(AIRowColumnToolsTests, AutofitLeavesHiddenLinesOutAndAnswersDefaultsAsNull) {
  userTypes(notes, "A1", "a rather long text for column A");
  userTypes(notes, "C1", "x");
  session().performEdit("Hide", std::nullopt, [](Workbook& book) {
    // Column B (index 1) is hidden and column D (index 3) has a width of 30, so autofit must skip
    // B and reset D.
    book.setHidden(true, SheetAxis::columns, {1, 1}, notes);
    book.setColumnWidth(30, {3, 3}, notes);
  });
  // D lies beyond the stored cells: the span is cut at C.
  const std::string answer = call("edit_rows_columns", R"({"sheet":"Notes","columns":"A:D","autofit":true})");
  const JSONValue decoded = JSONValue::decode(answer);
  const JSONValue::Object& sizes = *decoded["sizes"]->objectValue();
  // Only A and C are reported: B is hidden and D is cut off.
  ASSERT_EQ(sizes.size(), 2u) << answer;
  ASSERT_TRUE(sizes.contains("A") && sizes.contains("C")) << answer;
  const double fitted = *sizes.at("A").doubleValue();
  // The long text in A must widen the column beyond 8.43.
  EXPECT_GT(fitted, 8.43);
  // The stored width is the same value the answer reported.
  EXPECT_EQ((*sheet(notes).columns)[0].width, fitted);

  // A line with nothing to fit goes back to the default size.
  check({{"edit_rows_columns", R"({"sheet":"Notes","columns":"D:F","autofit":true})",
          R"({"columns":"D:F","sheet":"Notes","sizes":{"D":null}})"}});
  // After the reset, no column run that reaches index 3 or beyond keeps a width, so D's width of
  // 30 is gone.
  for (const ColumnFormat& run : *sheet(notes).columns) EXPECT_FALSE(run.last >= 3 && run.width) << run.first;
  // Rows 2 and 3 hold no cells and are cut off, and row 1's text fits the default height, so row 1
  // is reported as null.
  check({{"edit_rows_columns", R"({"sheet":"Notes","rows":"1:3","autofit":true})",
          R"({"rows":"1:3","sheet":"Notes","sizes":{"1":null}})"}});
}

}  // namespace
}  // namespace tavlo::AIRowColumnToolsTests
