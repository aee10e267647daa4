// The cells of a filled-down group share one formula written at its anchor.
// Every operation must treat them exactly as it treats the same cells holding
// their own texts: each case runs on a workbook with groups and on its twin
// with plain formulas, then compares every cell (text where it stands, value,
// status, saved result, style).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "SharedFormulaTwins.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace tavlo::SharedFormulaTests {
namespace {

using twins::expectSameCells;

const std::vector<twins::Group> groups = {
    {0, "C2", "C41", "A2*2+B$1+SUM(A$1:A2)+Other!A2", true},
    {0, "D2", "D41", "NOSUCH(A2)+1", true},  // refused: keeps the saved results
    {0, "E2", "E41", "C2+D2+$A$1", false},
    {0, "F2", "F41", "IF(A2>20,A2,F1)", true},  // reads the cell above it
};

std::pair<Workbook, Workbook> twins() {
  return twins::make(groups);
}

RecalcOptions options() {
  return {CivilDate{2024, 3, 1}};
}

TEST(SharedFormulas, EveryEditSeesTheTextsOfTheCellsTwin) {
  using Edit = std::function<void(Workbook&)>;
  const std::vector<std::pair<std::string, Edit>> edits = {
      {"recalculation", [](Workbook&) {}},
      {"insert rows", [](Workbook& w) { w.shiftLines(LineShift::insert(2, 5, SheetAxis::rows), 0); }},
      {"delete rows",
       [](Workbook& w) {
         w.shiftLines(LineShift::remove({2, 3}, SheetAxis::rows), 0);
       }},
      {"delete the anchors' row",
       [](Workbook& w) {
         w.shiftLines(LineShift::remove({1, 1}, SheetAxis::rows), 0);
       }},
      {"insert columns", [](Workbook& w) { w.shiftLines(LineShift::insert(1, 1, SheetAxis::columns), 0); }},
      {"insert rows on the other sheet",
       [](Workbook& w) { w.shiftLines(LineShift::insert(3, 0, SheetAxis::rows), 1); }},
      {"rename the other sheet", [](Workbook& w) { w.renameSheet(1, "Data"); }},
      {"delete the other sheet", [](Workbook& w) { w.deleteSheet(1); }},
      {"copy the sheet", [](Workbook& w) { w.copySheet(0); }},
      {"fill down",
       [](Workbook& w) {
         w.fillDown(4, {2, 5}, 9, 0);
       }},
      {"type a value", [](Workbook& w) { w.enter(CellInput::parse("50", w.dateSystem), at("A7"), 0); }},
      {"type over a follower",
       [](Workbook& w) { w.enter(CellInput::parse("=A7", w.dateSystem), at("C7"), 0); }},
  };
  for (const auto& [name, edit] : edits) {
    auto [grouped, plain] = twins();
    // Before and after recalculation: a calculated group is edited too.
    for (bool recalculatedFirst : {false, true}) {
      Workbook a = grouped, b = plain;
      if (recalculatedFirst) {
        Recalculator::recalculate(a, options());
        Recalculator::recalculate(b, options());
      }
      edit(a);
      edit(b);
      expectSameCells(a, b, name + " (as edited)");
      const RecalcReport ra = Recalculator::recalculate(a, options());
      const RecalcReport rb = Recalculator::recalculate(b, options());
      expectSameCells(a, b, name + " (recalculated)");
      EXPECT_EQ(ra.calculated, rb.calculated) << name;
      EXPECT_EQ(ra.notRecalculated, rb.notRecalculated) << name;
      EXPECT_EQ(ra.circular, rb.circular) << name;
    }
  }
}

TEST(SharedFormulas, AGroupKeepsSharingItsFormulaThroughRecalculation) {
  Workbook grouped = twins().first;
  IncrementalRecalculator recalculator;
  recalculator.recalculate(grouped, options());
  Workbook edited = grouped;
  edited.enter(CellInput::parse("9", edited.dateSystem), at("A9"), 0);
  recalculator.recalculate(edited, options());
  // Per group a few formulas (by status and whether the value is still the
  // saved one), however many cells.
  for (const twins::Group& group : groups) {
    std::set<const CellFormula*> formulas;
    edited.sheet(0).cells.forEachIn(CellRange::columns({at(group.anchor).column, at(group.anchor).column}),
                                    [&](CellAddress, const Cell& cell) { formulas.insert(cell.formula()); });
    EXPECT_LE(formulas.size(), 3u) << group.anchor;
  }
  Workbook full = edited;
  Recalculator::recalculate(full, options());
  EXPECT_EQ(full, edited);
}

}  // namespace
}  // namespace tavlo::SharedFormulaTests
