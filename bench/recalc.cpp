// Full recalculation speed: prints the time per formula for typical sheet
// shapes. Each case recalculates a fresh copy of a workbook whose formulas
// were just entered (status pending), as the editing session does after an
// edit, and reports the best of a few runs.
//
// Goals: 500,000 rows of =A{n}*2 at 1 µs per formula or less; 20,000
// running totals (=SUM($A$1:A{n}), and AVERAGE, COUNT and SUMIF over growing
// ranges) under 0.3 s each.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Recalculator.h"

namespace {

using namespace tavlo;
using bench::emptyWorkbook;
using bench::putFormula;

void putNumber(SparseGrid<Cell>& cells, int row, int column, std::int64_t value) {
  cells.append(row, column, Cell(CellValue::number(Decimal(value))));
}

std::string row1(int row) {
  return std::to_string(row + 1);
}

// What a case must reach: the whole run under maxMs, or each formula under maxMicros.
struct Goal {
  const char* text = nullptr;
  double maxMs = 0;
  double maxMicros = 0;
};

void report(const char* name, const Workbook& built, std::int64_t formulas, Goal goal = {}) {
  double best = 1e300;
  RecalcReport result;
  Workbook last = built;
  for (int run = 0; run < 3; ++run) {
    Workbook book = built;
    auto start = std::chrono::steady_clock::now();
    result = Recalculator::recalculate(book);
    auto stop = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(stop - start).count());
    last = std::move(book);
  }
  // A second run over settled values writes nothing back.
  auto start = std::chrono::steady_clock::now();
  Recalculator::recalculate(last);
  double settled = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double micros = best * 1e6 / double(formulas);
  std::printf("%-48s %8lld formulas  %9.3f ms  %8.3f us/formula  (settled: %.3f us/formula)%s%s%s\n", name,
              static_cast<long long>(formulas), best * 1e3, micros, settled * 1e6 / formulas,
              goal.text ? "  (goal: " : "", goal.text ? goal.text : "", goal.text ? ")" : "");
  if (goal.maxMicros > 0) {
    bench::printFigure(std::string("recalculate ") + name, micros, "us a formula", goal.text,
                       micros <= goal.maxMicros);
  } else if (goal.maxMs > 0) {
    bench::printFigure(std::string("recalculate ") + name, best * 1e3, "ms", goal.text,
                       best * 1e3 < goal.maxMs);
  } else {
    bench::printFigure(std::string("recalculate ") + name, best * 1e3, "ms");
  }
  if (result.calculated != formulas || !result.notRecalculated.empty()) {
    std::printf("  unexpected: %lld calculated, %zu refused\n", static_cast<long long>(result.calculated),
                result.notRecalculated.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An optional argument picks one case (1 to 5), for profiling.
  int only = argc > 1 ? std::atoi(argv[1]) : 0;
  auto runs = [&](int which) { return only == 0 || only == which; };
  const char* sum = FunctionLibrary::spec("SUM") ? "SUM" : "COUNT";
  if (std::string(sum) != "SUM")
    std::printf("(SUM is not registered yet: COUNT reads the same areas instead)\n");

  if (runs(1)) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int row = 0; row < 500'000; ++row) {
      putNumber(cells, row, 0, row + 1);
      putFormula(cells, row, 1, "A" + row1(row) + "*2");
    }
    report("500,000 rows of =A{n}*2", book, 500'000, {.text = "1 us a formula or less", .maxMicros = 1});
  }
  if (runs(2)) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int row = 0; row < 20'000; ++row) {
      putNumber(cells, row, 0, row + 1);
      putFormula(cells, row, 1, std::string(sum) + "($A$1:A" + row1(row) + ")");
    }
    report("20,000 running totals =SUM($A$1:A{n})", book, 20'000, {.text = "under 300 ms", .maxMs = 300});
  }
  if (runs(5)) {
    const char* shapes[] = {"AVERAGE($A$1:A", "COUNT($A$1:A", "SUMIF($A$1:A"};
    for (const char* shape : shapes) {
      if (!FunctionLibrary::spec(std::string(shape).substr(0, std::string(shape).find('(')))) continue;
      Workbook book = emptyWorkbook();
      auto& cells = book.mutableSheet(0).cells;
      for (int row = 0; row < 20'000; ++row) {
        putNumber(cells, row, 0, row + 1);
        std::string tail = std::string(shape) == "SUMIF($A$1:A" ? ",\">100\")" : ")";
        putFormula(cells, row, 1, shape + row1(row) + tail);
      }
      std::string name = std::string("20,000 growing ") + shape + "{n}...)";
      report(name.c_str(), book, 20'000, {.text = "under 300 ms", .maxMs = 300});
    }
  }
  if (!runs(3)) {
  } else if (FunctionLibrary::spec("VLOOKUP")) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int row = 0; row < 10'000; ++row) {
      putNumber(cells, row, 0, (row * 7919) % 10'000);  // keys in no particular order
      putNumber(cells, row, 1, row);
      putFormula(cells, row, 3, "VLOOKUP(" + std::to_string((row * 31) % 10'000) + ",$A$1:$B$10000,2,FALSE)");
    }
    report("10,000 exact VLOOKUPs into 10,000 rows", book, 10'000);
  } else {
    std::printf("%-48s (VLOOKUP is not registered yet)\n", "10,000 exact VLOOKUPs into 10,000 rows");
  }
  if (runs(4)) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int row = 0; row < 200'000; ++row) {
      putNumber(cells, row, 2, row % 100);
      putNumber(cells, row, 3, 3);
      putFormula(cells, row, 4, "C" + row1(row) + "*D" + row1(row));
    }
    putFormula(cells, 200'000, 4, std::string(sum) + "(E1:E200000)");
    report("200,000 rows =C{n}*D{n} and a column total", book, 200'001);
  }
  return 0;
}
