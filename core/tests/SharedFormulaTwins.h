#pragma once
// A workbook whose filled-down groups share one formula each, and its twin
// whose cells hold the same texts as formulas of their own. An edit must treat
// both alike: tests run it on both and compare every cell (the text where it
// stands, value, status, array range, style, saved result).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "A1.h"
#include "core/editing/FormulaText.h"
#include "core/editing/ReferenceShift.h"
#include "core/model/Workbook.h"

namespace tavlo::twins {

// Rows 0...lastRow of columns A and B on both sheets hold numbers.
constexpr int lastRow = 40;

// One group: its sheet, its anchor and last cell (below or right of it), its
// text at the anchor, whether its cells keep a saved result (the value they
// were read with), and its first cell when that is not the anchor.
struct Group {
  std::size_t sheet;
  const char* anchor;
  const char* last;
  const char* source;
  bool saved;
  const char* first = nullptr;
};

// Two sheets, "S" and "Other", with the numbers.
inline Workbook book() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "S");
  sheets.emplace_back(2, "Other");
  Workbook workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, {},
                    Workbook::defaultThemeColors());
  for (int row = 0; row <= lastRow; ++row) {
    workbook.mutableSheet(0).cells.set(row, 0, Cell(CellValue::number(Decimal(row * 3 % 17))));
    workbook.mutableSheet(0).cells.set(row, 1, Cell(CellValue::number(Decimal(row)), std::nullopt, 2));
    workbook.mutableSheet(1).cells.set(row, 0, Cell(CellValue::number(Decimal(100 + row))));
  }
  return workbook;
}

// The workbook with the groups, and its plain twin.
inline std::pair<Workbook, Workbook> make(const std::vector<Group>& groups) {
  Workbook grouped = book();
  Workbook plain = grouped;
  for (const Group& group : groups) {
    const CellAddress anchor = at(group.anchor);
    CellFormula shared(group.source);
    shared.anchor = anchor;
    shared.cachedInCell = group.saved;
    const auto formula = Ref<const CellFormula>::make(shared);
    const CellRange cells(group.first ? at(group.first) : anchor, at(group.last));
    for (int row = cells.start().row; row <= cells.end().row; ++row) {
      for (int column = cells.start().column; column <= cells.end().column; ++column) {
        const CellAddress address(row, column);
        const CellValue saved = CellValue::number(Decimal(row * 7 + column));
        Cell cell(group.saved ? saved : CellValue::empty());
        cell.setSharedFormula(formula);
        grouped.mutableSheet(group.sheet).cells.set(address, cell);
        const std::string text =
            ReferenceShift::shift(group.source, row - anchor.row, column - anchor.column);
        plain.mutableSheet(group.sheet)
            .cells.set(address, Cell(cell.value,
                                     CellFormula(text, group.saved ? std::optional(saved) : std::nullopt)));
      }
    }
  }
  return {grouped, plain};
}

inline void expectSameCells(const Workbook& grouped, const Workbook& plain, const std::string& step) {
  ASSERT_EQ(grouped.sheetCount(), plain.sheetCount()) << step;
  for (std::size_t s = 0; s < grouped.sheetCount(); ++s) {
    const auto& a = grouped.sheet(s).cells;
    const auto& b = plain.sheet(s).cells;
    ASSERT_EQ(a.count(), b.count()) << step;
    a.forEach([&](CellAddress address, const Cell& cell) {
      const std::string where = step + " " + grouped.sheet(s).name + "!" + address.a1();
      const Cell* twin = b.find(address);
      ASSERT_NE(twin, nullptr) << where;
      EXPECT_EQ(cell.value, twin->value) << where;
      EXPECT_EQ(cell.styleIndex, twin->styleIndex) << where;
      ASSERT_EQ(cell.hasFormula(), twin->hasFormula()) << where;
      if (!cell.hasFormula()) return;
      EXPECT_EQ(FormulaText::at(*cell.formula(), address), FormulaText::at(*twin->formula(), address))
          << where;
      EXPECT_EQ(cell.formula()->status, twin->formula()->status) << where;
      EXPECT_EQ(cell.formula()->arrayRange, twin->formula()->arrayRange) << where;
      // The saved results of cells that were never calculated stay theirs.
      if (!cell.formula()->status.isCalculated()) {
        EXPECT_EQ(cell.cachedValue(), twin->cachedValue()) << where;
      }
    });
  }
}

}  // namespace tavlo::twins
