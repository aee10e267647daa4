// What structure edits cost on a large workbook: inserting and deleting rows
// and columns on a sheet of 200,000 rows (numbers plus a formula column),
// with a second sheet of 200,000 formulas that name the edited sheet and a
// third of 200,000 formulas that do not (skipped without tokenizing).

#include <benchmark/benchmark.h>

#include "core/editing/LineShift.h"
#include "core/editing/StructureEdit.h"
#include "core/model/Workbook.h"

namespace {

using namespace tavlo;

constexpr int rows = 200'000;

const Workbook& sample() {
  static const Workbook workbook = [] {
    std::vector<Sheet> sheets;
    sheets.emplace_back(1, "Data");
    sheets.emplace_back(2, "Report");
    sheets.emplace_back(3, "Other");
    for (int r = 0; r < rows; ++r) {
      const std::string row = std::to_string(r + 1);
      sheets[0].cells.append(r, 0, Cell(CellValue::number(Decimal(r))));
      sheets[0].cells.append(r, 1, Cell(CellValue::number(Decimal(2 * r))));
      sheets[0].cells.append(r, 2, Cell(CellValue::empty(), CellFormula("A" + row + "*B" + row)));
      sheets[1].cells.append(r, 0, Cell(CellValue::empty(), CellFormula("Data!C" + row + "+1")));
      sheets[2].cells.append(r, 0, Cell(CellValue::empty(), CellFormula("SUM(A1:B" + row + ")")));
    }
    return Workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, {},
                    Workbook::defaultThemeColors());
  }();
  return workbook;
}

void run(benchmark::State& state, const LineShift& shift) {
  const Workbook& base = sample();
  for (auto _ : state) {
    Workbook copy = base;
    benchmark::DoNotOptimize(copy.shiftLines(shift, 0));
  }
  state.SetItemsProcessed(state.iterations() * rows * 5);
}

void insertRowAtTop(benchmark::State& state) {
  run(state, LineShift::insert(1, 0, SheetAxis::rows));
}
void deleteRowsInMiddle(benchmark::State& state) {
  run(state, LineShift::remove({1000, 1999}, SheetAxis::rows));
}
void insertColumn(benchmark::State& state) {
  run(state, LineShift::insert(1, 1, SheetAxis::columns));
}

BENCHMARK(insertRowAtTop)->Unit(benchmark::kMillisecond);
BENCHMARK(deleteRowsInMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(insertColumn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
