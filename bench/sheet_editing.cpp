// What cell and sheet edits cost on a large workbook: entering one cell into a
// copy, clearing and merging whole columns, filling a formula down, and
// renaming a sheet that few of 200,000 formulas mention. Edits on whole
// columns should cost the stored cells, not the million positions. First
// prints the cost of pasting over a sheet with many merges.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "core/formats/CellInput.h"
#include "core/model/Workbook.h"

namespace {

using namespace tavlo;

// Sheet "Data" with `rows` x 4 numbers, sheet "Calc" with `rows` formulas of
// which one in a thousand names "Data".
Workbook largeBook(int rows) {
  Sheet data(1, "Data");
  Sheet calc(2, "Calc");
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 4; ++c) data.cells.append(r, c, Cell(CellValue::number(Decimal(r + c))));
    const std::string row = std::to_string(r + 1);
    const std::string source = r % 1000 == 0 ? "Data!A" + row + "*2" : "B" + row + "+C" + row;
    calc.cells.append(r, 0, Cell(CellValue(), CellFormula(source)));
  }
  StyleTable styles;
  styles.cellFormats = {CellFormat{}, CellFormat{.numberFormatID = 2}};
  return Workbook({std::move(data), std::move(calc)}, styles, DateSystem::from1900, {},
                  Workbook::defaultThemeColors());
}

const Workbook& shared() {
  static const Workbook book = largeBook(200'000);
  return book;
}

void EnterIntoACopy(benchmark::State& state) {
  // Built before the timed loop: the first case to ask would otherwise time building it.
  const Workbook& book = shared();
  int i = 0;
  for (auto _ : state) {
    Workbook copy = book;
    copy.enter(CellInput::parse("12.5%", copy.dateSystem), CellAddress(++i % 200'000, 1), 0);
    benchmark::DoNotOptimize(copy == book);
  }
}
BENCHMARK(EnterIntoACopy);

void ClearWholeColumn(benchmark::State& state) {
  for (auto _ : state) {
    Workbook copy = shared();
    copy.clearContents(CellRange::columns({1, 1}), 0);
    benchmark::DoNotOptimize(copy.sheet(0).cells.count());
  }
}
BENCHMARK(ClearWholeColumn)->Unit(benchmark::kMillisecond);

void MergeWholeColumnsUnstyled(benchmark::State& state) {
  for (auto _ : state) {
    Workbook copy = shared();
    copy.merge(CellRange::columns({0, 3}), 0, true);
    benchmark::DoNotOptimize(copy.sheet(0).cells.count());
  }
}
BENCHMARK(MergeWholeColumnsUnstyled)->Unit(benchmark::kMillisecond);

void MergeAMillionStyledPositions(benchmark::State& state) {
  Workbook book = largeBook(0);
  book.mutableSheet(0).cells.set(CellAddress(0, 0), Cell(CellValue::text("title"), std::nullopt, 1));
  for (auto _ : state) {
    Workbook copy = book;
    copy.merge(CellRange(CellAddress(0, 0), CellAddress(999'999, 0)), 0, true);
    benchmark::DoNotOptimize(copy.sheet(0).cells.count());
  }
}
BENCHMARK(MergeAMillionStyledPositions)->Unit(benchmark::kMillisecond);

void FillDownTenThousandRows(benchmark::State& state) {
  for (auto _ : state) {
    Workbook copy = shared();
    copy.fillDown(0, {0, 0}, 10'000, 1);
    benchmark::DoNotOptimize(copy.sheet(1).cells.count());
  }
}
BENCHMARK(FillDownTenThousandRows)->Unit(benchmark::kMillisecond);

void RenameSheetMentionedByFewFormulas(benchmark::State& state) {
  bool flip = false;
  for (auto _ : state) {
    Workbook copy = shared();
    copy.renameSheet(0, (flip = !flip) ? "Facts" : "Q1 Data");
    benchmark::DoNotOptimize(copy.sheet(1).cells.count());
  }
}
BENCHMARK(RenameSheetMentionedByFewFormulas)->Unit(benchmark::kMillisecond);

// Pasting 100,000 texts (10,000 rows of 10) into a sheet with 10,000 merges
// (two-cell merges in columns L:M) and into one without: each text looks up the
// merge holding its cell. Prints both and their ratio (goal: at most 2).
void printPasteOverMerges() {
  std::vector<std::vector<std::string>> texts(10'000, std::vector<std::string>(10));
  for (std::size_t r = 0; r < texts.size(); ++r) {
    for (std::size_t c = 0; c < 10; ++c) texts[r][c] = "text " + std::to_string(r * 10 + c);
  }
  auto pasteTime = [&](bool merged) {
    Workbook book = largeBook(1);
    if (merged) {
      auto& merges = book.mutableSheet(0).merges.mutate();
      for (int r = 0; r < 10'000; ++r) merges.push_back(CellRange(CellAddress(r, 11), CellAddress(r, 12)));
    }
    const auto start = std::chrono::steady_clock::now();
    book.paste(texts, CellAddress(0, 0), 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double plain = pasteTime(false);
  const double merged = pasteTime(true);
  std::printf(
      "paste 100,000 texts: %.3f s over 10,000 merges, %.3f s over none; ratio %.2f (goal: at most 2)\n",
      merged, plain, merged / plain);
  tavlo::bench::printFigure("paste 100,000 texts over 10,000 merges", merged, "s",
                            "at most 2 x the paste over none", merged / plain <= 2, merged / plain);
}

}  // namespace

int main(int argc, char** argv) {
  printPasteOverMerges();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
