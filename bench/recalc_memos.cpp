// Recalculation after one edit in a workbook of lookups and conditional
// counts over one table, as the editing session runs it: a 10,000-row table
// (keys in A, amounts in B), 10,000 lookup keys in C, and beside each
// =VLOOKUP(C{n},$A$1:$B$10000,2,FALSE) and =COUNTIF($B$1:$B$10000,C{n}).
// Three kinds of edit, each timed over a run of edits on a copy:
//   a key typed into C (two formulas read it),
//   an amount typed into the table (every formula reads it),
//   a formula entered beside the data (a full run: everything again).
// Every last edit's result is checked against a fresh full recalculation.
//
// Goal: one typed value under 50 ms, the goal of the whole edit.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace {

using namespace tavlo;

constexpr int rows = 10'000;

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Workbook build() {
  Workbook book = bench::emptyWorkbook();
  auto& cells = book.mutableSheet(0).cells;
  for (int row = 0; row < rows; ++row) {
    const std::string n = std::to_string(row + 1);
    cells.append(row, 0, Cell(CellValue::number(Decimal((row * 7919) % rows))));
    cells.append(row, 1, Cell(CellValue::number(Decimal(row % 500))));
    cells.append(row, 2, Cell(CellValue::number(Decimal((row * 31) % rows))));
    bench::putFormula(cells, row, 3, "VLOOKUP(C" + n + ",$A$1:$B$10000,2,FALSE)");
    bench::putFormula(cells, row, 4, "COUNTIF($B$1:$B$10000,C" + n + ")");
  }
  return book;
}

using Timing = bench::TypedValueRuns;

void print(const char* what, const Timing& timing, bool withGoal) {
  std::printf("%-40s %9.3f ms  worst %8.3f ms  %8.1f formulas evaluated  same as full: %s\n", what,
              timing.meanMs, timing.worstMs, timing.evaluatedPerEdit, timing.sameAsFull ? "yes" : "NO");
  std::string workload = std::string(what) + ", 10,000 VLOOKUP and 10,000 COUNTIF over 10,000 rows";
  if (withGoal) {
    bench::printFigure(workload, timing.meanMs, "ms", "the whole edit under 50 ms",
                       timing.meanMs < 50 && timing.sameAsFull);
  } else {
    bench::printFigure(workload, timing.meanMs, "ms");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An optional argument picks one kind of edit (1 to 3) and makes more of
  // them, for profiling.
  const int only = argc > 1 ? std::atoi(argv[1]) : 0;
  const int repeat = only ? 10 : 1;
  auto runs = [&](int which) { return only == 0 || only == which; };
  const Workbook built = build();
  RecalcOptions options{CivilDate{2024, 3, 1}};

  IncrementalRecalculator recalculator;
  Workbook current = built;
  auto start = std::chrono::steady_clock::now();
  recalculator.recalculate(current, options);
  std::printf("first run of the session's object        %9.3f ms\n", seconds(start) * 1e3);

  Timing key, table, formula;
  if (runs(1))
    key = bench::runTypedValues(current, recalculator, options, 20 * repeat, [](int k, Workbook& book) {
      int row = (k * 997) % rows;
      book.mutableSheet(0).cells.set(row, 2, Cell(CellValue::number(Decimal((k * 131) % rows))));
    });
  if (runs(2))
    table = bench::runTypedValues(current, recalculator, options, 10 * repeat, [](int k, Workbook& book) {
      int row = (k * 997 + 5) % rows;
      book.mutableSheet(0).cells.set(row, 1, Cell(CellValue::number(Decimal(k % 500))));
    });
  if (runs(3))
    formula = bench::runTypedValues(current, recalculator, options, 10 * repeat, [](int k, Workbook& book) {
      Cell cell;
      cell.setFormula(CellFormula("G1+" + std::to_string(k)));
      book.mutableSheet(0).cells.set(k, 7, std::move(cell));
    });
  if (runs(1)) print("a key typed", key, true);
  if (runs(2)) print("an amount typed into the table", table, true);
  if (runs(3)) print("a formula entered beside the data", formula, false);
  return key.sameAsFull && table.sameAsFull && formula.sameAsFull ? 0 : 1;
}
