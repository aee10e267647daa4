// Inserting and deleting lines keeps filled-down groups shared where their
// cells keep one relative form, and gives every cell exactly the text that
// rewriting it alone gives: each edit runs on a workbook with groups and on
// its twin whose cells hold their own texts.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "SharedFormulaTwins.h"
#include "core/editing/SharedGroupShift.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/Recalculator.h"

namespace tavlo::SharedGroupShiftTests {
namespace {

const std::vector<twins::Group> groups = {
    {0, "C2", "C41", "A2*2+B$1+SUM($A$1:A2)", true},
    {0, "D2", "D41", "a2+other!A2", true},       // as written at the anchor; reads another sheet
    {0, "E2", "E41", "IF(A2>20,A2,E1)", false},  // reads the cell above it
    {0, "F2", "F41", "SUM(A:A)-$B$3+A$40+B40", true},
    {0, "G2", "G41", "NOSUCH(A2)+1", true},   // refused: keeps the saved results
    {0, "C44", "J44", "C1+$B44+C$2", false},  // filled right
    {1, "C1", "C41", "S!A1*2+A1", false},     // on the other sheet, reading this one
    // Anchored below its first cell, with a reference the edits on this
    // sheet keep as written at the anchor.
    {0, "H10", "H41", "a10+other!a10", true, "H2"},
};

// Cells of groups that hold a text of their own, and the distinct formulas
// the others share.
std::pair<int, int> sharing(const Workbook& workbook) {
  int own = 0;
  std::set<const CellFormula*> shared;
  for (std::size_t s = 0; s < workbook.sheetCount(); ++s) {
    workbook.sheet(s).cells.forEach([&](CellAddress, const Cell& cell) {
      if (!cell.hasFormula()) return;
      if (cell.formula()->isShared()) {
        shared.insert(cell.formula());
      } else {
        ++own;
      }
    });
  }
  return {own, static_cast<int>(shared.size())};
}

struct Edit {
  const char* name;
  LineShift shift;
  std::size_t sheet;
  int own;     // group cells with a text of their own after the edit
  int shared;  // formulas the others share (8 groups before it)
};

LineShift rows(int count, int start) {
  return LineShift::insert(count, start, SheetAxis::rows);
}
LineShift columns(int count, int start) {
  return LineShift::insert(count, start, SheetAxis::columns);
}
LineShift deleting(int first, int last, SheetAxis axis = SheetAxis::rows) {
  return LineShift::remove({first, last}, axis);
}

// Where a reference crosses the edited lines for some cells of a group only,
// the group parts in two; a cell alone in its form gets a text of its own.
const Edit edits[] = {
    {"insert a row above the groups", rows(1, 0), 0, 0, 8},
    // E2 reads row 1, which stays while E2 moves: alone. Other!C1 reads S!A1,
    // which stays, and keeps its formula; its group's other cells share a new one.
    {"insert rows under the first row", rows(2, 1), 0, 1, 9},
    // D, F and Other!C part where their references cross row 10; E11 reads
    // the row above the insertion: alone.
    {"insert rows inside the groups", rows(3, 10), 0, 1, 12},
    // F's B40 moved down reaches the insertion from F9 on.
    {"insert rows below the groups", rows(2, 45), 0, 0, 9},
    {"delete rows through the groups", deleting(5, 9), 0, 1, 13},
    // E3 and Other!C2 read the deleted row: "#REF!".
    {"delete the anchors' row", deleting(1, 1), 0, 2, 9},
    {"delete the top rows", deleting(0, 2), 0, 1, 9},
    {"insert a column left of the referenced columns", columns(1, 0), 0, 0, 8},
    {"insert a column between the referenced columns", columns(1, 1), 0, 0, 8},
    // Every cell reads "#REF!" where column A was: the groups stay.
    {"delete a referenced column", deleting(0, 0, SheetAxis::columns), 0, 0, 8},
    {"insert columns inside the row group", columns(2, 5), 0, 0, 8},
    {"insert rows above on the other sheet", rows(3, 0), 1, 0, 8},
    {"insert a row inside on the other sheet", rows(1, 20), 1, 0, 11},
    // D2:D5 read deleted rows of the other sheet: one group with "#REF!".
    {"delete rows on the other sheet", deleting(0, 4), 1, 0, 10},
};

RecalcOptions options() {
  return {CivilDate{2024, 3, 1}};
}

TEST(SharedGroupShift, EveryCellReadsTheTextItsOwnRewriteGives) {
  const auto [grouped, plain] = twins::make(groups);
  for (const Edit& edit : edits) {
    // Before and after recalculation: recalculation gives a group one formula per status.
    for (bool recalculatedFirst : {false, true}) {
      const std::string name = std::string(edit.name) + (recalculatedFirst ? " (recalculated first)" : "");
      Workbook a = grouped, b = plain;
      if (recalculatedFirst) {
        Recalculator::recalculate(a, options());
        Recalculator::recalculate(b, options());
      }
      const StructureEditReport reported = a.shiftLines(edit.shift, edit.sheet);
      EXPECT_EQ(reported, b.shiftLines(edit.shift, edit.sheet)) << name;
      twins::expectSameCells(a, b, name + " (as edited)");
      if (!recalculatedFirst) {
        const auto [own, shared] = sharing(a);
        EXPECT_EQ(own, edit.own) << name;
        EXPECT_EQ(shared, edit.shared) << name;
      }
      const RecalcReport ra = Recalculator::recalculate(a, options());
      const RecalcReport rb = Recalculator::recalculate(b, options());
      twins::expectSameCells(a, b, name + " (recalculated)");
      EXPECT_EQ(ra.calculated, rb.calculated) << name;
      EXPECT_EQ(ra.notRecalculated, rb.notRecalculated) << name;
      EXPECT_EQ(ra.circular, rb.circular) << name;
    }
  }
}

// A random reference: a cell, a range, whole columns or whole rows, each
// part absolute or not, on the formula's own sheet or a named one.
std::string randomReference(std::mt19937& random, const char* otherSheet) {
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  const auto dollar = [&] { return pick(3) == 0 ? "$" : ""; };
  const auto column = [&] { return std::string(dollar()) + CellAddress::columnName(pick(8)); };
  const auto row = [&] { return dollar() + std::to_string(1 + pick(48)); };
  std::string prefix = pick(3) == 0 ? std::string(otherSheet) + "!" : "";
  switch (pick(6)) {
    case 0:
      return prefix + column() + ":" + column();
    case 1:
      return prefix + row() + ":" + row();
    case 2:
    case 3:
      return prefix + column() + row() + ":" + column() + row();
    default:
      return prefix + column() + row();
  }
}

// Random groups and random insertions and deletions: every cell must read
// what rewriting it alone gives, whatever shares.
TEST(SharedGroupShift, RandomGroupsUnderRandomShifts) {
  std::mt19937 random(12);
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    struct Drawn {
      std::size_t sheet;
      std::string anchor, first, last, source;
    };
    std::vector<Drawn> drawn;
    for (std::size_t g = 0; g < 4; ++g) {
      const std::size_t sheet = g == 3 ? 1 : 0;
      const char* other = sheet == 0 ? "Other" : "S";
      std::string source = "SUM(" + randomReference(random, other);
      for (int more = pick(3); more > 0; --more) source += "," + randomReference(random, other);
      // Right of every reference's columns: filled down, at times from above
      // the anchor, or along a row below every reference's rows.
      const int column = 8 + static_cast<int>(g), top = 1 + pick(10), length = 2 + pick(30);
      if (pick(4) != 0) {
        drawn.push_back({sheet, CellAddress(top + pick(3), column).a1(), CellAddress(top, column).a1(),
                         CellAddress(top + length, column).a1(), source + ")"});
      } else {
        const int row = 50 + static_cast<int>(g);
        drawn.push_back({sheet, CellAddress(row, 8 + top % 4).a1(), CellAddress(row, 8).a1(),
                         CellAddress(row, 12 + length % 8).a1(), source + ")"});
      }
    }
    std::vector<twins::Group> made;
    for (const Drawn& d : drawn) {
      made.push_back(
          {d.sheet, d.anchor.c_str(), d.last.c_str(), d.source.c_str(), pick(2) == 0, d.first.c_str()});
    }
    const SheetAxis axis = pick(3) == 0 ? SheetAxis::columns : SheetAxis::rows;
    const int start = pick(axis == SheetAxis::rows ? 55 : 14), count = 1 + pick(4);
    const LineShift shift = pick(2) == 0 ? LineShift::insert(count, start, axis)
                                         : LineShift::remove({start, start + count - 1}, axis);
    const std::size_t sheet = pick(4) == 0 ? 1 : 0;
    auto [a, b] = twins::make(made);
    const std::string name = "round " + std::to_string(round);
    EXPECT_EQ(a.shiftLines(shift, sheet), b.shiftLines(shift, sheet)) << name;
    twins::expectSameCells(a, b, name);
    if (::testing::Test::HasFailure()) {
      for (const twins::Group& group : made) ADD_FAILURE() << group.anchor << " " << group.source;
      return;
    }
  }
}

}  // namespace
}  // namespace tavlo::SharedGroupShiftTests
