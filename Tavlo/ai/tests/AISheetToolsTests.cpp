#include <algorithm>
#include <chrono>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Tavlo/ai/AIReadTools.h"
#include "Tavlo/ai/AISheetTools.h"
#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/AIWriteTools.h"
#include "Tavlo/ai/tests/AIEditFixture.h"
#include "Tavlo/ai/tests/ToolReach.h"
#include "mcpkit/MCPToolName.h"
#include "platform/Clock.h"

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

// The user's open edit on a sheet the AI would delete holds the deletion
// back: only the user closes their entry, and it has no cell once its sheet
// is gone.
TEST_F(AISheetToolsTests, DeletingTheSheetTheUserIsTypingOnWaitsForTheUser) {
  session().selectSheet(work);
  session().setCursor(6, 0, false, false);
  session().beginEditing(CellEditing::Origin::typing, "typed");
  check(
      {{"edit_sheet", R"({"sheet":"Work","delete":true})",
        "error: The user is typing in Work!A7, which this change would move or cover. Ask them to finish or "
        "cancel that entry, then try again."}});
  ASSERT_TRUE(session().editing());
  EXPECT_EQ(session().editing()->text, "typed");
  EXPECT_EQ(sheetNames(), (Names{"My Data", "Work", "Notes"}));
  session().commitEditing(1, 0);
  EXPECT_EQ(text(work, "A7"), "typed");
}

// Whatever the AI calls, the user's open entry (in the cell editor or the
// formula bar; typed, still being composed, opened and left untouched, or
// refused for what no file can hold) stays open in the cell it was typed
// for, with what was typed and what is being composed, and what is typed
// next goes on in it; only the user closes it. Entered afterwards, it leaves
// the cells exactly as entering it just before the call would have (a
// formula in it reads what the same formula committed would read, after
// lines moved or a sheet renamed or deleted, and no other cell's value is
// replaced); an untouched entry writes nothing; and only where the entry
// cannot follow (its sheet or row deleted, a merge over it, a write over
// its cell, which Return would replace, its text rewritten under a
// composition, another sheet shown) is the AI told that the user is typing
// there, and nothing changes.
TEST_F(AISheetToolsTests, TheUsersOpenEntryEndsInItsCellWhateverTheAIDoes) {
  AIWriteTools writeTools{workbooks};
  AIWorkbookTools workbookTools{workbooks, std::nullopt};
  AIReadTools readTools{workbooks, executor};
  writeTools.registerWith(router);
  workbookTools.registerWith(router);
  readTools.registerWith(router);

  enum class Outcome {
    stays,  // the entry stays open, following its cell
    waits,  // the call is refused and changes nothing
  };
  struct Row {
    const char* tool;
    const char* arguments;
    Outcome onWork;      // the entry on the AI sheet Work, in the empty C3
    Outcome onMyData;    // the entry on the user's sheet, a formula naming Work!A3
    const char* workC3;  // where Work!C3 is afterwards
    const char* workA3;  // how a formula names Work!A3 afterwards
  };
  using O = Outcome;
  const Row rows[] = {
      {"get_status", "{}", O::stays, O::stays, "C3", "Work!A3"},
      {"open_file", R"({"path":"/nonexistent/Other.xlsx"})", O::stays, O::stays, "C3", "Work!A3"},
      {"describe_sheet", R"({"sheet":"Work"})", O::stays, O::stays, "C3", "Work!A3"},
      {"read_range", R"({"sheet":"Work","range":"A1:C5"})", O::stays, O::stays, "C3", "Work!A3"},
      {"query", R"({"sql":"SELECT 1"})", O::stays, O::stays, "C3", "Work!A3"},
      {"evaluate", R"x({"formula":"=SUM(Work!A1:A5)"})x", O::stays, O::stays, "C3", "Work!A3"},
      {"export_sheet", R"({"sheet":"Work"})", O::stays, O::stays, "C3", "Work!A3"},
      {"show", R"({"sheet":"Work","range":"D2"})", O::stays, O::waits, "C3", "Work!A3"},
      {"show", R"({"sheet":"My Data","range":"D2"})", O::waits, O::stays, "C3", "Work!A3"},
      {"add_sheet", R"({"name":"Fresh"})", O::stays, O::stays, "C3", "Work!A3"},
      {"write_cells", R"({"sheet":"Work","start":"C3","rows":[["ai"]]})", O::waits, O::stays, "C3", "Work!A3"},
      {"write_cells", R"({"sheet":"Work","start":"D9","rows":[["far"]]})", O::stays, O::stays, "C3",
       "Work!A3"},
      {"format_cells", R"({"sheet":"Work","range":"C3","bold":true})", O::stays, O::stays, "C3", "Work!A3"},
      {"format_cells", R"({"sheet":"Work","range":"C3:D3","merge":true})", O::stays, O::stays, "C3",
       "Work!A3"},
      {"format_cells", R"({"sheet":"Work","range":"B3:C3","merge":true})", O::waits, O::stays, "C3",
       "Work!A3"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1:2","insert":true})", O::stays, O::stays, "C5",
       "Work!A5"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"1","delete":true})", O::stays, O::stays, "C2",
       "Work!A2"},
      {"edit_rows_columns", R"({"sheet":"Work","rows":"3","delete":true})", O::waits, O::stays, "",
       "Work!#REF!"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"A","insert":true})", O::stays, O::stays, "D3",
       "Work!B3"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"B","delete":true})", O::stays, O::stays, "B3",
       "Work!A3"},
      {"edit_rows_columns", R"({"sheet":"Work","columns":"C","width":20})", O::stays, O::stays, "C3",
       "Work!A3"},
      {"edit_sheet", R"({"sheet":"Work","rename":"Sums"})", O::stays, O::stays, "C3", "Sums!A3"},
      {"edit_sheet", R"({"sheet":"Work","rename":"It's"})", O::stays, O::stays, "C3", "'It''s'!A3"},
      {"edit_sheet", R"({"sheet":"Work","move_to":1})", O::stays, O::stays, "C3", "Work!A3"},
      {"edit_sheet", R"({"sheet":"Notes","delete":true})", O::stays, O::stays, "C3", "Work!A3"},
      {"edit_sheet", R"({"sheet":"Work","delete":true})", O::waits, O::stays, "", "#REF!"},
      {"undo", "{}", O::stays, O::stays, "C3", "Work!A3"},
      {"save_copy", R"({"path":"/nonexistent/copy.xlsx"})", O::stays, O::stays, "C3", "Work!A3"},
  };
  // A tool the router gains must join the table.
  for (const MCPToolName tool : MCPToolName::allCases()) {
    EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& row) {
      return row.tool == tool.rawValue();
    })) << tool.rawValue();
  }

  enum class State { plain, composing, untouched, refused };
  struct Entry {
    std::size_t sheet;
    const char* cell;
    std::string typed;     // the whole text, once any composition is taken in
    std::size_t composed;  // how many of its last bytes are still being composed
  };
  const auto entryFor = [](bool onWork, State state) -> Entry {
    switch (state) {
      case State::plain:
        return onWork ? Entry{work, "C3", "30", 0} : Entry{original, "A3", "=Work!A3&\"!\"", 0};
      case State::composing:
        return onWork ? Entry{work, "C3", "30", 1} : Entry{original, "A3", "=Work!A3&\"!\"", 3};
      case State::untouched:
        return onWork ? Entry{work, "C3", "", 0} : Entry{original, "A1", "=Work!A3", 0};
      case State::refused:
        return onWork ? Entry{work, "C3", "=\"\v\"", 0} : Entry{original, "A3", "=Work!A3&\"\v\"", 0};
    }
    return {};
  };

  const Workbook start = session().workbook();
  bool composing = false;
  std::string pending;
  // Puts the workbook back as it was and the history out of reach, then opens the entry.
  const auto open = [&](const Entry& entry, State state, CellEditing::Origin origin) {
    session().setEditing(std::nullopt);
    session().replaceWorkbook(start);
    document->undo->removeAllActions();
    session().selectSheet(entry.sheet);
    const CellAddress cell = at(entry.cell);
    session().setCursor(cell.row, cell.column, false, false);
    composing = false;
    pending.clear();
    session().composing = [&composing] { return composing; };
    session().keepComposition = [&] {
      if (!composing) return;
      session().modifyEditing([&](CellEditing& editing) { editing.text += pending; });
      composing = false;
    };
    if (state == State::untouched) {
      session().beginEditing(origin == CellEditing::Origin::formulaBar ? origin
                                                                       : CellEditing::Origin::editing);
      return;
    }
    const std::size_t shown = entry.typed.size() - entry.composed;
    session().beginEditing(origin, entry.typed.substr(0, shown));
    if (entry.composed > 0) {
      composing = true;
      pending = entry.typed.substr(shown);
    }
  };
  const auto cells = [&] {
    std::vector<std::pair<std::string, SparseGrid<Cell>>> all;
    for (const Sheet& each : *session().workbook().sheets) all.emplace_back(each.name, each.cells);
    return all;
  };
  const auto merges = [&] {
    std::vector<std::vector<CellRange>> all;
    for (const Sheet& each : *session().workbook().sheets) all.push_back(*each.merges);
    return all;
  };

  for (const CellEditing::Origin origin : {CellEditing::Origin::typing, CellEditing::Origin::formulaBar}) {
    for (const State state : {State::plain, State::composing, State::untouched, State::refused}) {
      for (const bool onWork : {true, false}) {
        for (const Row& row : rows) {
          const Entry entry = entryFor(onWork, state);
          const std::string name =
              std::string(origin == CellEditing::Origin::typing ? "cell editor" : "formula bar") +
              ", state " + std::to_string(static_cast<int>(state)) + ", on " + (onWork ? "Work" : "My Data") +
              ": " + row.tool + " " + row.arguments;
          SCOPED_TRACE(name);
          Outcome outcome = onWork ? row.onWork : row.onMyData;
          const bool rewritten = !onWork && std::string(row.workA3) != "Work!A3";
          if (state == State::composing && outcome == O::stays && rewritten) outcome = O::waits;

          // What the cells would be had the entry been taken in just before the call.
          open(entry, state, origin);
          if (state == State::refused) {
            session().setEditing(std::nullopt);
          } else {
            ASSERT_TRUE(session().commitOpenEdit());
          }
          call(row.tool, row.arguments);
          const auto expectedCells = cells();
          const auto expectedMerges = merges();

          open(entry, state, origin);
          const auto cellsBefore = cells();
          const std::optional<CellEditing> editingBefore = session().editing();
          const std::string answer = call(row.tool, row.arguments);
          if (outcome == O::waits) {
            const std::string sheetName = onWork ? "Work" : "My Data";
            const std::string why = std::string(row.tool) == "show"
                                        ? ", which showing another sheet would take away."
                                        : ", which this change would move or cover.";
            EXPECT_EQ(answer, "error: The user is typing in " + sheetName + "!" + entry.cell + why +
                                  " Ask them to finish or cancel that entry, then try again.");
            EXPECT_EQ(cells(), cellsBefore);
            EXPECT_EQ(session().editing(), editingBefore);
            EXPECT_EQ(composing, state == State::composing);
            continue;
          }
          // Still open, in its cell, with what was typed (a formula following
          // what it names) and what is being composed.
          ASSERT_TRUE(session().editing());
          const std::string expectedCell = onWork ? row.workC3 : entry.cell;
          EXPECT_EQ(session().editing()->address, at(expectedCell.c_str()));
          std::string expectedText = editingBefore->text;
          if (!onWork) expectedText.replace(expectedText.find("Work!A3"), 7, row.workA3);
          EXPECT_EQ(session().editing()->text, expectedText);
          EXPECT_EQ(session().editing()->origin, editingBefore->origin);
          EXPECT_EQ(session().editing()->untouched, editingBefore->untouched);
          EXPECT_EQ(composing, state == State::composing);
          if (state == State::plain || state == State::refused) {
            // What is typed next goes on in the same entry.
            session().modifyEditing([](CellEditing& editing) { editing.text += "7"; });
            EXPECT_EQ(session().editing()->text, expectedText + "7");
            EXPECT_EQ(session().editing()->address, at(expectedCell.c_str()));
            session().modifyEditing([](CellEditing& editing) { editing.text.pop_back(); });
          }
          if (state == State::refused) {
            // It stays to be mended, its references following as committed ones do.
            EXPECT_FALSE(session().commitOpenEdit());
            session().setEditing(std::nullopt);
          } else {
            session().keepComposition();
            session().commitEditing(1, 0);
            EXPECT_FALSE(session().editing());
            // Return moves on from where the entry went, unless the selection was moved off it.
            if (std::string(row.tool) != "show") {
              const CellAddress typedIn = at(expectedCell.c_str());
              EXPECT_EQ(session().selection().cursor, CellAddress(typedIn.row + 1, typedIn.column));
            }
          }
          EXPECT_EQ(cells(), expectedCells);
          EXPECT_EQ(merges(), expectedMerges);
        }
      }
    }
  }
}

// The AI's undo of its own change leaves the user's entry open: where the
// change moved nothing it stays as it is; where it moved lines or renamed a
// sheet, the entry follows them back as formulas in cells do; where nothing
// tells what moved (a whole round put back) and the entry stands on or names
// a sheet that changed, the undo waits.
struct UndoCase {
  const char* setupTool;  // the AI's change
  const char* setup;
  const char* undo;  // the undo's arguments
  std::size_t sheet;
  const char* cell;
  const char* typed;
  const char* movedTo;  // where the entry is afterwards; none: the undo waits
  const char* textAfter;
};
void PrintTo(const UndoCase& c, std::ostream* out) {
  *out << c.setupTool << " " << c.setup << ", undo " << c.undo << ", typing " << c.typed;
}

class TheAIsUndo : public testing::AIEditTest, public ::testing::WithParamInterface<UndoCase> {
 protected:
  void SetUp() override {
    AIEditTest::SetUp();
    writeTools.registerWith(router);
  }
  AIWriteTools writeTools{workbooks};
};

TEST_P(TheAIsUndo, LeavesTheUsersEntryOpenOrWaits) {
  const UndoCase& c = GetParam();
  ASSERT_FALSE(call(c.setupTool, c.setup).starts_with("error"));
  session().selectSheet(c.sheet);
  session().setCursor(at(c.cell).row, at(c.cell).column, false, false);
  session().beginEditing(CellEditing::Origin::typing, c.typed);
  const Workbook before = session().workbook();
  const std::string answer = call("undo", c.undo);
  ASSERT_TRUE(session().editing());
  if (!c.movedTo) {
    EXPECT_EQ(answer, "error: The user is typing in " + sheet(c.sheet).name + "!" + c.cell +
                          ", which this change would move or cover. Ask them to finish or cancel that "
                          "entry, then try again.");
    EXPECT_EQ(session().workbook(), before);
    EXPECT_EQ(session().editing()->text, c.typed);
    // The round is still there to undo once the user is done.
    session().setEditing(std::nullopt);
    EXPECT_FALSE(call("undo", c.undo).starts_with("error"));
    return;
  }
  EXPECT_FALSE(answer.starts_with("error")) << answer;
  EXPECT_EQ(sheetNames(), (Names{"My Data", "Work", "Notes"}));
  EXPECT_EQ(session().sheetIndex(), c.sheet);
  EXPECT_EQ(session().editing()->address, at(c.movedTo));
  EXPECT_EQ(session().editing()->text, c.textAfter);
  EXPECT_EQ(session().selection().cursor, at(c.movedTo));
}

// The fixture's sheets My Data and Work.
constexpr std::size_t myDataSheet = 0, workSheet = 1;
const char* const farWrite = R"({"sheet":"Work","start":"D9","rows":[["far"]]})";
const char* const insertTwo = R"({"sheet":"Work","rows":"1:2","insert":true})";
const UndoCase undoCases[] = {
    {"write_cells", farWrite, "{}", workSheet, "C3", "30", "C3", "30"},
    {"write_cells", farWrite, "{}", myDataSheet, "A3", "=Work!A3&\"!\"", "A3", "=Work!A3&\"!\""},
    {"edit_rows_columns", insertTwo, "{}", workSheet, "C5", "30", "C3", "30"},
    {"edit_rows_columns", insertTwo, "{}", myDataSheet, "A3", "=Work!A5&\"", "A3", "=Work!A3&\""},
    {"edit_sheet", R"({"sheet":"Work","rename":"It's"})", "{}", myDataSheet, "A3", "='It''s'!A3+1", "A3",
     "=Work!A3+1"},
    {"add_sheet", R"({"name":"Fresh"})", "{}", myDataSheet, "B7", "hello", "B7", "hello"},
    // The undo would take away a sheet the entry names.
    {"add_sheet", R"({"name":"AIf"})", "{}", myDataSheet, "B7", "=AIf!A1+1", nullptr, nullptr},
    {"add_sheet", R"({"name":"AI f"})", "{}", workSheet, "C3", "='AI f'!A1&\"", nullptr, nullptr},
    // A round put back whole: the entry may not stand on or name a sheet that changed.
    {"write_cells", farWrite, R"({"round":true})", myDataSheet, "B7", "hello", "B7", "hello"},
    {"write_cells", farWrite, R"({"round":true})", myDataSheet, "A3", "=Work!A3", nullptr, nullptr},
    {"write_cells", farWrite, R"({"round":true})", workSheet, "C3", "30", nullptr, nullptr},
    // A sheet that comes back is one that changed.
    {"edit_sheet", R"({"sheet":"Notes","delete":true})", R"({"round":true})", myDataSheet, "A3", "=Notes!A1",
     nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(AISheetToolsTests, TheAIsUndo, ::testing::ValuesIn(undoCases));

// The user's entry, open before the AI's first call, ends as the same text
// committed just before that call would have: after each of the AI's calls,
// the undo of its changes and the user's redo of them, the cells the entry
// leaves on Return are those the committed text leaves, whatever moved,
// went and came back meanwhile. Where it cannot end so (a write over the
// cell being typed in, a round put back whole under a formula naming what
// it changed) the call waits for the user and changes nothing. Every tool
// that can change a sheet takes a row.
TEST_F(AISheetToolsTests, TheUsersEntryEndsAsCommittedJustBeforeTheAIsFirstCall) {
  AIWriteTools writeTools{workbooks};
  AIWorkbookTools workbookTools{workbooks, std::nullopt};
  writeTools.registerWith(router);
  workbookTools.registerWith(router);

  struct Call {
    const char* tool;
    const char* arguments;
  };
  struct Row {
    std::size_t sheet;
    const char* cell;
    const char* typed;
    std::vector<Call> calls;  // the AI's, made while the entry is open
    // The call that waits for the user; none: every call goes through, and
    // the user's redo follows an undo that ends them.
    std::optional<std::size_t> waitsAt = std::nullopt;
  };
  const Call undo{"undo", "{}"};
  const Call deleteRow5{"edit_rows_columns", R"({"sheet":"Work","rows":"5","delete":true})"};
  const Call insertBelowAll{"edit_rows_columns", R"({"sheet":"Work","rows":"10:14","insert":true})"};
  const Call writeBelowAll{
      "write_cells",
      R"({"sheet":"Work","start":"A10","rows":[["a10","b10","c10"],["a11","b11","c11"],["a12","b12","c12"],)"
      R"(["a13","b13","c13"],["a14","b14","c14"]]})"};
  const std::vector<Row> rows = {
      // Deleted lines and sheets: what the rewrite cut comes back with the undo.
      {original, "C1", "=SUM(Work!A3:A5)", {deleteRow5, undo}},
      {original, "C1", "=SUM(Work!A1:A5)", {deleteRow5, undo}},
      {original, "C1", "=Work!A3*2", {{"edit_rows_columns", R"({"sheet":"Work","rows":"3","delete":true})"}, undo}},
      {work, "D1", "=SUM(A3:A5)", {deleteRow5, undo}},
      {original, "C1", "=Work!A2+Work!B2",
       {{"edit_rows_columns", R"({"sheet":"Work","columns":"A","delete":true})"}, undo}},
      {work, "D7", "=B2&\"x\"", {{"edit_rows_columns", R"({"sheet":"Work","columns":"A","delete":true})"}, undo}},
      {original, "C1", "=Notes!A1&\"+\"", {{"edit_sheet", R"({"sheet":"Notes","delete":true})"}, undo}},
      {original, "C1", "=Work!A1&\"+\"",
       {{"add_sheet", R"({"name":"AIx"})"}, {"edit_sheet", R"({"sheet":"Work","delete":true})"}, undo, undo}},
      // Inserted lines, renamed and added sheets.
      {original, "C1", "=SUM(Work!A3:A5)",
       {{"edit_rows_columns", R"({"sheet":"Work","rows":"4","insert":true})"}, undo}},
      {work, "D1", "=SUM(A3:B5)", {{"edit_rows_columns", R"({"sheet":"Work","columns":"A","insert":true})"}, undo}},
      {original, "C1", "='It''s'!A1+Work!A1",
       {{"edit_sheet", R"({"sheet":"Work","rename":"It's"})"}, undo}},
      {original, "C1", "=AIf!A1+1", {{"add_sheet", R"({"name":"AIf"})"}, undo}},
      {original, "C1", "=SUM(Work!A1:A3)", {{"add_sheet", R"({"name":"Copy","copy_from":"Work"})"}, undo}},
      // Below everything the sheet holds: lines inserted there move the entry
      // and what it names, though no stored cell moves.
      {work, "C12", "mine", {insertBelowAll, writeBelowAll, undo, undo}},
      {original, "C1", "=Work!A12&Work!B14", {insertBelowAll, writeBelowAll, undo, undo}},
      {original, "C1", "=SUM(Work!A1:A12)", {insertBelowAll, undo}},
      // Writes, formats and fills beside the entry, and over it.
      {work, "C3", "30", {{"write_cells", R"({"sheet":"Work","start":"D9","rows":[["far"]]})"}, undo}},
      {work, "C3", "30", {{"write_cells", R"({"sheet":"Work","start":"C3","rows":[["ai"]]})"}}, 0},
      {work, "C3", "30", {{"write_cells", R"({"sheet":"Work","start":"B2","rows":[["ai","ai"],["x","y"]]})"}}, 0},
      {work, "C3", "30",
       {{"write_cells", R"({"sheet":"Work","start":"C1","rows":[["=A1*2"]],"fill_down_to":5})"}}, 0},
      {work, "C12", "mine", {writeBelowAll}, 0},
      {work, "C3", "30", {{"format_cells", R"({"sheet":"Work","range":"C3:D4","bold":true})"}, undo}},
      {work, "C3", "30", {{"format_cells", R"({"sheet":"Work","range":"C3:D3","merge":true})"}, undo}},
      {original, "C1", "=Work!A1",
       {{"write_cells", R"({"sheet":"Work","start":"D9","rows":[["far"]]})"},
        {"save_copy", R"({"path":"/nonexistent/copy.xlsx"})"}, undo}},
      // A round put back whole: nothing tells what moved.
      {original, "B7", "hello",
       {{"write_cells", R"({"sheet":"Work","start":"D9","rows":[["far"]]})"}, {"undo", R"({"round":true})"}}},
      {original, "C1", "=SUM(Work!A3:A5)", {deleteRow5, {"undo", R"({"round":true})"}}, 1},
      {original, "C1", "=Notes!A1&\"+\"",
       {{"edit_sheet", R"({"sheet":"Notes","delete":true})"}, {"undo", R"({"round":true})"}}, 1},
      // Nor does it tell a move that left every stored cell as it was.
      {work, "C12", "mine", {insertBelowAll, {"undo", R"({"round":true})"}}, 1},
      {original, "C1", "=Work!A12", {insertBelowAll, {"undo", R"({"round":true})"}}, 1},
  };
  // A tool that can change a sheet takes a row.
  for (const MCPToolName tool : MCPToolName::allCases()) {
    if (testing::toolReach(tool) == testing::Reach::changesNoSheet) continue;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const Row& row) {
      return std::any_of(row.calls.begin(), row.calls.end(), [&](const Call& c) { return c.tool == tool.rawValue(); });
    })) << tool.rawValue();
  }

  const Workbook start = session().workbook();
  // The workbook as it was, no history, no round going on, the entry open on its cell.
  const auto open = [&](const Row& row) {
    executor.advance(AISession::idleDelay + std::chrono::seconds(1));
    session().setEditing(std::nullopt);
    session().replaceWorkbook(start);
    document->undo->removeAllActions();
    executor.runPending();
    session().selectSheet(row.sheet);
    session().setCursor(at(row.cell).row, at(row.cell).column, false, false);
    session().beginEditing(CellEditing::Origin::typing, row.typed);
  };
  // Every sheet's name and cells, one a line.
  const auto state = [&] {
    std::string all;
    for (const Sheet& each : *session().workbook().sheets) {
      all += each.name + ":\n";
      each.cells.forEach([&](CellAddress address, const Cell& cell) {
        all += "  " + address.a1() + " " + ::testing::PrintToString(cell) + "\n";
      });
    }
    return all;
  };
  // The first `count` calls, then the user's redo when asked.
  const auto run = [&](const Row& row, std::size_t count, bool redoing) {
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < count; ++i) answers.push_back(call(row.calls[i].tool, row.calls[i].arguments));
    if (redoing) {
      executor.runPending();
      EXPECT_TRUE(document->undo->redo());
      executor.runPending();
    }
    return answers;
  };

  for (const Row& row : rows) {
    const std::size_t through = row.waitsAt.value_or(row.calls.size());
    // The user's redo takes back an undo of a step; a round put back is a step of its own.
    const bool redoes = !row.waitsAt && std::string(row.calls.back().tool) == "undo" &&
                        std::string(row.calls.back().arguments) == "{}";
    for (std::size_t stage = 1; stage <= through + (redoes ? 1 : 0); ++stage) {
      const bool redoing = stage > through;
      const std::size_t count = std::min(stage, through);
      SCOPED_TRACE(std::string(row.typed) + " in " + row.cell + ", after " + row.calls[count - 1].tool + " " +
                   row.calls[count - 1].arguments + (redoing ? " and the user's redo" : ""));
      // Committed just before the first call.
      open(row);
      ASSERT_TRUE(session().commitOpenEdit());
      executor.runPending();
      const std::vector<std::string> expectedAnswers = run(row, count, redoing);
      const auto expected = state();

      open(row);
      const std::vector<std::string> answers = run(row, count, redoing);
      for (std::size_t i = 0; i < count; ++i) {
        // What the AI is told of the cells differs by the entry not yet in them; whether it went through does not.
        if (expectedAnswers[i].starts_with("error")) {
          EXPECT_EQ(answers[i], expectedAnswers[i]);
        } else {
          EXPECT_FALSE(answers[i].starts_with("error")) << answers[i];
        }
      }
      ASSERT_TRUE(session().editing());
      ASSERT_TRUE(session().commitOpenEdit());
      EXPECT_EQ(state(), expected);
    }
    if (!row.waitsAt) continue;
    SCOPED_TRACE(std::string(row.typed) + " in " + row.cell + ": " + row.calls[*row.waitsAt].tool + " " +
                 row.calls[*row.waitsAt].arguments + " waits");
    open(row);
    run(row, *row.waitsAt, false);
    const Workbook before = session().workbook();
    const std::optional<CellEditing> editing = session().editing();
    const CellAddress typedIn = editing->address;
    EXPECT_EQ(call(row.calls[*row.waitsAt].tool, row.calls[*row.waitsAt].arguments),
              "error: The user is typing in " + sheet(row.sheet).name + "!" + typedIn.a1() +
                  ", which this change would move or cover. Ask them to finish or cancel that entry, then try "
                  "again.");
    EXPECT_EQ(session().workbook(), before);
    EXPECT_EQ(session().editing(), editing);
  }
}

// An entry the user typed on after the AI's change, or one the undo cannot
// bring back as it was, holds the undo back: the reversed moves cannot bring
// back what the change's rewrite cut from it. Where the reversal is exact
// (inserted lines), what was typed follows it.
TEST_F(AISheetToolsTests, AnUndoUnderAnEntryTypedOnFollowsOnlyWhatItCanReverseExactly) {
  struct Case {
    const char* change;
    const char* typed;      // open before the change
    const char* rewritten;  // what the change made of it
    const char* more;       // typed on after the change
    const char* undone;     // after the undo; none: the undo waits
  };
  const Case cases[] = {
      {R"({"sheet":"Work","rows":"5","delete":true})", "=SUM(Work!A3:A5)", "=SUM(Work!A3:A4)", "+1", nullptr},
      {R"({"sheet":"Work","rows":"3","delete":true})", "=Work!A3*2", "=Work!#REF!*2", "+1", nullptr},
      {R"({"sheet":"Work","rows":"4","insert":true})", "=SUM(Work!A3:A5)", "=SUM(Work!A3:A6)", "+Work!A7",
       "=SUM(Work!A3:A5)+Work!A6"},
      // Nothing was cut from it: what was typed follows the lines back.
      {R"({"sheet":"Work","rows":"5","delete":true})", "=Work!A1", "=Work!A1", "+Work!A5", "=Work!A1+Work!A6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " under " + c.typed);
    session().setEditing(std::nullopt);
    session().selectSheet(original);
    session().setCursor(0, 2, false, false);
    session().beginEditing(CellEditing::Origin::typing, c.typed);
    ASSERT_FALSE(call("edit_rows_columns", c.change).starts_with("error"));
    ASSERT_EQ(session().editing()->text, c.rewritten);
    session().modifyEditing([&](CellEditing& editing) { editing.text += c.more; });
    const Workbook before = session().workbook();
    const std::string answer = call("undo", "{}");
    ASSERT_TRUE(session().editing());
    if (!c.undone) {
      EXPECT_EQ(answer,
                "error: The user is typing in My Data!C1, which this change would move or cover. Ask them to "
                "finish or cancel that entry, then try again.");
      EXPECT_EQ(session().workbook(), before);
      EXPECT_EQ(session().editing()->text, std::string(c.rewritten) + c.more);
      session().setEditing(std::nullopt);
      EXPECT_FALSE(call("undo", "{}").starts_with("error"));
      continue;
    }
    EXPECT_FALSE(answer.starts_with("error")) << answer;
    EXPECT_EQ(session().editing()->text, c.undone);
  }
}

// A formula the user is still typing is seldom whole: a string just opened,
// a bracket not yet closed. Finished and entered after the AI's inserted rows,
// it reads what the same formula finished and entered before them reads. A
// text too broken to follow holds the call back when it may name the shifted
// sheet, and is left as typed when it cannot.
TEST_F(AISheetToolsTests, AFormulaTypedHalfwayFollowsTheLinesItNames) {
  struct Case {
    std::size_t sheet;
    const char* cell;
    const char* typed;  // open when the AI calls
    const char* rest;   // typed afterwards, before Return; none: not finished here
    const char* moved;  // where the entry is then; none: the call waits
  };
  const Case cases[] = {
      {original, "A3", "=Work!A3&\"", "!\"", "A3"},
      {original, "A3", "=Work!A3&\"a\"&\"", "\"", "A3"},
      {original, "A3", "=SUM(Work!A3:A5", ")", "A3"},
      {original, "A3", "=work!A3&\"", "\"", "A3"},
      {work, "C3", "=A3&\"", "!\"", "C5"},
      {original, "A3", "=\"My", " words\"", "A3"},
      {original, "A3", "='Work'!A3&'", nullptr, nullptr},
      {work, "C3", "=A3&'", nullptr, nullptr},
      {original, "A3", "=A3&'", nullptr, "A3"},
  };
  const Workbook start = session().workbook();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Workbook expected = start;
    if (c.rest) {
      // The formula finished and entered before the call.
      session().setEditing(std::nullopt);
      session().replaceWorkbook(start);
      userTypes(c.sheet, c.cell, std::string(c.typed) + c.rest);
      call("edit_rows_columns", R"({"sheet":"Work","rows":"1:2","insert":true})");
      expected = session().workbook();
    }

    session().setEditing(std::nullopt);
    session().replaceWorkbook(start);
    session().selectSheet(c.sheet);
    session().setCursor(at(c.cell).row, at(c.cell).column, false, false);
    session().beginEditing(CellEditing::Origin::typing, c.typed);
    const std::string answer = call("edit_rows_columns", R"({"sheet":"Work","rows":"1:2","insert":true})");
    ASSERT_TRUE(session().editing());
    if (!c.moved) {
      EXPECT_EQ(answer, "error: The user is typing in " + sheet(c.sheet).name + "!" + c.cell +
                            ", which this change would move or cover. Ask them to finish or cancel that "
                            "entry, then try again.");
      EXPECT_EQ(session().workbook(), start);
      EXPECT_EQ(session().editing()->text, c.typed);
      continue;
    }
    EXPECT_EQ(session().editing()->address, at(c.moved));
    if (!c.rest) {
      EXPECT_EQ(session().editing()->text, c.typed);
      continue;
    }
    session().modifyEditing([&](CellEditing& editing) { editing.text += c.rest; });
    session().commitEditing(1, 0);
    const Cell* cell = expected.sheet(c.sheet).cells.find(at(c.moved));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(text(c.sheet, c.moved), editText(*cell, *expected.styles, expected.dateSystem));
  }
}

// A formula typed halfway names a sheet as formulas spell it: in quotes,
// an apostrophe in it doubled. Too broken to follow, it holds back a change
// to the lines of a sheet it may name, however the name is spelt.
TEST_F(AISheetToolsTests, AFormulaTypedHalfwayNamesASheetAsFormulasSpellIt) {
  ASSERT_EQ(call("edit_sheet", R"({"sheet":"Work","rename":"It's"})"),
            R"({"sheets":["My Data","It's","Notes"]})");
  const Workbook start = session().workbook();
  session().setCursor(2, 0, false, false);
  session().beginEditing(CellEditing::Origin::typing, "='It''s'!A5+'It");
  EXPECT_EQ(
      call("edit_rows_columns", R"({"sheet":"It's","rows":"1:2","insert":true})"),
      "error: The user is typing in My Data!A3, which this change would move or cover. Ask them to finish "
      "or cancel that entry, then try again.");
  EXPECT_EQ(session().workbook(), start);
  ASSERT_TRUE(session().editing());
  EXPECT_EQ(session().editing()->text, "='It''s'!A5+'It");
}

// A commit before an AI call that fails for a reason of its own (no memory)
// loses nothing: the typed text stays open, the undo history is whole, and
// the user is still told of a refused entry when they act.
TEST_F(AISheetToolsTests, ACommitThatThrowsBeforeAnAICallKeepsTheTypingAndItsRefusals) {
  int told = 0;
  session().showRefusal = [&told](const std::string&) { ++told; };
  session().selectSheet(work);
  session().setCursor(6, 0, false, false);
  session().beginEditing(CellEditing::Origin::typing, "typed");
  session().clock = []() -> Clock::TimePoint { throw std::bad_alloc(); };
  EXPECT_TRUE(call("edit_sheet", R"({"sheet":"Notes","rename":"Sums"})")
                  .starts_with("error: Tavlo could not do that"));
  ASSERT_TRUE(session().editing());
  EXPECT_EQ(session().editing()->text, "typed");
  EXPECT_EQ(document->undo->groupingLevel(), 0);
  EXPECT_TRUE(document->undo->groupsByEvent());
  EXPECT_EQ(text(work, "A7"), "");
  EXPECT_EQ(sheetNames(), (Names{"My Data", "Work", "Notes"}));

  session().clock = Clock::now;
  session().setEditing(CellEditing{at("A7"), "=\"\v\"", CellEditing::Origin::typing});
  EXPECT_FALSE(session().commitOpenEdit());
  EXPECT_EQ(told, 1);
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
