#pragma once
// Cells placed by their A1 names, for the table tests: texts, numbers given
// as decimal text (with an optional style index), booleans, errors and
// formulas with their current value.

#include <string>
#include <utility>
#include <vector>

#include "core/model/DecimalMath.h"
#include "core/model/Workbook.h"
#include "core/tests/A1.h"

namespace tavlo {

inline Cell text(std::string s) {
  return Cell(CellValue::text(std::move(s)));
}
inline Cell number(const char* decimal, int style = 0) {
  return Cell(CellValue::number(*DecimalMath::parse(decimal)), std::nullopt, style);
}
inline Cell boolean(bool b) {
  return Cell(CellValue::boolean(b));
}
inline Cell error(CellError e) {
  return Cell(CellValue::error(std::move(e)));
}
inline Cell formula(std::string source, CellValue value = {}) {
  return Cell(std::move(value), CellFormula(std::move(source)));
}

inline void put(Sheet& sheet, const char* a1, Cell cell) {
  sheet.cells.set(at(a1), std::move(cell));
}

// Cells to the right of `first`, one per entry.
inline void putRow(Sheet& sheet, const char* first, std::vector<Cell> cells) {
  CellAddress address = at(first);
  for (Cell& cell : cells) {
    sheet.cells.set(address, std::move(cell));
    ++address.column;
  }
}

// A workbook of the sheets, with style 1 formatting dates as yyyy-mm-dd and
// style 2 as "0.00".
inline Workbook workbookOf(std::vector<Sheet> sheets) {
  StyleTable styles;
  styles.customNumberFormats = {{164, "yyyy-mm-dd"}, {165, "0.00"}};
  styles.cellFormats = {CellFormat{}, CellFormat{.numberFormatID = 164}, CellFormat{.numberFormatID = 165}};
  return Workbook(std::move(sheets), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}
inline constexpr int dateStyle = 1;
inline constexpr int twoDecimals = 2;

}  // namespace tavlo
