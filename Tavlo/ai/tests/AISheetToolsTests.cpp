#include <string>
#include <vector>

#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/tests/AIEditFixture.h"

namespace tavlo::AISheetToolsTests {
namespace {

using AISheetToolsTests = testing::AIEditTest;
using Names = std::vector<std::string>;

const char* const userChanged =
    "error: The user changed this workbook after your last change, so undo would undo their work. Ask the "
    "user, or "
    "fix things with write_cells.";

TEST_F(AISheetToolsTests, RenameMoveAndDelete) {
  check({
      // The name is trimmed, and formulas on other sheets follow it.
      {"edit_sheet", R"({"sheet":"work","rename":"  Q1 Work "})",
       R"({"sheets":["My Data","Q1 Work","Notes"]})"},
      {"edit_sheet", R"({"sheet":"Q1 Work","rename":"q1 work","move_to":1})",
       R"({"sheets":["q1 work","My Data","Notes"]})"},
      {"edit_sheet", R"({"sheet":"Notes","move_to":99})", R"({"sheets":["q1 work","My Data","Notes"]})"},
      {"edit_sheet", R"({"sheet":"Notes","move_to":-4})", R"({"sheets":["Notes","q1 work","My Data"]})"},
      // A deletion ignores the rest of the call.
      {"edit_sheet", R"({"sheet":"Notes","delete":true,"rename":"Gone","move_to":3})",
       R"({"sheets":["q1 work","My Data"]})"},
  });
  EXPECT_EQ(text(1, "A1"), "='q1 work'!A3");
  EXPECT_EQ(document->undo->undoActionName(), "AI: Edit Sheet");
  EXPECT_EQ(ai.changeCount(), 4);  // the move to where the sheet already was changed nothing
  // Renaming and moving in one call is one step.
  document->undo->undo();
  EXPECT_EQ(sheetNames(), (Names{"Notes", "q1 work", "My Data"}));
}

// Renaming a sheet to the name it has changes nothing: formulas naming it
// keep their text, quotes it does not need included, and no step is made.
TEST_F(AISheetToolsTests, RenamingToThePresentNameChangesNothing) {
  session().performEdit("Typing", std::nullopt,
                        [](Workbook& book) { type(book, original, "A3", "='Work'!A1"); });
  const Workbook before = session().workbook();
  const int changes = ai.changeCount();
  check(
      {{"edit_sheet", R"({"sheet":"work","rename":" Work "})", R"({"sheets":["My Data","Work","Notes"]})"}});
  EXPECT_EQ(text(original, "A3"), "='Work'!A1");
  EXPECT_EQ(session().workbook(), before);
  EXPECT_EQ(document->undo->undoActionName(), "Typing");
  EXPECT_EQ(ai.changeCount(), changes);
}

// The user's open edit on a sheet the AI deletes is committed there first:
// undoing the AI's change gives it back, rather than it vanishing unasked.
TEST_F(AISheetToolsTests, DeletingTheSheetTheUserIsTypingOnKeepsWhatWasTyped) {
  session().selectSheet(work);
  session().setCursor(6, 0, false, false);
  session().beginEditing(CellEditing::Origin::typing, "typed");
  check({{"edit_sheet", R"({"sheet":"Work","delete":true})", R"({"sheets":["My Data","Notes"]})"}});
  EXPECT_FALSE(session().editing());
  document->undo->undo();
  EXPECT_EQ(sheetNames(), (Names{"My Data", "Work", "Notes"}));
  EXPECT_EQ(text(work, "A7"), "typed");
}

// The user's open edit comes before every AI call that changes the sheet
// list, shows another sheet or walks the undo history: it is entered where it
// was typed (a formula there then follows a rename, as formulas in cells do),
// or, refused for what no file can hold, the call is refused and changes nothing.
TEST_F(AISheetToolsTests, TheUsersOpenEditComesBeforeTheAIsSheetCalls) {
  AIWriteTools writeTools{workbooks};
  AIWorkbookTools workbookTools{workbooks, std::nullopt};
  writeTools.registerWith(router);
  workbookTools.registerWith(router);
  struct Case {
    const char* tool;
    const char* arguments;
    const char* typedFormula;  // what the user's cell holds once the call is done
  };
  const Case cases[] = {
      {"edit_sheet", R"({"sheet":"Work","rename":"Sums"})", "=Sums!A1&\"+\""},
      {"edit_sheet", R"({"sheet":"Work","move_to":3})", "=Work!A1&\"+\""},
      {"edit_sheet", R"({"sheet":"Notes","delete":true})", "=Work!A1&\"+\""},
      {"add_sheet", R"({"name":"Fresh"})", "=Work!A1&\"+\""},
      {"show", R"({"sheet":"Notes"})", "=Work!A1&\"+\""},
      {"undo", "{}", "=Work!A1&\"+\""},
  };
  const std::string refused = "=\"\v\"";
  const Workbook start = session().workbook();
  for (const Case& c : cases) {
    for (const bool refusing : {false, true}) {
      const std::string name = std::string(c.tool) + " " + c.arguments + (refusing ? ", refused" : "");
      session().setEditing(std::nullopt);
      session().replaceWorkbook(start);
      session().selectSheet(work);
      session().setCursor(6, 0, false, false);
      session().beginEditing(CellEditing::Origin::typing, refusing ? refused : "=Work!A1&\"+\"");
      const Workbook before = session().workbook();
      const std::string answer = call(c.tool, c.arguments);
      if (refusing) {
        EXPECT_EQ(answer,
                  "error: The user is typing in Work!A7 what Tavlo can't enter yet. Ask them to finish or "
                  "cancel that entry, then try again.")
            << name;
        EXPECT_EQ(session().workbook(), before) << name;
        EXPECT_EQ(session().currentSheet().name, "Work") << name;
        ASSERT_TRUE(session().editing()) << name;
        EXPECT_EQ(session().editing()->text, refused) << name;
        continue;
      }
      EXPECT_FALSE(session().editing()) << name;
      const auto typedSheet = session().workbook().sheetIndexWithID(before.sheet(work).id);
      ASSERT_TRUE(typedSheet) << name;
      EXPECT_EQ(text(*typedSheet, "A7"), c.typedFormula) << name;
      for (std::size_t i = 0; i < session().workbook().sheetCount(); ++i)
        if (i != *typedSheet) EXPECT_EQ(text(i, "A7"), "") << name;
    }
  }
}

TEST_F(AISheetToolsTests, EditSheetRefusals) {
  session().performEdit("Hide", std::nullopt, [](Workbook& book) {
    book.mutableSheet(original).visibility = SheetVisibility::hidden;
    book.mutableSheet(work).visibility = SheetVisibility::hidden;
  });
  const Workbook before = session().workbook();
  check({
      {"edit_sheet", R"({"sheet":"My Data","rename":"Mine"})",
       R"(error: My Data is original data, which is read-only for you. Use add_sheet with copy_from="My Data" and change the copy instead.)"},
      {"edit_sheet", R"({"sheet":"Nope","delete":true})",
       "error: Budget.xlsx has no sheet named Nope. Its sheets: My Data, Work, Notes."},
      {"edit_sheet", R"({"sheet":"Work","delete":false})", "error: Give rename, move_to or delete."},
      {"edit_sheet", R"({"sheet":"Work","move_to":1.5})", "error: move_to must be a whole number."},
      {"edit_sheet", R"({"sheet":"Work","delete":"maybe"})", "error: delete must be true or false."},
      {"edit_sheet", R"({"sheet":"Work","rename":"my data"})", "error: Another sheet already has this name."},
      {"edit_sheet", R"({"sheet":"Work","rename":"  "})", "error: The sheet name can't be empty."},
      {"edit_sheet", R"({"sheet":"Work","rename":"a/b"})", "error: Sheet names can't contain “/”."},
      {"edit_sheet", R"({"sheet":"Work","rename":"History"})",
       "error: “History” is a name Excel reserves for itself."},
      {"edit_sheet", R"({"sheet":"Notes","delete":true})",
       "error: That is the last visible sheet; a workbook must keep one."},
  });
  EXPECT_EQ(session().workbook(), before);
  // A hidden AI sheet may go.
  check({{"edit_sheet", R"({"sheet":"Work","delete":true})", R"({"sheets":["My Data","Notes"]})"}});
}

// A sheet that a kept part of the file names where saving cannot follow is
// neither renamed nor deleted; moving it is fine.
TEST_F(AISheetToolsTests, ASheetNamedWhereSavingCannotFollowKeepsItsName) {
  session().sheetNameLock = [](std::int64_t) {
    return std::optional(StructureLock::referencedElsewhere("xl/pivotCache/pivotCacheDefinition1.xml"));
  };
  const Workbook before = session().workbook();
  const std::string refusal =
      "error: \u201CWork\u201D can't be renamed because another part of the file "
      "(xl/pivotCache/pivotCacheDefinition1.xml) points at its cells. Tavlo keeps that part as it is and "
      "can't "
      "change the sheet's name in it.";
  check({
      {"edit_sheet", R"({"sheet":"Work","rename":"Other","move_to":1})", refusal},
      {"edit_sheet", R"({"sheet":"Work","delete":true})",
       "error: \u201CWork\u201D can't be deleted because another part of the file "
       "(xl/pivotCache/pivotCacheDefinition1.xml) points at its cells. Tavlo keeps that part as it is and "
       "can't "
       "change the sheet's name in it."},
  });
  EXPECT_EQ(session().workbook(), before);
  check({{"edit_sheet", R"({"sheet":"Work","rename":" Work ","move_to":1})",
          R"({"sheets":["Work","My Data","Notes"]})"}});
}

TEST_F(AISheetToolsTests, UndoWalksBackTheAIsOwnStepsOnly) {
  check({{"undo", "{}", userChanged}});  // nothing of the AI's recorded yet
  check({
      {"format_cells", R"({"sheet":"Work","range":"A1","bold":true})", R"({"range":"A1","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"2","insert":true})",
       R"({"formulas_updated":3,"inserted":"2","sheet":"Work","used_range":"A1:B6"})"},
      {"edit_sheet", R"({"sheet":"Notes","rename":"Sums"})", R"({"sheets":["My Data","Work","Sums"]})"},
      {"undo", R"({"round":"yes"})", "error: round must be true or false."},
      {"undo", "{}", R"({"undone":"AI: Edit Sheet"})"},
      {"undo", R"({"round":false})", R"({"undone":"AI: Insert Rows or Columns"})"},
      {"undo", "{}", R"({"undone":"AI: Format Cells"})"},
      {"undo", "{}", "error: There is nothing of yours left to undo."},
  });
  EXPECT_EQ(sheetNames(), (Names{"My Data", "Work", "Notes"}));
  EXPECT_EQ(text(original, "A1"), "=Work!A3");
}

// An AI must never take back the user's work: after the user changed the
// workbook, neither kind of undo runs, even once the AI changed it again.
TEST_F(AISheetToolsTests, UndoNeverTakesBackTheUsersWork) {
  check(
      {{"format_cells", R"({"sheet":"Work","range":"A1","bold":true})", R"({"range":"A1","sheet":"Work"})"}});
  userTypes(original, "C1", "mine");
  check({
      {"undo", "{}", userChanged},
      {"undo", R"({"round":true})", userChanged},
      {"edit_sheet", R"({"sheet":"Notes","rename":"Later"})", R"({"sheets":["My Data","Work","Later"]})"},
      // The round holds the user's edit: refused. The AI's own last step may go.
      {"undo", R"({"round":true})", userChanged},
      {"undo", "{}", R"({"undone":"AI: Edit Sheet"})"},
      {"undo", "{}", "error: There is nothing of yours left to undo."},
  });
  EXPECT_EQ(text(original, "C1"), "mine");
  EXPECT_EQ(document->undo->undoActionName(), "Typing");
}

TEST_F(AISheetToolsTests, UndoingTheRound) {
  check({
      {"format_cells", R"({"sheet":"Work","range":"A1","bold":true})", R"({"range":"A1","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A:B","width":20})",
       R"({"columns":"A:B","sheet":"Work"})"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","delete":true})",
       R"({"deleted":"1","formulas_updated":3,"sheet":"Work","used_range":"A1:B4"})"},
      {"edit_sheet", R"({"sheet":"Notes","move_to":1})", R"({"sheets":["Notes","My Data","Work"]})"},
      {"edit_sheet", R"({"sheet":"Work","rename":"Done"})", R"({"sheets":["Notes","My Data","Done"]})"},
      {"undo", "{}", R"({"undone":"AI: Edit Sheet"})"},  // an undo of its own keeps the round undoable
      {"undo", R"({"round":true})", R"({"sheets":["My Data","Work","Notes"],"undone":"round"})"},
      {"undo", R"({"round":true})", "error: There is nothing of yours to undo in this round."},
      {"undo", "{}", "error: There is nothing of yours left to undo."},
  });
  EXPECT_EQ(text(original, "A1"), "=Work!A3");
  EXPECT_EQ(text(work, "A1"), "1");
  EXPECT_TRUE(session().aiTouched().empty());
  // The round undo is the user's step: their undo brings the AI's changes back.
  executor.runPending();
  EXPECT_EQ(document->undo->undoActionName(), "Undo AI Changes");
  document->undo->undo();
  EXPECT_EQ(sheetNames(), (Names{"Notes", "My Data", "Work"}));
  check({{"undo", "{}", userChanged}});
}

TEST_F(AISheetToolsTests, UndoWithoutAnUndoHistory) {
  check(
      {{"format_cells", R"({"sheet":"Work","range":"A1","bold":true})", R"({"range":"A1","sheet":"Work"})"}});
  session().undoManager.reset();
  check({{"undo", "{}", "error: There is nothing of yours left to undo."}});
}

}  // namespace
}  // namespace tavlo::AISheetToolsTests
