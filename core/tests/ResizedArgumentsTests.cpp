#include <gtest/gtest.h>

#include "core/formula/Recalculator.h"

namespace tavlo::ResizedArgumentsTests {
namespace {

// Functions that read an argument at another shape than written (SUMIF's sum
// range, XLOOKUP's return array) must see the formulas in the re-sized part
// computed first, though the formula text names only their first cell.
TEST(ResizedArguments, RecalculationComputesTheWholeReSizedRangeFirst) {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sheet1");
  Workbook book(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
  auto& cells = book.mutableSheet(0).cells;
  auto formula = [](const char* source) {
    Cell cell;
    cell.setFormula(CellFormula(source));
    return cell;
  };
  // The results stand above the rows they read, so row order alone would
  // compute them before B2 and B3.
  cells.set(*CellAddress::fromA1("C1"), formula("SUMIF(A1:A3, \">1\", B1)"));
  cells.set(*CellAddress::fromA1("D1"), formula("XLOOKUP(3, A1:A3, B1)"));
  cells.set(*CellAddress::fromA1("E1"), formula("AVERAGEIF(A1:A3, \">1\", B1)"));
  for (int row = 1; row <= 3; ++row) {
    std::string r = std::to_string(row);
    cells.set(*CellAddress::fromA1(("A" + r).c_str()), Cell(CellValue::number(Decimal(row))));
    cells.set(*CellAddress::fromA1(("B" + r).c_str()), formula(("A" + r + "*10").c_str()));
  }
  Recalculator::recalculate(book);
  const auto& result = book.sheet(0).cells;
  EXPECT_EQ(result.find(*CellAddress::fromA1("C1"))->value, CellValue::number(Decimal(50)));
  EXPECT_EQ(result.find(*CellAddress::fromA1("D1"))->value, CellValue::number(Decimal(30)));
  EXPECT_EQ(result.find(*CellAddress::fromA1("E1"))->value, CellValue::number(Decimal(25)));
}

}  // namespace
}  // namespace tavlo::ResizedArgumentsTests
