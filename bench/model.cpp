// What the workbook model costs in memory and per edit. Prints:
// - bytes per stored numeric cell for 10,000,000 cells appended row by row
//   (goal: at most 40);
// - the time to copy a workbook of 1,000,000 cells, change one cell and compare
//   the two copies, as a ratio to building the workbook (goal: below 0.001).

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "core/model/Cell.h"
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
  std::printf("bytes per stored numeric cell: %.1f (goal: at most 40)\n", double(after - before) / cells);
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
}

}  // namespace

int main() {
  bytesPerCell();
  copyChangeCompare();
  return 0;
}
