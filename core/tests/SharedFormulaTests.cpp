// The cells of a filled-down group share one formula written at its anchor.
// Every operation must treat them exactly as it treats the same cells holding
// their own texts: each case runs on a workbook with groups and on its twin
// with plain formulas, then compares every cell (text where it stands, value,
// status, saved result, style).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "A1.h"
#include "core/editing/FormulaText.h"
#include "core/editing/ReferenceShift.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"
#include "core/formula/Recalculator.h"
#include "core/model/Workbook.h"

namespace tavlo {
namespace {

constexpr int lastRow = 40;  // zero-based rows 1..lastRow hold the groups

// One group: its anchor, its text there, and whether its cells keep a saved
// result (the value they were read with).
struct Group {
  const char* anchor;
  const char* source;
  bool saved;
};

const Group groups[] = {
    {"C2", "A2*2+B$1+SUM(A$1:A2)+Other!A2", true},
    {"D2", "NOSUCH(A2)+1", true},  // refused: keeps the saved results
    {"E2", "C2+D2+$A$1", false},
    {"F2", "IF(A2>20,A2,F1)", true},  // reads the cell above it
};

Workbook book() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "S");
  sheets.emplace_back(2, "Other");
  return Workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// The workbook with groups, and its twin whose cells hold their own texts.
std::pair<Workbook, Workbook> twins() {
  Workbook grouped = book();
  for (int row = 0; row <= lastRow; ++row) {
    for (Workbook* w : {&grouped}) {
      w->mutableSheet(0).cells.set(row, 0, Cell(CellValue::number(Decimal(row * 3 % 17))));
      w->mutableSheet(0).cells.set(row, 1, Cell(CellValue::number(Decimal(row)), std::nullopt, 2));
      w->mutableSheet(1).cells.set(row, 0, Cell(CellValue::number(Decimal(100 + row))));
    }
  }
  Workbook plain = grouped;
  for (const Group& group : groups) {
    const CellAddress anchor = at(group.anchor);
    CellFormula shared(group.source);
    shared.anchor = anchor;
    shared.cachedInCell = group.saved;
    const auto formula = SharedConst<CellFormula>::make(shared);
    for (int row = anchor.row; row <= lastRow; ++row) {
      const CellAddress address(row, anchor.column);
      const CellValue saved = CellValue::number(Decimal(row * 7));
      Cell cell(group.saved ? saved : CellValue::empty());
      cell.setSharedFormula(formula);
      grouped.mutableSheet(0).cells.set(address, cell);
      const std::string text = ReferenceShift::shift(group.source, row - anchor.row, 0);
      plain.mutableSheet(0).cells.set(
          address, Cell(cell.value, CellFormula(text, group.saved ? std::optional(saved) : std::nullopt)));
    }
  }
  return {grouped, plain};
}

void expectSameCells(const Workbook& grouped, const Workbook& plain, const std::string& step) {
  ASSERT_EQ(grouped.sheetCount(), plain.sheetCount()) << step;
  for (std::size_t s = 0; s < grouped.sheetCount(); ++s) {
    const auto& a = grouped.sheet(s).cells;
    const auto& b = plain.sheet(s).cells;
    ASSERT_EQ(a.count(), b.count()) << step;
    a.forEach([&](CellAddress address, const Cell& cell) {
      const Cell* twin = b.find(address);
      ASSERT_NE(twin, nullptr) << step << " " << address.a1();
      EXPECT_EQ(cell.value, twin->value) << step << " " << address.a1();
      EXPECT_EQ(cell.styleIndex, twin->styleIndex) << step << " " << address.a1();
      ASSERT_EQ(cell.hasFormula(), twin->hasFormula()) << step << " " << address.a1();
      if (!cell.hasFormula()) return;
      EXPECT_EQ(FormulaText::at(*cell.formula(), address), FormulaText::at(*twin->formula(), address))
          << step << " " << address.a1();
      EXPECT_EQ(cell.formula()->status, twin->formula()->status) << step << " " << address.a1();
      EXPECT_EQ(cell.formula()->arrayRange, twin->formula()->arrayRange) << step << " " << address.a1();
    });
  }
}

// The saved results of cells that were never calculated stay theirs.
void expectSameSavedResults(const Workbook& grouped, const Workbook& plain) {
  grouped.sheet(0).cells.forEach([&](CellAddress address, const Cell& cell) {
    if (cell.hasFormula() && !cell.formula()->status.isCalculated()) {
      EXPECT_EQ(cell.cachedValue(), plain.sheet(0).cells.find(address)->cachedValue()) << address.a1();
    }
  });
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
      expectSameSavedResults(a, b);
      const RecalcReport ra = Recalculator::recalculate(a, options());
      const RecalcReport rb = Recalculator::recalculate(b, options());
      expectSameCells(a, b, name + " (recalculated)");
      expectSameSavedResults(a, b);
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
  for (const Group& group : groups) {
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
}  // namespace tavlo
