/*
 * Builds an in-memory workbook of numbered sheets, filling each row in order either with ten
 * decimal numbers or with six cells of mixed kinds. It then hands the workbook to XLSXWriter with
 * a two-format style table and returns only the written package bytes. Cells are appended row by
 * row, column by column.
 */
#pragma once
// A generated .xlsx package for the file benchmarks: `sheets` sheets of `rows`
// rows, either 10 numbers a row or 6 mixed cells (number, text, formatted
// number, boolean, formula, text).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "TavloFiles/XLSXWriter.h"
#include "core/model/DecimalMath.h"
#include "core/model/Workbook.h"

namespace tavlo {

inline std::vector<std::uint8_t> generatedPackage(int sheets, int rows, bool mixed) {
  std::vector<Sheet> list;
  for (int s = 0; s < sheets; ++s) {
    Sheet sheet(s + 1, "Sheet" + std::to_string(s + 1));
    for (int row = 0; row < rows; ++row) {
      if (!mixed) {
        for (int c = 0; c < 10; ++c) {
          // Each value is parsed from text built from the row and column. For row 3, column 2 that
          // is "32" + "." + "50", which gives 32.50.
          sheet.cells.append(row, c,
                             Cell(CellValue::number(*DecimalMath::parse(std::to_string(row * 10 + c) + "." +
                                                                        std::to_string(c * 25)))));
        }
        continue;
      }
      const std::string r = std::to_string(row + 1);
      sheet.cells.append(row, 0, Cell(CellValue::number(Decimal(row))));
      sheet.cells.append(row, 1, Cell(CellValue::text("name " + std::to_string(row % 1000))));
      sheet.cells.append(row, 2,
                         Cell(CellValue::number(*DecimalMath::parse(std::to_string(row) + ".5")), {}, 1));
      sheet.cells.append(row, 3, Cell(CellValue::boolean(row % 2 == 0)));
      // The stored value row*3 agrees with the formula because column A holds the row and r is
      // 1-based. For row 4 that gives A5*3 = 12.
      sheet.cells.append(row, 4, Cell(CellValue::number(Decimal(row * 3)), CellFormula("A" + r + "*3")));
      sheet.cells.append(row, 5, Cell(CellValue::text("note " + std::to_string(row % 37))));
    }
    list.push_back(std::move(sheet));
  }
  StyleTable styles{{},
                    {CellFormat{}, CellFormat{4, 0, 0, 0}},
                    StyleTable::defaultFonts(),
                    StyleTable::defaultFills(),
                    StyleTable::defaultBorders()};
  const Workbook workbook(std::move(list), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
  return XLSXWriter::write(workbook, nullptr, nullptr, std::chrono::system_clock::now()).data;
}

}  // namespace tavlo
