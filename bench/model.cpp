// What the workbook model costs in memory and per edit. Prints:
// - bytes per stored numeric cell for 10,000,000 cells appended row by row
//   (goal: at most 40);
// - the time to copy a workbook of 1,000,000 cells, change one cell and compare
//   the two copies, as a ratio to building the workbook (goal: below 0.001);
// - the cost a row of giving rows alternating formats one row at a time in
//   descending order (a file may list its rows in any order), at 200,000 runs
//   against 20,000 (goal: at most 2 ×; an O(log runs) insert grows slowly, one
//   that moves every run grows 10 ×).

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "bench/BenchReport.h"
#include "core/model/Cell.h"
#include "core/model/RowFormats.h"
#include "core/model/Workbook.h"

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

std::size_t heapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

Cell numberCell(std::int64_t i) {
  return Cell(CellValue::number(Decimal::make(false, i * 7 + 3, -2)));
}

SparseGrid<Cell> fill(int rows, int columns) {
  SparseGrid<Cell> grid;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) grid.append(r, c, numberCell(std::int64_t{r} * columns + c));
  }
  return grid;
}

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void bytesPerCell() {
  constexpr int rows = 1'000'000, columns = 10;
  const std::size_t before = heapInUse();
  SparseGrid<Cell> grid = fill(rows, columns);
  const std::size_t after = heapInUse();
  const double cells = double(grid.count());
  std::printf("stored numeric cells: %.0f (sizeof(Cell) = %zu)\n", cells, sizeof(Cell));
  const double perCell = double(after - before) / cells;
  std::printf("bytes per stored numeric cell: %.1f (goal: at most 40)\n", perCell);
  bench::printFigure("memory of a stored numeric cell", perCell, "B", "at most 40 B", perCell <= 40);
}

void copyChangeCompare() {
  constexpr int rows = 100'000, columns = 10;
  double build = 1e300;
  std::optional<Workbook> book;
  for (int trial = 0; trial < 3; ++trial) {
    const auto start = Clock::now();
    Sheet sheet(1, "Sheet1");
    sheet.cells = fill(rows, columns);
    Workbook built({std::move(sheet)}, StyleTable{}, DateSystem::from1900, {},
                   Workbook::defaultThemeColors());
    build = std::min(build, seconds(start));
    book = std::move(built);
  }

  constexpr int rounds = 2000;
  int equalCount = 0;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    Workbook copy = *book;
    copy.mutableSheet(0).cells.set((i * 7919) % rows, i % columns, numberCell(-i - 1));
    equalCount += copy == *book;
  }
  const double edit = seconds(start) / rounds;
  std::printf("build 1,000,000 cells: %.1f ms; copy + change one cell + compare: %.2f us (%d equal)\n",
              build * 1e3, edit * 1e6, equalCount);
  std::printf("edit / build ratio: %.6f (goal: below 0.001)\n", edit / build);
  bench::printFigure("copy + change one cell + compare, 1,000,000 cells", edit * 1e6, "us",
                     "below 0.001 x building them", edit / build < 0.001);
}

void rowFormatsInAnyOrder() {
  // Nanoseconds a row for `rows` rows of alternating formats, one run each.
  auto fillRows = [](int rows, bool descending) {
    const auto start = Clock::now();
    RowFormats formats;
    for (int i = 0; i < rows; ++i) {
      const int row = descending ? rows - 1 - i : i;
      formats.set(row, RowFormat{.height = 15.0 + row % 2});
    }
    const double time = seconds(start);
    if (formats.rowCount() != rows) std::printf("wrong row count %lld\n", (long long)formats.rowCount());
    return time * 1e9 / rows;
  };
  const double small = fillRows(20'000, true);
  const double ascending = fillRows(200'000, false);
  const double descending = fillRows(200'000, true);
  std::printf(
      "row formats one by one: 200,000 ascending %.0f ns a row, descending %.0f ns a row (%.1f s in all)\n",
      ascending, descending, descending * 200'000 / 1e9);
  std::printf(
      "descending cost a row, 200,000 runs / 20,000 runs: %.2f (goal: at most 2; 10 when an insert "
      "moves every run)\n",
      descending / small);
  bench::printFigure("row formats set in descending order, 200,000 rows", descending, "ns a row",
                     "at most 2 x the cost a row at 20,000 rows", descending / small <= 2);
}

}  // namespace

int main() {
  bytesPerCell();
  copyChangeCompare();
  rowFormatsInAnyOrder();
  return 0;
}
