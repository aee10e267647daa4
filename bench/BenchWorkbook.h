#pragma once
// Building blocks for the recalculation benchmarks: an empty one-sheet
// workbook and cells appended to its grid in row order.

#include <string>
#include <utility>
#include <vector>

#include "core/model/Workbook.h"

namespace tavlo::bench {

inline Workbook emptyWorkbook() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sheet1");
  return Workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

inline void putFormula(SparseGrid<Cell>& cells, int row, int column, std::string source) {
  Cell cell;
  cell.setFormula(CellFormula(std::move(source)));
  cells.append(row, column, std::move(cell));
}

}  // namespace tavlo::bench
