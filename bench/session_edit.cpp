// Typing into a workbook just opened: the document is read from an .xlsx file
// the way the application opens one, then numbers are typed into its data
// sheet through the editing session's whole pipeline (copy, compare,
// recalculation, authorship stamp, install, undo registration). The workbook
// holds 1,000,000 numbers and 20,000 or 200,000 formulas; every typed cell is
// read by the same few formulas in both, so the rest are formulas the edits
// do not reach. Prints the first typed value after opening, the median of the
// following ones for both workbooks side by side, and the memory an undo
// history of single-cell edits keeps, as a share of the workbook's own size.
//
// Goals: the first typed value under 10 ms; the median under 0.2 ms whatever
// the number of formulas; the history of 1,000 edits under 0.1 × the workbook.
// Usage: bench_session_edit [edits for the memory figure, default 1000]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/document/DocumentController.h"
#include "Tavlo/session/SheetSession.h"
#include "TavloFiles/XLSXWriter.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "bench/BenchWorkbook.h"
#include "core/formats/CellInput.h"
#include "core/formula/Recalculator.h"
#include "platform/FileIO.h"
#include "platform/ManualExecutor.h"

namespace {

using namespace tavlo;

constexpr int dataRows = 100'000;  // × 10 columns = 1,000,000 numbers
constexpr int typedRows = 10'000;  // typed values land in these rows, read alike by both workbooks
constexpr int followingEdits = 101;

// 1,000,000 numbers on "Data" and `formulaRows` × 2 formulas on "Calc", row r
// of Calc reading row r of Data.
Workbook bigBook(int formulaRows) {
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

std::string writePackage(const std::string& folder, const Workbook& book, int formulaRows) {
  const auto package = XLSXWriter::newPackage(book, Clock::now());
  const std::string file = folder + "/book" + std::to_string(formulaRows) + ".xlsx";
  FileIO::replaceAtomically(
      file, std::string_view(reinterpret_cast<const char*>(package.data.data()), package.data.size()));
  return file;
}

// Types a number into a cell of the data sheet as the grid does: open, commit, end of turn.
void typeValue(SheetSession& session, ManualExecutor& executor, int i) {
  session.selectSheet(0);
  session.setCursor(i % typedRows, i % 10, false, false);
  session.beginEditing(CellEditing::Origin::typing, std::to_string(1'000'000 + i));
  session.commitEditing(0, 0);
  executor.runPending();
}

double millisSince(bench::Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(bench::Clock::now() - start).count();
}

struct Typing {
  double first;   // ms, the first typed value after opening
  double median;  // ms, of the following ones
  double fastest;
  double slowest;
};

// A document opened from a file as the application opens one.
struct OpenedDocument {
  ManualExecutor executor;
  DocumentEnvironment environment{executor};
  DocumentController controller{environment};
  std::shared_ptr<WorkbookDocument> document;

  OpenedDocument(const std::string& file, const std::string& folder) {
    environment.backups = BackupStore{folder + "/Backups", 10};
    document = controller.openDocument(file, false);
  }
  SheetSession& session() { return *document->session(); }
};

// Opens the file and types into it.
Typing typeAfterOpening(const std::string& file, const std::string& folder) {
  OpenedDocument opened(file, folder);
  ManualExecutor& executor = opened.executor;
  SheetSession& session = opened.session();
  Typing typing{};
  auto start = bench::Clock::now();
  typeValue(session, executor, 1);
  typing.first = millisSince(start);
  std::vector<double> millis;
  for (int i = 2; i < 2 + followingEdits; ++i) {
    start = bench::Clock::now();
    typeValue(session, executor, i * 7919);
    millis.push_back(millisSince(start));
  }
  std::sort(millis.begin(), millis.end());
  typing.median = millis[millis.size() / 2];
  typing.fastest = millis.front();
  typing.slowest = millis.back();
  return typing;
}

}  // namespace

int main(int argc, char** argv) {
  const int edits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::string folder = "/tmp/bench_session_edit_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);

  std::size_t workbookBytes = 0;
  std::string small, large;
  {
    small = writePackage(folder, bigBook(10'000), 10'000);
    const std::size_t heapBefore = bench::heapInUse();
    const Workbook book = bigBook(100'000);
    workbookBytes = bench::heapInUse() - heapBefore;
    large = writePackage(folder, book, 100'000);
  }

  const Typing few = typeAfterOpening(small, folder);
  const Typing many = typeAfterOpening(large, folder);
  std::printf(
      "typed value after opening (1,000,000 numbers): first %.2f ms with 20,000 formulas, %.2f ms with "
      "200,000  goal < 10 ms\n",
      few.first, many.first);
  std::printf(
      "following typed values: median %.3f ms with 20,000 formulas (fastest %.3f, slowest %.3f), %.3f ms "
      "with 200,000 (fastest %.3f, slowest %.3f)  goal < 0.2 ms\n",
      few.median, few.fastest, few.slowest, many.median, many.fastest, many.slowest);
  bench::printFigure("first typed value after opening, 200,000 formulas", many.first, "ms", "under 10 ms",
                     many.first < 10);
  bench::printFigure("typed value after the first (median), 20,000 unrelated formulas", few.median, "ms",
                     "under 0.2 ms", few.median < 0.2);
  // Beside the workbook with a tenth of the formulas, which the edits reach alike.
  bench::printFigure("typed value after the first (median), 200,000 unrelated formulas", many.median, "ms",
                     "under 0.2 ms, as with 20,000", many.median < 0.2, many.median / few.median);

  // Memory: what the history keeps beyond the workbook on show.
  OpenedDocument opened(large, folder);
  ManualExecutor& executor = opened.executor;
  SheetSession& session = opened.session();
  {
    Workbook copy = session.workbook();
    copy.enter(CellInput::number(Decimal(5)), CellAddress(5, 5), 0);
    const auto start = bench::Clock::now();
    Recalculator::recalculate(copy);
    std::printf("a full recalculation of the edited workbook, for comparison: %.1f ms\n", millisSince(start));
  }
  const std::size_t heapStart = bench::heapInUse();
  for (int i = 0; i < edits; ++i) typeValue(session, executor, 100'003 * i + 11);
  const std::size_t heapWithHistory = bench::heapInUse();
  opened.document->undoManager()->removeAllActions();
  const std::size_t heapWithout = bench::heapInUse();
  const double historyBytes = static_cast<double>(heapWithHistory) - static_cast<double>(heapWithout);
  const double share = historyBytes / static_cast<double>(workbookBytes);
  std::printf(
      "workbook: %.1f MB; undo history of %d single-cell edits: %.1f MB = %.3f x the workbook  goal < 0.1 "
      "x\n",
      static_cast<double>(workbookBytes) / 1e6, edits, historyBytes / 1e6, share);
  bench::printFigure("undo history of " + bench::grouped(edits) + " single-cell edits, share of the workbook",
                     share, "x", "under 0.1 x", share < 0.1);
  std::printf("(heap grew by %.1f MB over the edits)\n",
              (static_cast<double>(heapWithHistory) - static_cast<double>(heapStart)) / 1e6);
  std::filesystem::remove_all(folder);
  return 0;
}
