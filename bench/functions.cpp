// What the lookup and conditional functions cost on tables of realistic size,
// measured as a full recalculation of a workbook whose formulas were just
// entered (best of three fresh copies). Prints:
// - 10,000 SUMIFS with two criteria over a 100,000-row table;
// - 10,000 exact XLOOKUPs, MATCHes and VLOOKUPs into 10,000 rows;
// - 1,000 COUNTIFs with wildcard criteria over 10,000 ASCII or Chinese texts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/formula/Recalculator.h"

namespace {

using namespace tavlo;
using bench::emptyWorkbook;
using bench::putFormula;

void put(SparseGrid<Cell>& cells, int row, int column, CellValue value) {
  cells.append(row, column, Cell(std::move(value)));
}

// Formulas go in column Z, one per row, after the table's cells of that row.
constexpr int formulaColumn = 25;

// Prints the best time and returns it in milliseconds.
double report(const char* name, const Workbook& built, std::int64_t formulas) {
  double best = 1e300;
  RecalcReport result;
  std::int64_t errors = 0;
  for (int run = 0; run < 3; ++run) {
    Workbook book = built;
    auto start = std::chrono::steady_clock::now();
    result = Recalculator::recalculate(book);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    errors = 0;
    book.sheet(0).cells.forEach([&](CellAddress, const Cell& cell) { errors += cell.value.isError(); });
  }
  std::printf("%-44s %9.1f ms  %8.2f us/formula", name, best * 1e3, best * 1e6 / double(formulas));
  if (result.calculated != formulas || errors != 0) {
    std::printf("  (unexpected: %lld calculated, %lld errors)", static_cast<long long>(result.calculated),
                static_cast<long long>(errors));
  }
  std::printf("\n");
  return best * 1e3;
}

void sumIfs() {
  constexpr int rows = 100'000;
  constexpr int formulas = 10'000;
  Workbook book = emptyWorkbook();
  auto& cells = book.mutableSheet(0).cells;
  for (int r = 0; r < rows; ++r) {
    put(cells, r, 0, CellValue::text("region" + std::to_string(r % 100)));
    put(cells, r, 1, CellValue::number(Decimal(r % 365)));
    put(cells, r, 2, CellValue::number(Decimal::make(false, static_cast<unsigned>(r * 7 % 1000), -2)));
    if (r < formulas) {
      putFormula(cells, r, formulaColumn,
                 "SUMIFS($C$1:$C$100000, $A$1:$A$100000, \"region" + std::to_string(r % 100) +
                     "\", $B$1:$B$100000, \">=" + std::to_string(r % 365) + "\")");
    }
  }
  const char* name = "10,000 SUMIFS over 100,000 rows";
  bench::printFigure(name, report(name, book, formulas), "ms");
}

void lookups() {
  constexpr int rows = 10'000;
  const char* kinds[] = {"XLOOKUP", "MATCH", "VLOOKUP"};
  for (const char* kind : kinds) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int r = 0; r < rows; ++r) {
      // Keys in a shuffled order, so no search is helped by sorted data.
      put(cells, r, 0, CellValue::number(Decimal(static_cast<std::int64_t>(r) * 7919 % rows)));
      put(cells, r, 1, CellValue::text("value" + std::to_string(r)));
      std::string key = std::to_string(r);
      std::string kindName = kind;
      if (kindName == "XLOOKUP") {
        putFormula(cells, r, formulaColumn, "XLOOKUP(" + key + ", $A$1:$A$10000, $B$1:$B$10000)");
      } else if (kindName == "MATCH") {
        putFormula(cells, r, formulaColumn, "MATCH(" + key + ", $A$1:$A$10000, 0)");
      } else {
        putFormula(cells, r, formulaColumn, "VLOOKUP(" + key + ", $A$1:$B$10000, 2, FALSE)");
      }
    }
    std::string name = std::string("10,000 exact ") + kind + (std::string(kind) == "MATCH" ? "es" : "s") +
                       " into 10,000 rows";
    bench::printFigure(name, report(name.c_str(), book, rows), "ms");
  }
}

}  // namespace

// 1,000 COUNTIFs with a wildcard criterion over 10,000 texts: one criterion
// repeated (compiled and matched once per run), and 1,000 different ones
// over ASCII and over Chinese texts (each text folded once per run).
void wildcardCriteria() {
  struct Case {
    const char* name;
    const char* prefix;
    bool distinct;
    const char* goal;
  } cases[] = {
      {"1,000 x COUNTIF(A1:A10000,\"客户1*\")", "客户", false, "under 150 ms (was 1.5 s)"},
      {"1,000 different COUNTIF(..., \"client{k}*\")", "client", true, "the ASCII reference"},
      {"1,000 different COUNTIF(..., \"客户{k}*\")", "客户", true, "within 1.5 x the ASCII case (was 10 x)"},
  };
  double asciiMs = 0;
  for (const Case& c : cases) {
    Workbook book = emptyWorkbook();
    auto& cells = book.mutableSheet(0).cells;
    for (int row = 0; row < 10'000; ++row) {
      put(cells, row, 0, CellValue::text(std::string(c.prefix) + std::to_string((row * 7919) % 10'000)));
      if (row < 1'000) {
        std::string pattern = std::string(c.prefix) + (c.distinct ? std::to_string(row) : "1") + "*";
        putFormula(cells, row, formulaColumn, "COUNTIF($A$1:$A$10000,\"" + pattern + "\")");
      }
    }
    std::string name = std::string(c.name) + " (goal: " + c.goal + ")";
    const double ms = report(name.c_str(), book, 1'000);
    // The figures: the repeated criterion against its time, the Chinese texts
    // against the ASCII ones as their floor.
    if (!c.distinct) {
      bench::printFigure(c.name, ms, "ms", "under 150 ms", ms < 150);
    } else if (std::string(c.prefix) == "client") {
      asciiMs = ms;
      bench::printFigure(c.name, ms, "ms");
    } else {
      bench::printFigure(c.name, ms, "ms", "within 1.5 x the ASCII case", ms <= 1.5 * asciiMs, ms / asciiMs);
    }
  }
}

int main() {
  sumIfs();
  lookups();
  wildcardCriteria();
  return 0;
}
