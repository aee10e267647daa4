/*
 * Drives a SheetSession through random sequences of commands for each of twelve seeds and checks
 * that undo and redo walk back and forth through exactly the states the session passed through.
 * RandomEditor picks commands and their arguments from an mt19937 seeded per run, so a seed always
 * replays the same sequence, and randomBook builds the matching seeded start workbook. Before each
 * step the test snapshots the workbook, shown sheet and selection as a State, keeping the snapshot
 * only when the session's revision changed. It then undoes every kept step, comparing each result
 * with its snapshot through expectState, and redoes them all the same way. Commands refused with
 * an exception are ignored and simply leave no undo step.
 */
#include <gtest/gtest.h>

#include <random>

#include "SessionFixture.h"
#include "Tavlo/session/SheetCommands.h"
#include "core/editing/MergeError.h"
#include "core/editing/SheetName.h"
#include "core/formats/CellInput.h"

namespace tavlo::UndoRandomTests {
namespace {

// The snapshot of what an undo must bring back: the workbook, the index of the shown sheet and the
// selection.
struct State {
  Workbook workbook;
  std::size_t sheetIndex;
  Selection selection;
};

State stateOf(const SheetSession& session) {
  return {session.workbook(), session.sheetIndex(), session.selection()};
}

// Every stored cell of every sheet, compared one by one, beside the model's own equality.
void expectSameCells(const Workbook& actual, const Workbook& expected, const std::string& where) {
  // An ASSERT ends this function on a mismatch, and the loop below indexes both books by the
  // actual count, so the counts must agree first.
  ASSERT_EQ(actual.sheetCount(), expected.sheetCount()) << where;
  for (std::size_t s = 0; s < actual.sheetCount(); ++s) {
    const Sheet& a = actual.sheet(s);
    const Sheet& e = expected.sheet(s);
    EXPECT_EQ(a.name, e.name) << where;
    // With equal counts, finding every expected cell in the actual sheet also rules out extra
    // cells on that side.
    EXPECT_EQ(a.cells.count(), e.cells.count()) << where << " sheet " << e.name;
    e.cells.forEach([&](CellAddress address, const Cell& cell) {
      const Cell* other = a.cells.find(address);
      // The ASSERT returns only from the lambda, so a missing cell skips the dereferences below
      // for that cell and the walk goes on.
      ASSERT_NE(other, nullptr) << where << " " << e.name << "!" << address.a1();
      EXPECT_EQ(other->value, cell.value) << where << " " << e.name << "!" << address.a1();
      EXPECT_EQ(other->styleIndex, cell.styleIndex) << where << " " << address.a1();
      // A cell without a formula compares as an empty source, so a formula present on only one
      // side shows as a mismatch.
      EXPECT_EQ(other->formula() ? other->formula()->source : "",
                cell.formula() ? cell.formula()->source : "")
          << where << " " << address.a1();
    });
  }
}

void expectState(const SheetSession& session, const State& expected, const std::string& where) {
  // The model's equality says whether the books differ; the cell walk below reports each cell that
  // differs and where.
  EXPECT_TRUE(session.workbook() == expected.workbook) << where;
  expectSameCells(session.workbook(), expected.workbook, where);
  EXPECT_EQ(session.sheetIndex(), expected.sheetIndex) << where;
  EXPECT_EQ(session.selection(), expected.selection) << where;
}

class RandomEditor {
 public:
  RandomEditor(SheetSession& session, unsigned seed) : session_(session), random_(seed) {}

  // Uniform over 0 to n - 1 inclusive, so n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Picks one of six kinds of input with equal odds: a number, plain text, a formula with one
  // reference, a SUM from A1, empty text, or date-like text.
  std::string text() {
    switch (below(6)) {
      case 0:
        return std::to_string(below(1000));
      case 1:
        return "t" + std::to_string(below(50));
      case 2:
        // References stay within six columns and rows 1 to 20, inside the area that randomBook
        // fills.
        return "=" + CellAddress::columnName(below(6)) + std::to_string(1 + below(20)) + "+1";
      case 3:
        return "=SUM(A1:" + CellAddress::columnName(below(6)) + std::to_string(1 + below(20)) + ")";
      case 4:
        return "";
      default:
        return "2024/" + std::to_string(1 + below(12)) + "/5";
    }
  }

  void moveSomewhere() {
    // Puts the cursor within the first 20 rows and 8 columns; half the time a second call with the
    // third argument true follows.
    session_.setCursor(below(20), below(8), false, false);
    if (below(2)) session_.setCursor(below(20), below(8), true, false);
  }

  // Runs one random command; the name tells the failure messages what ran.
  std::string step() {
    // Fourteen outcomes: typing and line shifts each take two of them, and freeze takes the
    // default, 13.
    switch (below(14)) {
      case 0:
      case 1:
        session_.beginEditing(CellEditing::Origin::typing, text());
        // below(3) - 1 gives -1, 0 or 1 for each of the two moves after the commit.
        session_.commitEditing(below(3) - 1, below(3) - 1);
        return "typing";
      case 2:
        session_.clearSelectedCells();
        return "clear";
      case 3:
        // Copies now when nothing was copied yet, else pastes the clip kept from before.
        if (!clip_) {
          clip_ = session_.copySelection();
          return "copy";
        }
        session_.paste(clip_->rows, CellAddress(clip_->originRow, clip_->originColumn), "Paste");
        // Dropping the clip makes the next draw of this case copy again, so copies and pastes
        // alternate, with other edits possibly in between.
        clip_.reset();
        return "paste";
      case 4:
        // A refused merge throws MergeError; it is ignored, and when the revision stays the same
        // no step is recorded.
        try {
          session_.mergeSelection();
        } catch (const MergeError&) {
        }
        return "merge";
      case 5:
        session_.unmergeSelection();
        return "unmerge";
      case 6: {
        const int first = below(15);
        session_.setHidden(below(2), below(2) ? SheetAxis::rows : SheetAxis::columns,
                           {first, first + below(3)});
        return "hide";
      }
      case 7:
      case 8: {
        const SheetAxis axis = below(2) ? SheetAxis::rows : SheetAxis::columns;
        const int start = below(15);
        try {
          // Inserts one to three lines at start, or removes the span from start to up to two lines
          // past it.
          session_.shiftLines(below(2) ? LineShift::insert(1 + below(3), start, axis)
                                       : LineShift::remove({start, start + below(3)}, axis));
        } catch (const StructureEditError&) {
        }
        return "insert or delete lines";
      }
      case 9:
        // The sheet to duplicate is drawn from the sheets present at this moment.
        session_.duplicateSheet(
            static_cast<std::size_t>(below(static_cast<int>(session_.workbook().sheetCount()))));
        return "duplicate sheet";
      case 10:
        try {
          session_.deleteSheet(
              static_cast<std::size_t>(below(static_cast<int>(session_.workbook().sheetCount()))));
        } catch (const SheetEditError&) {
        }
        return "delete sheet";
      case 11:
        try {
          // With only five names to draw from, repeats are likely; any SheetEditError is ignored,
          // like the other refused commands.
          session_.renameSheet(session_.sheetIndex(), "R" + std::to_string(below(5)));
        } catch (const SheetEditError&) {
        }
        return "rename sheet";
      case 12:
        setSheetRole(session_.sheetIndex(), below(2), session_);
        return "sheet role";
      default:
        // Freezes zero to two rows and zero to two columns.
        session_.freeze(below(3), below(3));
        return "freeze";
    }
  }

 private:
  SheetSession& session_;
  std::mt19937 random_;
  // Kept across steps, so a paste can come after edits, line shifts and sheet changes made since
  // the copy.
  std::optional<CellClip> clip_;
};

// Enters 60 inputs spread over three sheets at rows 0 to 19 and columns 0 to 5; about a third are
// formulas pointing into Data, the rest are numbers below 500.
Workbook randomBook(unsigned seed) {
  Workbook book = makeBook({"Data", "Calc", "Notes"});
  std::mt19937 random(seed);
  auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int i = 0; i < 60; ++i) {
    const std::size_t sheet = static_cast<std::size_t>(below(3));
    const CellAddress address(below(20), below(6));
    const std::string text =
        below(3) == 0 ? "=Data!A" + std::to_string(1 + below(20)) + "*2" : std::to_string(below(500));
    book.enter(CellInput::parse(text, book.dateSystem), address, sheet);
  }
  return book;
}

TEST(UndoRandomTests, UndoingEverythingGivesTheStartAndRedoingGivesTheEnd) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SessionHarness h(randomBook(seed));
    RandomEditor editor(h.session, seed);
    const State start = stateOf(h.session);
    std::vector<State> before;  // the state just before each step that changed the workbook
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) {
      // Cursor moves and sheet switches are not counted as steps of their own; they become part of
      // the snapshot taken before the next step.
      if (editor.below(3) == 0) editor.moveSomewhere();
      if (editor.below(8) == 0) {
        h.session.selectSheet(
            static_cast<std::size_t>(editor.below(static_cast<int>(h.session.workbook().sheetCount()))));
      }
      // Taken before the step and kept only if the revision read after endTurn differs from the
      // one read here.
      const State now = stateOf(h.session);
      const auto revision = h.session.revision();
      const std::string name = editor.step();
      h.endTurn();
      if (h.session.revision() != revision) {
        before.push_back(now);
        names.push_back(name);
      }
    }
    const State end = stateOf(h.session);
    // At least 20 of the 60 iterations must have changed the revision.
    ASSERT_GE(before.size(), 20u) << "seed " << seed;  // enough steps to mean something

    // k-- > 0 walks k from size - 1 down to 0 without the unsigned index wrapping around.
    for (std::size_t k = before.size(); k-- > 0;) {
      ASSERT_TRUE(h.undo->undo()) << "seed " << seed;
      // Undoing step k must restore everything, sheet index and selection included, to the
      // snapshot taken just before that step.
      expectState(h.session, before[k], "seed " + std::to_string(seed) + " undo of " + names[k]);
    }
    EXPECT_FALSE(h.undo->canUndo());
    // The workbook must match the start, but the sheet and selection must match before[0], because
    // moves made before the first recorded step are not undo steps.
    expectState(h.session, State{start.workbook, before[0].sheetIndex, before[0].selection}, "start");
    EXPECT_TRUE(h.session.workbook() == start.workbook);

    for (std::size_t k = 0; k < before.size(); ++k) {
      ASSERT_TRUE(h.undo->redo()) << "seed " << seed;
      // Redoing step k must land on the state just before step k + 1, and the last redo on the end
      // state; with three steps, the redos give before[1], before[2] and then end.
      const State& expected = k + 1 < before.size() ? before[k + 1] : end;
      expectState(h.session, expected, "seed " + std::to_string(seed) + " redo of " + names[k]);
    }
    EXPECT_FALSE(h.undo->canRedo());
  }
}

}  // namespace
}  // namespace tavlo::UndoRandomTests
