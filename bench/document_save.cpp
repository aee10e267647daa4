// The whole safe-save road of a document against the plain save of the same
// change: a one-cell change of a 10-sheet workbook (10 × 50,000 rows × 6
// mixed cells) saved by WorkbookDocument (backup before the first overwrite,
// write to a temporary file, flush, read back, verify, rename, flush the
// folder) as a ratio to the writer + atomic replace + verify from the disk.
// Goal: ratio < 1.2.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Tavlo/document/DocumentController.h"
#include "TavloFiles/SaveVerifier.h"
#include "bench/BenchReport.h"
#include "bench/GeneratedPackage.h"
#include "core/formats/CellInput.h"
#include "platform/FileIO.h"
#include "platform/ManualExecutor.h"

using namespace tavlo;

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void typeOne(Workbook& book, const std::string& text) {
  book.enter(CellInput::parse(text, book.dateSystem), CellAddress{0, 0}, 0);
}

}  // namespace

int main() {
  std::string folder = "/tmp/bench_document_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const auto bytes = generatedPackage(10, 50'000, true);
  const std::string file = folder + "/book.xlsx";
  const auto restore = [&] {
    FileIO::replaceAtomically(file,
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  const auto plainSave = [&] {
    restore();
    XLSXDocument document = XLSXReader::readDocument(std::vector<std::uint8_t>(bytes));
    Workbook edited = document.workbook;
    typeOne(edited, "123456");
    const auto start = std::chrono::steady_clock::now();
    auto written =
        XLSXWriter::write(edited, &document.source, &document.workbook, std::chrono::system_clock::now());
    FileIO::replaceAtomically(
        file, std::string_view(reinterpret_cast<const char*>(written.data.data()), written.data.size()));
    SaveVerifier::verifyFile(file, written, edited, &document.source);
    return since(start);
  };
  const auto safeSave = [&] {
    restore();
    ManualExecutor executor;
    DocumentEnvironment environment(executor);
    environment.backups = BackupStore{folder + "/Backups", 10};
    DocumentController controller(environment);
    auto opened = controller.openDocument(file, false);
    opened->session()->performEdit("Typing", std::nullopt, [](Workbook& book) { typeOne(book, "123456"); });
    executor.runPending();
    bool saved = false;
    const auto start = std::chrono::steady_clock::now();
    opened->saveDocument([&](bool ok) { saved = ok; });
    const double seconds = since(start);
    if (!saved) std::printf("the safe save failed\n");
    return seconds;
  };
  // Whichever save runs second in a round finds the heap the first one left,
  // which on its own moves the figure by a fifth: the order alternates.
  double plain = 1e300, safe = 1e300;
  for (int round = 0; round < 6; ++round) {
    if (round % 2 == 0) {
      plain = std::min(plain, plainSave());
      safe = std::min(safe, safeSave());
    } else {
      safe = std::min(safe, safeSave());
      plain = std::min(plain, plainSave());
    }
  }
  std::printf(
      "one-cell change of 10 sheets x 50,000 x 6 mixed (%.1f MB): safe save (backup, write, read back, "
      "verify, replace) %.3f s, plain write + verify %.3f s, ratio %.2f (goal < 1.2)\n",
      double(bytes.size()) / 1e6, safe, plain, safe / plain);
  bench::printFigure("safe save of a one-cell change, 10 sheets x 50,000 x 6 mixed", safe, "s",
                     "under 1.2 x the plain write + verify", safe / plain < 1.2, safe / plain);
  std::filesystem::remove_all(folder);
  return 0;
}
