// Recalculation after one edit, as the editing session runs it: a workbook of
// 1,000,000 numbers and 200,000 formulas, one value typed into a copy, then
// IncrementalRecalculator on the copy. Prints the full recalculation beside
// it, and checks that both give the same workbook.
//
// Goal: one typed value through the whole pipeline under 50 ms; the
// recalculation share printed here must stay well below that.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace {

using namespace tavlo;

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Workbook build() {
  Workbook book = bench::emptyWorkbook();
  auto& cells = book.mutableSheet(0).cells;
  constexpr int rows = 200'000;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 5; ++column)
      cells.append(row, column, Cell(CellValue::number(Decimal((row * 7 + column * 13) % 1000))));
    std::string n = std::to_string(row + 1);
    std::string formula = row % 10 == 9 ? "SUM(A" + std::to_string(row - 8) + ":E" + n + ")"
                                        : "A" + n + "*B" + n + "+C" + n + "-D" + n + "/(E" + n + "+1)";
    bench::putFormula(cells, row, 5, formula);
  }
  return book;
}

}  // namespace

int main() {
  const Workbook built = build();
  RecalcOptions options{CivilDate{2024, 3, 1}};

  Workbook full = built;
  auto start = std::chrono::steady_clock::now();
  RecalcReport report = Recalculator::recalculate(full, options);
  double fullTime = seconds(start);

  // The session's object, primed by the recalculation after opening.
  IncrementalRecalculator recalculator;
  Workbook current = built;
  start = std::chrono::steady_clock::now();
  recalculator.recalculate(current, options);
  double firstTime = seconds(start);

  constexpr int edits = 20;
  const bench::TypedValueRuns runs =
      bench::runTypedValues(current, recalculator, options, edits, [](int k, Workbook& edited) {
        edited.mutableSheet(0).cells.set((k * 9973) % 200'000, k % 5,
                                         Cell(CellValue::number(Decimal(k + 5000))));
      });
  const bool same = runs.sameAsFull;
  std::printf("workbook: 1,000,000 numbers, %lld formulas\n", static_cast<long long>(report.calculated));
  std::printf("full recalculation                 %9.3f ms\n", fullTime * 1e3);
  std::printf("first run of the session's object  %9.3f ms\n", firstTime * 1e3);
  std::printf(
      "after one typed value (mean of %d) %9.3f ms  worst %.3f ms  %.1f formulas evaluated  "
      "(goal: the whole edit under 50 ms)\n",
      edits, runs.meanMs, runs.worstMs, runs.evaluatedPerEdit);
  std::printf("same workbook as a full recalculation: %s\n", same ? "yes" : "NO");
  const double meanMs = runs.meanMs;
  bench::printFigure("recalculate after one typed value, 1,000,000 numbers and " +
                         bench::grouped(report.calculated) + " formulas",
                     meanMs, "ms", "the whole edit under 50 ms", meanMs < 50 && same);
  bench::printFigure("full recalculation of the same workbook", fullTime * 1e3, "ms");
  return same ? 0 : 1;
}
