#pragma once
// A small workbook built in code, and the canvas of one of its sheets, for
// the grid's tests: cells entered as typed text, styles changed as the
// format commands change them, borders added to the style table.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tavlo/view/SheetCanvas.h"
#include "core/formats/CellInput.h"

namespace tavlo::testing {

inline Workbook workbookWithSheets(std::vector<std::string> names) {
  std::vector<Sheet> sheets;
  std::int64_t id = 1;
  for (std::string& name : names) sheets.emplace_back(id++, std::move(name));
  // The style table a new workbook file has: one of everything at index 0.
  StyleTable styles;
  styles.cellFormats = {CellFormat{}};
  styles.fonts = StyleTable::defaultFonts();
  styles.fills = StyleTable::defaultFills();
  styles.borders = StyleTable::defaultBorders();
  return Workbook(std::move(sheets), std::move(styles), DateSystem::from1900, {},
                  Workbook::defaultThemeColors());
}

struct CanvasFixture {
  Workbook workbook = workbookWithSheets({"Sheet1"});
  std::size_t sheetIndex = 0;
  double zoom = 1;
  SheetSession::AITouched aiTouched;

  Sheet& sheet() { return workbook.mutableSheet(sheetIndex); }

  // Enters typed text ("12.5", "=A1+1", "2024-01-05", "hello") into a cell.
  void put(const std::string& a1, const std::string& text) {
    workbook.enter(CellInput::parse(text, workbook.dateSystem), *CellAddress::fromA1(a1), sheetIndex);
  }
  void restyle(const std::string& range, const Workbook::CellStyleChange& change) {
    workbook.restyle(*CellRange::parse(range), sheetIndex, change);
  }
  void fill(const std::string& range, const std::string& hex) {
    restyle(range, {.fillColor = Workbook::CellStyleChange::Color::rgb(hex)});
  }
  // Gives every cell of the range (stored or not) a new cell format.
  void format(const std::string& range, const CellFormat& format) {
    StyleTable& styles = workbook.styles.mutate();
    styles.cellFormats.push_back(format);
    const int index = static_cast<int>(styles.cellFormats.size() - 1);
    const CellRange cells = *CellRange::parse(range);
    for (int r = cells.start().row; r <= cells.end().row; ++r) {
      for (int c = cells.start().column; c <= cells.end().column; ++c) {
        Cell cell = sheet().cells.get(r, c).value_or(Cell());
        cell.styleIndex = index;
        sheet().cells.set(r, c, cell);
      }
    }
  }
  // A new cell format with these borders; restyle afterwards to add more.
  void border(const std::string& range, const BorderStyle& border) {
    StyleTable& styles = workbook.styles.mutate();
    styles.borders.push_back(border);
    format(range, CellFormat{.borderID = static_cast<int>(styles.borders.size() - 1)});
  }
  // A new cell format with this font; restyle afterwards to add more.
  void font(const std::string& range, const FontStyle& font) {
    StyleTable& styles = workbook.styles.mutate();
    styles.fonts.push_back(font);
    format(range, CellFormat{.fontID = static_cast<int>(styles.fonts.size() - 1)});
  }
  void merge(const std::string& range) { workbook.merge(*CellRange::parse(range), sheetIndex, true); }

  std::shared_ptr<const SheetCanvas> canvas(std::shared_ptr<const TextMeasurer> fonts) const {
    return SheetCanvas::make(workbook, sheetIndex, std::make_shared<const StyleResolver>(workbook), zoom,
                             aiTouched, std::move(fonts));
  }
};

}  // namespace tavlo::testing
