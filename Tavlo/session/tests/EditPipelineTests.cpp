/*
 * Tests SheetSession's edit pipeline. performEdit applies a closure to the workbook, then
 * recalculates, advances the revision, registers a named undo step with the harness's UndoManager,
 * stamps the authorship of AI sheets, and keeps the shown sheet, the selection and any open cell
 * entry consistent with the change; an edit that throws leaves no trace. Several tests check that
 * incremental recalculation is complete by recalculating a copy from scratch with Recalculator and
 * comparing it with the session's workbook. Tests call h.endTurn() between edits before they undo
 * or redo.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SessionFixture.h"
#include "core/editing/LineShift.h"
#include "core/editing/SheetName.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "core/tests/RandomWorkbook.h"

namespace tavlo::EditPipelineTests {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed time point, so that authorship stamps can be compared exactly.
const Clock::TimePoint noon = Clock::TimePoint(seconds(1'700'000'000));

// An authorship holding one user mark dated noon, used to give a sheet the AI role.
AIAuthorship aiSheet() {
  return AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), noon));
}

// Dereferences the sheet role's authorship, so it must only be called on a sheet that has one.
const std::optional<AIAuthorship::Mark>& lastChanged(const SheetSession& session, std::size_t sheet) {
  return session.workbook().sheet(sheet).role.authorship()->lastChanged;
}

// The revision moves by one for each applied change: 1 after the edit, 2 after undo, 3 after redo.
// The undo and redo titles take the name passed to performEdit. B1 = A1*2 with A1 = 21 gives 42.
TEST(EditPipelineTests, AnEditRecalculatesAndRegistersOneNamedUndoStep) {
  Workbook book = makeBook();
  type(book, 0, "B1", "=A1*2");
  SessionHarness h(book);
  EXPECT_TRUE(h.session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "21"); }));
  EXPECT_EQ(h.session.workbook().sheet(0).cells.find(at("B1"))->value, CellValue::number(Decimal(42)));
  EXPECT_EQ(h.session.revision(), 1u);
  EXPECT_EQ(h.undo->undoMenuItemTitle(), "Undo Typing");
  h.endTurn();
  h.undo->undo();
  EXPECT_EQ(h.session.workbook(), h.session.workbook());
  EXPECT_EQ(h.text("A1"), "");
  EXPECT_EQ(h.session.revision(), 2u);
  EXPECT_EQ(h.undo->redoMenuItemTitle(), "Redo Typing");
  h.undo->redo();
  EXPECT_EQ(h.text("B1"), "=A1*2");
  EXPECT_EQ(h.session.workbook().sheet(0).cells.find(at("B1"))->value, CellValue::number(Decimal(42)));
  EXPECT_EQ(h.session.revision(), 3u);
}

// Edits re-evaluate only what they reach; the cells are always those of a
// full recalculation, through typing, formulas, undo and redo.
TEST(EditPipelineTests, EveryEditLeavesTheCellsOfAFullRecalculation) {
  Workbook book = makeBook();
  type(book, 0, "B1", "=SUM(A:A)");
  type(book, 0, "B2", "=B1*2");
  Recalculator::recalculate(book);
  SessionHarness h(book);
  // Recalculating a copy from scratch must give exactly the session's workbook; any cell that
  // incremental recalculation missed would differ.
  auto expectSettled = [&](const char* step) {
    Workbook full = h.session.workbook();
    Recalculator::recalculate(full);
    EXPECT_TRUE(full == h.session.workbook()) << step;
  };
  // After all entries, A1 = 1, A2 is empty and A3 = A1*A2 = 0, so B1 = SUM(A:A) = 1 and B2 = 2, as
  // checked below.
  const char* entries[][2] = {{"A1", "5"}, {"A2", "7"}, {"A3", "=A1*A2"}, {"A1", "1"}, {"A2", ""}};
  for (const auto& [cell, text] : entries) {
    h.session.performEdit("Typing", std::nullopt, [&](Workbook& w) { type(w, 0, cell, text); });
    h.endTurn();
    expectSettled(cell);
  }
  EXPECT_EQ(h.session.workbook().sheet(0).cells.find(at("B2"))->value,
            CellValue::number(Decimal(2 * (1 + 0 + 0))));
  // The two undos take back A2 "" and A1 "1", leaving A1 = 5, A2 = 7 and A3 = 35. Typing 10 into
  // A2 then makes A3 = 50, B1 = 65 and B2 = 130.
  h.undo->undo();
  h.undo->undo();
  expectSettled("undo");
  h.session.performEdit("Typing", std::nullopt, [&](Workbook& w) { type(w, 0, "A2", "10"); });
  expectSettled("typing after undo");
  EXPECT_EQ(h.session.workbook().sheet(0).cells.find(at("B2"))->value,
            CellValue::number(Decimal(2 * (5 + 10 + 50))));
}

// Runs one edit of the kinds a user makes most, through the session's own
// commands; returns its name for failure messages.
std::string randomEdit(SheetSession& session, testing::RandomBook& random) {
  // Picks one of five kinds: a formula, a short text, TRUE, an empty text (which clears the cell),
  // or a number from 0 to 11. Cases 3 and 4 both fall to the default.
  auto cellText = [&]() -> std::string {
    switch (random.below(5)) {
      case 0:
        return "=" + random.formula();
      case 1:
        return random.below(2) ? "k" : "x";
      case 2:
        return random.below(2) ? "TRUE" : "";
      default:
        return std::to_string(random.below(12));
    }
  };
  // One edit in six first switches to a random sheet, so edits also reach sheets other than the
  // first.
  if (random.below(6) == 0) session.selectSheet(random.below(session.workbook().sheetCount()));
  // Kinds 0–5 type, 6–8 paste, 9–10 insert lines and 11 deletes them: half of the edits type and a
  // quarter paste.
  const std::size_t kind = random.below(12);
  if (kind < 6) {
    session.setCursor(random.row(), random.column(), false, false);
    session.beginEditing(CellEditing::Origin::typing, cellText());
    session.commitEditing(0, 0);
    return "typing";
  }
  if (kind < 9) {
    std::vector<std::vector<std::string>> rows(1 + random.below(4));
    const std::size_t width = 1 + random.below(4);
    for (auto& row : rows) {
      for (std::size_t k = 0; k < width; ++k) row.push_back(cellText());
    }
    session.setCursor(random.row(), random.column(), false, false);
    session.paste(rows, random.cell(), "Paste");
    return "paste";
  }
  const SheetAxis axis = random.below(2) ? SheetAxis::rows : SheetAxis::columns;
  const auto start = static_cast<int>(random.below(30));
  const auto count = static_cast<int>(1 + random.below(3));
  // A structure edit the workbook refuses throws StructureEditError; it is caught so that the
  // refusal counts as a step rather than failing the test.
  try {
    if (kind < 11) {
      session.shiftLines(LineShift::insert(count, start, axis));
      return "insert lines";
    }
    session.shiftLines(LineShift::remove({start, start + count - 1}, axis));
    return "delete lines";
  } catch (const StructureEditError&) {
    return "refused line edit";
  }
}

// Typed values and formulas, pastes and line inserts in workbooks with every
// kind of read (filled-down groups among them): after each edit, and after
// undoing some, the cells are those of a full recalculation of the same
// workbook. Half the sessions start from what recalculating the workbook
// left, as an opened document's does.
TEST(EditPipelineTests, RandomEditsLeaveTheCellsOfAFullRecalculation) {
  // Counts the steps whose recalculation was not full; it is checked after all seeds.
  std::int64_t incremental = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    testing::RandomBook random(seed, false);
    Workbook book = random.workbook();
    random.addGroups(book, 6);
    IncrementalRecalculator opened;
    opened.recalculate(book);
    // Odd seeds start from the recalculator that has already recalculated the book, even seeds
    // from a fresh one.
    SessionHarness h(book, seed % 2 ? std::move(opened) : IncrementalRecalculator());
    for (int step = 0; step < 60; ++step) {
      std::string name = "undo";
      // About one step in ten undoes, and only when there is something to undo.
      if (random.below(10) == 0 && h.undo->canUndo()) {
        h.undo->undo();
      } else {
        name = randomEdit(h.session, random);
      }
      h.endTurn();
      Workbook full = h.session.workbook();
      Recalculator::recalculate(full);
      // ASSERT ends the test at the first mismatch, reporting the seed, the step and the edit's
      // name.
      ASSERT_TRUE(full == h.session.workbook()) << "seed " << seed << " step " << step << " (" << name << ")";
      if (!h.session.lastRecalculation().full) ++incremental;
    }
  }
  // Most edits type or paste values, which reach only their readers.
  EXPECT_GT(incremental, 8 * 60 / 4);
}

// Clearing cells that are already empty changes nothing, so the revision stays 0 and no undo step
// is registered.
TEST(EditPipelineTests, AnEditThatChangesNothingLeavesNoTrace) {
  SessionHarness h(makeBook());
  h.session.select(range("A1:C3"));
  h.session.clearSelectedCells();
  EXPECT_EQ(h.session.revision(), 0u);
  EXPECT_FALSE(h.undo->canUndo());
}

// The throwing closure has already typed into A2, yet the session must keep the earlier workbook,
// revision 1 and the previous undo name.
TEST(EditPipelineTests, AFailingEditChangesNothingAndPassesItsErrorOn) {
  SessionHarness h(makeBook());
  h.session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "1"); });
  h.endTurn();
  const Workbook before = h.session.workbook();
  EXPECT_THROW(h.session.performEdit("Broken", std::nullopt,
                                     [](Workbook& w) {
                                       type(w, 0, "A2", "2");
                                       throw std::runtime_error("no");
                                     }),
               std::runtime_error);
  EXPECT_EQ(h.session.workbook(), before);
  EXPECT_EQ(h.session.revision(), 1u);
  EXPECT_EQ(h.undo->undoActionName(), "Typing");
}

// stampsAISheet tells whether sheet 1's lastChanged mark must be set after the edit. Hiding the
// sheet, setting its role, or changing only a recalculated value must not stamp it.
TEST(EditPipelineTests, AuthorshipStamps) {
  struct Case {
    const char* name;
    std::optional<EditAuthor> author;
    std::function<void(Workbook&)> edit;
    bool stampsAISheet;
  };
  const EditAuthor claude{"Claude Desktop", "claude-opus"};
  const Case cases[] = {
      {"renamed by the user", std::nullopt, [](Workbook& w) { w.renameSheet(1, "Renamed"); }, true},
      {"renamed by an AI", claude, [](Workbook& w) { w.renameSheet(1, "Renamed"); }, true},
      {"a value typed by the AI", claude, [](Workbook& w) { type(w, 1, "A1", "5"); }, true},
      {"hidden only", std::nullopt,
       [](Workbook& w) { w.mutableSheet(1).visibility = SheetVisibility::hidden; }, false},
      {"role only", std::nullopt, [](Workbook& w) { w.mutableSheet(1).role = SheetRole::ai(aiSheet()); },
       false},
      {"only recalculated values differ", claude, [](Workbook& w) { type(w, 0, "A1", "7"); }, false},
  };
  for (const Case& c : cases) {
    Workbook book = makeBook({"Data", "AI"});
    // B1 on the AI sheet reads Data!A1, so the last case changes sheet 1 only through
    // recalculation.
    type(book, 1, "B1", "=Data!A1");
    book.mutableSheet(1).role = SheetRole::ai(
        AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), noon - seconds(100))));
    SheetSession session(book);
    // The clock reads noon + 5.9 s, while the expected stamp is noon + 5 s: the date is kept to
    // whole seconds.
    session.clock = [] { return noon + seconds(5) + milliseconds(900); };
    session.performEdit(c.name, c.author, c.edit);
    const auto& mark = lastChanged(session, 1);
    ASSERT_EQ(mark.has_value(), c.stampsAISheet) << c.name;
    if (!mark) continue;
    EXPECT_EQ(mark->date, noon + seconds(5)) << c.name;
    // An edit with no author is stamped as the user; an edit with an author is stamped as an AI
    // with that author's client and model.
    const auto expected = c.author ? AIAuthorship::Mark::Author::ai(c.author->client, c.author->model)
                                   : AIAuthorship::Mark::Author::user();
    EXPECT_EQ(mark->author, expected) << c.name;
  }
}

// makeBook's sheet is an original sheet; an AI edit on it must not turn it into an AI sheet.
TEST(EditPipelineTests, AnAIEditOnAnOriginalSheetStampsNothing) {
  SheetSession session(makeBook());
  session.performEdit("AI", EditAuthor{"Claude", std::nullopt}, [](Workbook& w) { type(w, 0, "A1", "1"); });
  EXPECT_FALSE(session.workbook().sheet(0).role.isAI());
}

// Adding "New" at index 0 moves B from index 1 to 2. The session follows the shown sheet by its
// ID, so it shows index 2, still B.
TEST(EditPipelineTests, TheShownSheetIsFollowedByItsID) {
  SessionHarness h(makeBook({"A", "B", "C"}));
  h.session.selectSheet(1);
  h.session.performEdit("Add", std::nullopt,
                        [](Workbook& w) { w.addSheet("New", 0, SheetRole::original()); });
  EXPECT_EQ(h.session.sheetIndex(), 2u);
  EXPECT_EQ(h.session.currentSheet().name, "B");
}

// Dropping the shown last sheet falls back to the new last sheet. In the second book, B is removed
// and C (now at index 1) is hidden, so the session falls back to the first visible sheet.
TEST(EditPipelineTests, InstallingAWorkbookWithoutTheShownSheet) {
  SheetSession session(makeBook({"A", "B", "C"}));
  session.selectSheet(2);
  Workbook smaller = session.workbook();
  smaller.sheets.mutate().pop_back();
  session.replaceWorkbook(smaller);
  EXPECT_EQ(session.sheetIndex(), 1u);  // the new last sheet

  session.selectSheet(1);
  Workbook hiddenLast = makeBook({"A", "B", "C"});
  hiddenLast.sheets.mutate().erase(hiddenLast.sheets->begin() + 1);
  hiddenLast.mutableSheet(1).visibility = SheetVisibility::hidden;
  session.replaceWorkbook(hiddenLast);
  EXPECT_EQ(session.sheetIndex(), 0u);  // the first visible one
}

// Another writer (an AI tool) deleting or hiding the sheet with an open cell
// edit waits: only the user closes their entry, and once its sheet is off
// show it has no cell to end in.
TEST(EditPipelineTests, AChangeThatTakesTheOpenEditsSheetOffShowWaits) {
  // Both hiding and deleting sheet 1 under an open entry must throw OpenEditInTheWay. The workbook
  // and the shown sheet stay as they were, and committing the entry writes C3 on B while A's C3 is
  // untouched.
  for (const bool hide : {false, true}) {
    Workbook book = makeBook({"A", "B"});
    type(book, 0, "C3", "keep");
    SessionHarness h(book);
    h.session.selectSheet(1);
    h.session.setCursor(2, 2, false, false);
    h.session.beginEditing(CellEditing::Origin::typing, "typed on B");
    const Workbook before = h.session.workbook();
    EXPECT_THROW(h.session.performEdit("AI", EditAuthor{"Claude", std::nullopt},
                                       [&](Workbook& w) {
                                         if (hide) {
                                           w.mutableSheet(1).visibility = SheetVisibility::hidden;
                                         } else {
                                           w.deleteSheet(1);
                                         }
                                       }),
                 SheetSession::OpenEditInTheWay);
    EXPECT_EQ(h.session.workbook(), before);
    EXPECT_EQ(h.session.sheetIndex(), 1u);
    ASSERT_TRUE(h.session.editing());
    h.session.commitEditing(0, 0);
    EXPECT_EQ(h.text("C3", 1), "typed on B");
    EXPECT_EQ(h.text("C3"), "keep");
  }
  // An edit on a sheet that stays on show survives other changes.
  SessionHarness h(makeBook({"A", "B"}));
  // This entry is on sheet 0, so deleting sheet 1 leaves it open.
  h.session.beginEditing(CellEditing::Origin::typing, "x");
  h.session.performEdit("AI", std::nullopt, [](Workbook& w) { w.deleteSheet(1); });
  EXPECT_TRUE(h.session.editing());
}

// However an edit moves lines (the structure command, Workbook::shiftLines
// or its insert and delete called by any edit, several in one edit), the open
// entry learns it from the edit itself and goes with its cell; a formula in
// it follows as formulas in cells do.
TEST(EditPipelineTests, AnOpenEntryFollowsLinesMovedByAnyRoad) {
  // Each road must leave the entry in the same place, whichever way it reaches the lines.
  struct Road {
    const char* name;
    std::function<void(SheetSession&)> move;  // moves sheet 0's rows down by two
  };
  // The first two roads insert two rows at the top of sheet A. The third inserts three and deletes
  // one, for the same net shift of two.
  const Road roads[] = {
      {"shiftLines",
       [](SheetSession& s) { s.shiftLines(LineShift::insert(2, 0, SheetAxis::rows), 0, "Insert"); }},
      {"performEdit, Workbook::insert",
       [](SheetSession& s) {
         s.performEdit("AI", std::nullopt, [](Workbook& w) { w.insert(2, SheetAxis::rows, 0, 0); });
       }},
      {"performEdit, Workbook::shiftLines twice",
       [](SheetSession& s) {
         s.performEdit("AI", std::nullopt, [](Workbook& w) {
           w.shiftLines(LineShift::insert(3, 0, SheetAxis::rows), 0);
           w.deleteLines(LineSpan{0, 0}, SheetAxis::rows, 0);
         });
       }},
  };
  for (const Road& road : roads) {
    // On A, the entry at C3 moves to C5 together with the cursor. On B, the entry stays at C3 but
    // its formula's reference A!A3 follows the moved row to A!A5.
    for (const bool onShifted : {true, false}) {
      SCOPED_TRACE(std::string(road.name) +
                   (onShifted ? ", typing on the sheet" : ", typing a formula elsewhere"));
      Workbook book = makeBook({"A", "B"});
      type(book, 0, "A3", "7");
      SessionHarness h(book);
      h.session.selectSheet(onShifted ? 0 : 1);
      // Row and column are zero-based: (2, 2) is C3.
      h.session.setCursor(2, 2, false, false);
      h.session.beginEditing(CellEditing::Origin::typing, onShifted ? "30" : "=A!A3+1");
      road.move(h.session);
      ASSERT_TRUE(h.session.editing());
      EXPECT_EQ(h.session.editing()->address, at(onShifted ? "C5" : "C3"));
      EXPECT_EQ(h.session.editing()->text, onShifted ? "30" : "=A!A5+1");
      EXPECT_EQ(h.session.selection().cursor, at(onShifted ? "C5" : "C3"));
    }
  }
}

// An entry typed over a merge belongs to its top-left cell, wherever in the
// merge the cursor stands: the cursor goes with the entry, so Return moves on
// from the merge the entry is in, not into it.
TEST(EditPipelineTests, TheCursorGoesWithAnEntryInsideAMerge) {
  // B3:C4 is merged; the cursor at C4 is inside the merge.
  Workbook book = makeBook();
  book.merge(CellRange(at("B3"), at("C4")), 0, true);
  SessionHarness h(book);
  h.session.setCursor(3, 2, false, false);  // C4, inside the merge
  h.session.beginEditing(CellEditing::Origin::typing, "typed");
  // The entry belongs to the merge's top-left cell, B3, rather than to the cursor cell C4.
  ASSERT_EQ(h.session.editing()->address, at("B3"));
  // Inserting two rows moves the entry to B5 and the cursor to C6, keeping the cursor inside the
  // moved merge B5:C6.
  h.session.shiftLines(LineShift::insert(2, 0, SheetAxis::rows), 0, "Insert Rows");
  ASSERT_TRUE(h.session.editing());
  EXPECT_EQ(h.session.editing()->address, at("B5"));
  EXPECT_EQ(h.session.selection().cursor, at("C6"));
  // The commit must write B5 and leave the cursor outside the merge.
  h.session.commitEditing(1, 0);
  EXPECT_EQ(h.text("B5"), "typed");
  EXPECT_FALSE(CellRange(at("B5"), at("C6")).contains(h.session.selection().cursor));
}

// A text that begins with "=" joined to a mark is a text, not a formula
// (CellInput::parse stores it so): an open entry holding it is not rewritten
// when lines move, nor is it moved as a formula when pasted.
TEST(EditPipelineTests, AnEqualsSignJoinedToAMarkStaysText) {
  // Each string is an "=" followed by a combining mark and then "+A3".
  for (const char* typed : {"=\u0345+A3", "=\u0903+A3"}) {
    SCOPED_TRACE(typed);
    SessionHarness h(makeBook());
    h.session.setCursor(0, 1, false, false);
    h.session.beginEditing(CellEditing::Origin::typing, typed);
    // Inserting rows above row 3 would rewrite A3 if the text were a formula; the entry must keep
    // its text as typed.
    h.session.performEdit("AI", std::nullopt, [](Workbook& w) { w.insert(2, SheetAxis::rows, 0, 0); });
    ASSERT_TRUE(h.session.editing());
    EXPECT_EQ(h.session.editing()->text, typed);
    // Drops the open entry without committing it.
    h.session.setEditing(std::nullopt);
    h.session.setCursor(5, 0, false, false);
    const std::vector<std::vector<std::string>> block{std::vector<std::string>{typed}};
    // Pasting at A6 a block copied from A1 would shift a formula's references by five rows; the
    // text must arrive unchanged.
    ASSERT_TRUE(h.session.paste(block, at("A1"), "Paste"));
    EXPECT_EQ(h.text("A6"), typed);
  }
}

// Both replaceWorkbook and an edit that clears every sheet throw invalid_argument, leaving the one
// sheet in place and the revision at 0.
TEST(EditPipelineTests, AWorkbookWithoutSheetsIsNeverInstalled) {
  SheetSession session(makeBook());
  Workbook none = makeBook();
  none.sheets.mutate().clear();
  EXPECT_THROW(session.replaceWorkbook(none), std::invalid_argument);
  EXPECT_EQ(session.workbook().sheetCount(), 1u);
  EXPECT_EQ(session.revision(), 0u);
  EXPECT_THROW(session.performEdit("Empty", std::nullopt, [](Workbook& w) { w.sheets.mutate().clear(); }),
               std::invalid_argument);
  EXPECT_EQ(session.workbook().sheetCount(), 1u);
}

// The cursor set on B at (4, 2), that is C5, is part of the selection saved here. Undoing the
// deletion must show B again with that selection, and redoing it must show C.
TEST(EditPipelineTests, UndoingTheDeletionOfTheShownSheetShowsItAgainWithItsSelection) {
  SessionHarness h(makeBook({"A", "B", "C"}));
  h.session.selectSheet(1);
  h.session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 1, "A1", "1"); });
  h.session.setCursor(4, 2, false, false);
  h.endTurn();
  const Selection selection = h.session.selection();
  h.session.deleteSheet(1);
  h.endTurn();
  EXPECT_EQ(h.session.currentSheet().name, "C");
  EXPECT_EQ(h.undo->undoMenuItemTitle(), "Undo Delete Sheet");
  h.undo->undo();
  EXPECT_EQ(h.session.currentSheet().name, "B");
  EXPECT_EQ(h.session.selection(), selection);
  h.undo->redo();
  EXPECT_EQ(h.session.workbook().sheetCount(), 2u);
  EXPECT_EQ(h.session.currentSheet().name, "C");
}

// Typing must not notify the styles observer; a restyle and a theme color change each notify it
// once.
TEST(EditPipelineTests, StylesAreRebuiltOnlyWhenStylesOrThemeChange) {
  SheetSession session(makeBook());
  int rebuilt = 0;
  auto subscription = session.observe(SheetSession::Property::styles, [&] { ++rebuilt; });
  session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "1"); });
  EXPECT_EQ(rebuilt, 0);
  Workbook::CellStyleChange bold;
  bold.bold = true;
  session.performEdit("Bold", std::nullopt, [&](Workbook& w) { w.restyle(range("A1"), 0, bold); });
  EXPECT_EQ(rebuilt, 1);
  session.performEdit("Theme", std::nullopt, [](Workbook& w) { w.themeColors[4] = "FF0000"; });
  EXPECT_EQ(rebuilt, 2);
}

// With no undo manager, an edit still applies and advances the revision. The manager is then
// assigned, and the test releases its own pointer before the next edit.
TEST(EditPipelineTests, WithoutAnUndoManagerEditsApplyAndNothingIsRegistered) {
  ManualExecutor executor;
  auto undo = std::make_shared<UndoManager>(executor);
  SheetSession session(makeBook());
  session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "1"); });
  EXPECT_EQ(session.revision(), 1u);
  session.undoManager = undo;
  undo.reset();  // the document went first: edits still apply
  session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A2", "1"); });
  EXPECT_EQ(session.revision(), 2u);
}

// Four sheets change: A is renamed, B gets a cell, C is hidden and then deleted, and D is added.
// The expected set holds three IDs.
TEST(EditPipelineTests, ChangedSheetIDs) {
  Workbook before = makeBook({"A", "B", "C"});
  Workbook after = before;
  after.renameSheet(0, "A2");
  type(after, 1, "A1", "x");
  after.mutableSheet(2).visibility = SheetVisibility::hidden;
  after.addSheet("D", std::nullopt, SheetRole::original());
  after.deleteSheet(2);
  EXPECT_EQ(SheetSession::changedSheetIDs(before, after), (std::set<std::int64_t>{1, 2, 4}));
}

// The session is destroyed before the executor runs its pending work; after that work runs,
// nothing must be undoable.
TEST(EditPipelineTests, ASessionThatGoesBeforeItsUndoManagerLeavesNoStepsBehind) {
  ManualExecutor executor;
  auto undo = std::make_shared<UndoManager>(executor);
  {
    SheetSession session(makeBook());
    session.undoManager = undo;
    session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "1"); });
  }
  executor.runPending();
  EXPECT_FALSE(undo->canUndo());
}

TEST(EditPipelineTests, AnUndoReachedFromAnotherThreadIsNeverDroppedSilently) {
  // The undo below runs on a separate thread that is joined at once.
  SessionHarness h(makeBook());
  h.session.performEdit("Typing", std::nullopt, [](Workbook& w) { type(w, 0, "A1", "1"); });
  h.endTurn();
  // Debug builds stop at the mistake; others say so and still undo, so the undo
  // manager and the workbook agree.
  EXPECT_DEBUG_DEATH(
      {
        std::thread([&] { h.undo->undo(); }).join();
        EXPECT_EQ(h.text("A1"), "");
      },
      "Undo Typing was called off the main thread");
}

}  // namespace
}  // namespace tavlo::EditPipelineTests
