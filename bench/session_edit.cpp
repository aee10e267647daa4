// One typed value through the editing session's whole pipeline (copy, compare,
// recalculation, authorship stamp, install, undo registration) on a workbook of
// 1,000,000 numbers and 200,000 formulas, and the memory an undo history of
// single-cell edits keeps, as a share of the workbook's own size.
//
// Goals: under 50 ms per edit; the history of 1,000 edits under 0.1 × the workbook.
// Usage: bench_session_edit [edits for the memory figure, default 1000]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "bench/BenchWorkbook.h"
#include "core/formats/CellInput.h"
#include "core/formula/Recalculator.h"
#include "platform/ManualExecutor.h"
#include "platform/UndoManager.h"

namespace {

using namespace tavlo;

constexpr int dataRows = 100'000;     // × 10 columns = 1,000,000 numbers
constexpr int formulaRows = 100'000;  // × 2 columns = 200,000 formulas

Workbook bigBook() {
  Workbook book = bench::emptyWorkbook();
  book.mutableSheet(0).name = "Data";
  book.addSheet("Calc", std::nullopt, SheetRole::original());
  SparseGrid<Cell>& data = book.mutableSheet(0).cells;
  for (int r = 0; r < dataRows; ++r) {
    for (int c = 0; c < 10; ++c) data.append(r, c, Cell(CellValue::number(Decimal(r * 10 + c))));
  }
  SparseGrid<Cell>& calc = book.mutableSheet(1).cells;
  for (int r = 0; r < formulaRows; ++r) {
    const std::string row = std::to_string(r + 1);
    bench::putFormula(calc, r, 0, "Data!A" + row + "*2+Data!B" + row);
    bench::putFormula(calc, r, 1, "A" + row + "+Data!C" + row);
  }
  Recalculator::recalculate(book);
  return book;
}

// Types a number into a cell of the data sheet as the grid does: open, commit, end of turn.
void typeValue(SheetSession& session, ManualExecutor& executor, int i) {
  session.setCursor(i % dataRows, i % 10, false, false);
  session.beginEditing(CellEditing::Origin::typing, std::to_string(1'000'000 + i));
  session.commitEditing(0, 0);
  executor.runPending();
}

}  // namespace

int main(int argc, char** argv) {
  const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

  const std::size_t heapBefore = bench::heapInUse();
  auto session = std::make_unique<SheetSession>(bigBook());
  const std::size_t workbookBytes = bench::heapInUse() - heapBefore;

  ManualExecutor executor;
  auto undo = std::make_shared<UndoManager>(executor);
  session->undoManager = undo;

  // Latency: the median of a few edits, after one to warm the caches.
  typeValue(*session, executor, 0);
  std::vector<double> millis;
  for (int i = 1; i <= 15; ++i) {
    const auto start = bench::Clock::now();
    typeValue(*session, executor, i * 7919);
    millis.push_back(std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  std::printf(
      "typed value through the pipeline: %.1f ms per edit (median of %zu; fastest %.1f, slowest %.1f)  goal "
      "< 50 ms\n",
      millis[millis.size() / 2], millis.size(), millis.front(), millis.back());
  bench::printFigure("typed value through the editing session's pipeline (median)", millis[millis.size() / 2],
                     "ms", "under 50 ms", millis[millis.size() / 2] < 50);
  {
    Workbook copy = session->workbook();
    copy.enter(CellInput::number(Decimal(5)), CellAddress(5, 5), 0);
    const auto start = bench::Clock::now();
    Recalculator::recalculate(copy);
    std::printf("  of which the full recalculation of the edited copy: %.1f ms\n",
                std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count());
  }

  // Memory: what the history keeps beyond the workbook on show.
  undo->removeAllActions();
  const std::size_t heapStart = bench::heapInUse();
  for (int i = 0; i < edits; ++i) typeValue(*session, executor, 100'003 * i + 11);
  const std::size_t heapWithHistory = bench::heapInUse();
  undo->removeAllActions();
  const std::size_t heapWithout = bench::heapInUse();
  const double historyBytes = static_cast<double>(heapWithHistory) - static_cast<double>(heapWithout);
  std::printf(
      "workbook: %.1f MB; undo history of %d single-cell edits: %.1f MB = %.3f x the workbook  goal < 0.1 "
      "x\n",
      static_cast<double>(workbookBytes) / 1e6, edits, historyBytes / 1e6,
      historyBytes / static_cast<double>(workbookBytes));
  const double share = historyBytes / static_cast<double>(workbookBytes);
  bench::printFigure("undo history of " + bench::grouped(edits) + " single-cell edits, share of the workbook",
                     share, "x", "under 0.1 x", share < 0.1);
  std::printf("(heap grew by %.1f MB over the edits)\n",
              (static_cast<double>(heapWithHistory) - static_cast<double>(heapStart)) / 1e6);
  return 0;
}
