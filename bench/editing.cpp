// What structure edits cost on a large workbook: inserting and deleting rows
// and columns on a sheet of 200,000 rows (numbers plus a formula column),
// with a second sheet of 200,000 formulas that name the edited sheet and a
// third of 200,000 formulas that do not (skipped without tokenizing).
// First prints what edits share with the copy before them on a sheet of
// 1,000,000 numbers: an insert at the top (goal: under 50 ms), an insert
// below the content (goal: the same grid), and the memory an undo step holds
// (goal: what moved).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>

#include "bench/BenchReport.h"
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

double heapMegabytes() {
  struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / 1e6;
}

// The best of five times of `edit` on a copy of the book, in milliseconds.
template <class F>
double bestMilliseconds(const Workbook& book, F&& edit) {
  double best = 1e300;
  for (int trial = 0; trial < 5; ++trial) {
    Workbook copy = book;
    const auto start = std::chrono::steady_clock::now();
    edit(copy);
    best = std::min(
        best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The heap that five successive copies hold, each one `edit` after the other,
// as undo keeps them; in megabytes a step.
template <class F>
double megabytesAnUndoStep(const Workbook& book, F&& edit) {
  const double before = heapMegabytes();
  std::vector<Workbook> steps{book};
  for (int i = 0; i < 5; ++i) {
    Workbook next = steps.back();
    edit(next);
    steps.push_back(std::move(next));
  }
  return (heapMegabytes() - before) / 5;
}

void printSharing() {
  constexpr int bigRows = 100'000, columns = 10;
  const double empty = heapMegabytes();
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Data");
  for (int r = 0; r < bigRows; ++r) {
    for (int c = 0; c < columns; ++c) sheets[0].cells.append(r, c, Cell(CellValue::number(Decimal(r + c))));
  }
  const Workbook book(std::move(sheets), StyleTable{}, DateSystem::from1900, {},
                      Workbook::defaultThemeColors());
  const double grid = heapMegabytes() - empty;
  auto insertAt = [](int row) { return [row](Workbook& w) { w.insert(1, SheetAxis::rows, row, 0); }; };

  const double topTime = bestMilliseconds(book, insertAt(0));
  Workbook below = book;
  const double belowTime = bestMilliseconds(book, insertAt(bigRows + 10));
  insertAt(bigRows + 10)(below);
  const bool sameGrid = below.sheet(0).cells.sharesStorageWith(book.sheet(0).cells);
  const double belowStep = megabytesAnUndoStep(book, insertAt(bigRows + 10));
  const double middleStep = megabytesAnUndoStep(book, insertAt(90'000));
  const double topStep = megabytesAnUndoStep(book, insertAt(0));
  std::printf("1,000,000 numbers (%.0f MB):\n", grid);
  std::printf("  insert a row at the top: %.1f ms (goal: under 50 ms)\n", topTime);
  std::printf("  insert below the content: %.2f ms, grid %s (goal: the same grid)\n", belowTime,
              sameGrid ? "the same" : "rebuilt");
  std::printf("  an undo step of an insert below the content: %.2f MB (goal: about 0)\n", belowStep);
  std::printf(
      "  an undo step of an insert at row 90,001: %.2f MB (goal: about a tenth of the grid, %.1f MB)\n",
      middleStep, grid / 10);
  std::printf("  an undo step of an insert at the top: %.2f MB (everything moves: the grid, %.1f MB)\n",
              topStep, grid);

  const std::string sheet = "1,000,000 numbers: ";
  tavlo::bench::printFigure(sheet + "insert a row at the top", topTime, "ms", "under 50 ms", topTime < 50);
  tavlo::bench::printFigure(sheet + "insert a row below the content", belowTime, "ms",
                            "the same grid (it is " + std::string(sameGrid ? "the same)" : "rebuilt)"),
                            sameGrid);
  tavlo::bench::printFigure(sheet + "undo step of an insert below the content", belowStep, "MB", "about 0");
  tavlo::bench::printFigure(sheet + "undo step of an insert at row 90,001", middleStep, "MB",
                            "about a tenth of the grid (" + tavlo::bench::megabytesText(grid / 10) + ")");
  tavlo::bench::printFigure(sheet + "undo step of an insert at the top", topStep, "MB",
                            "the grid, everything moves (" + tavlo::bench::megabytesText(grid) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  printSharing();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
