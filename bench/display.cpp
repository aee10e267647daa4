// What the display code costs per drawn cell and per opened sheet. Prints:
// - nanoseconds per visible cell for style lookup, display content and number
//   fitting of General numbers in a narrow column;
// - nanoseconds per hit test and per offset on a sheet with 10,000 sized rows,
//   every other column sized and a million hidden rows;
// - milliseconds to fit column widths on open for a 1,000,000 × 10 sheet
//   (only the first 2000 rows are measured, so this stays far below a second).

#include <chrono>
#include <cstdio>
#include <string_view>

#include "BenchSupport.h"
#include "bench/BenchReport.h"
#include "core/model/Workbook.h"
#include "display/AutoFit.h"
#include "display/CellDisplay.h"
#include "display/SheetGeometry.h"
#include "display/StyleResolver.h"

namespace {

using namespace tavlo;

double measureText(std::string_view text) {
  return static_cast<double>(text.size()) * 7;
}

Sheet numericSheet(int rows, int columns) {
  Sheet sheet(1, "Data");
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      sheet.cells.append(r, c, Cell(CellValue::number(Decimal::make(false, std::int64_t{r} * 7919 + c, -4))));
    }
  }
  return sheet;
}

}  // namespace

int main() {
  const StyleResolver styles(StyleTable{}, Workbook::defaultThemeColors());

  const Sheet visible = numericSheet(60, 20);
  volatile std::size_t sink = 0;
  const double perCell = bench::nanosPerItem(60 * 20, [&] {
    visible.cells.forEachEntry([&](std::int64_t, std::int64_t, const Cell& cell) {
      const ResolvedStyle& style = styles.style(cell.styleIndex);
      const DisplayContent content = CellDisplay::content(cell, style, DateSystem::from1900);
      sink = sink + CellDisplay::fitNumber(content, 40, measureText).size();
    });
  });
  std::printf("display: %.0f ns per visible cell (content and fitting into 40 px)\n", perCell);
  bench::printFigure("cell display: content and fitting into 40 px, a visible cell", perCell, "ns");

  Sheet formatted(2, "Formatted");
  for (int r = 0; r < 10000; ++r) formatted.rowFormats.set(r * 3, RowFormat{20.0 + r % 5});
  formatted.rowFormats.assign({40000, CellAddress::maxRows - 1}, RowFormat{std::nullopt, true});
  {
    std::vector<ColumnFormat> columns;
    for (int c = 0; c < CellAddress::maxColumns; c += 2) columns.push_back(ColumnFormat{c, c, 12.0 + c % 7});
    formatted.columns.mutate() = std::move(columns);
  }
  const auto buildStart = std::chrono::steady_clock::now();
  const SheetGeometry geometry(formatted, 11, 7, 1.25, 100, 26);
  const double buildMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - buildStart).count();
  std::printf("geometry: built in %.2f ms\n", buildMs);
  bench::printFigure("sheet geometry with 10,000 sized rows: build", buildMs, "ms");
  const double total = geometry.totalHeight();
  double y = 0;
  const double perHit = bench::nanosPerItem(1000, [&] {
    for (int i = 0; i < 1000; ++i) {
      y += 997.3;
      if (y > total) y -= total;
      sink = sink + static_cast<std::size_t>(geometry.row(y));
    }
  });
  const double perOffset = bench::nanosPerItem(1000, [&] {
    for (std::int64_t i = 0; i < 1000; ++i) sink = sink + static_cast<std::size_t>(geometry.y(i * 37));
  });
  std::printf("geometry: %.0f ns per row hit test, %.0f ns per row offset\n", perHit, perOffset);
  bench::printFigure("sheet geometry: a row hit test", perHit, "ns");
  bench::printFigure("sheet geometry: a row offset", perOffset, "ns");

  const Sheet big = numericSheet(1'000'000, 10);
  const StyleMeasure measure = [](std::string_view text, const ResolvedStyle&) { return measureText(text); };
  const auto fitStart = std::chrono::steady_clock::now();
  const auto fitted = AutoFit::columns(big, styles, DateSystem::from1900, 7, measure, 2000);
  const double fitMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fitStart).count();
  std::printf("auto-fit: %.1f ms to fit %zu columns of a 1,000,000-row sheet on open\n", fitMs,
              fitted.size());
  bench::printFigure("auto-fit of 10 columns of a 1,000,000-row sheet on open", fitMs, "ms");
  return sink == 42 ? 1 : 0;
}
