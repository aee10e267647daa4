// Crafted packages of about a megabyte that inflate to far more: a part that
// nothing reads holding a gigabyte of text, a sheet whose rows are separated
// by a gigabyte of spaces, and cells placed past the last row and column of a
// sheet. Each is opened as a document, asked for the structure lock of every
// sheet and saved after a value is typed into a sheet (the small one beside
// the large part); prints the time of the three steps together and the peak
// resident size. Goal: under 2 s and 200 MB each.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Tavlo/document/DocumentController.h"
#include "TavloFiles/tests/TestPackages.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "core/formats/CellInput.h"
#include "platform/FileIO.h"
#include "platform/ManualExecutor.h"

using namespace tavlo;
using namespace tavlo::testing;

namespace {

constexpr std::size_t gigabyte = std::size_t(1) << 30;

struct Crafted {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t typedSheet;  // where a value is typed before saving
};

std::vector<Crafted> craftedFiles() {
  const std::string cells = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>";
  std::vector<Crafted> files;
  {
    std::string text = "<x>" + std::string(gigabyte, ' ') + "</x>";
    files.push_back(
        {"a 1 GiB part nothing reads",
         dataAndOther(worksheet(cells), worksheet(cells), {{"customXml/item1.xml", std::move(text)}}), 1});
  }
  {
    std::string spaces = worksheet(cells + std::string(gigabyte, ' '));
    files.push_back({"a sheet holding 1 GiB of spaces", dataAndOther(spaces, worksheet(cells)), 1});
  }
  {
    // Every row past the last one, and every column past XFD, of 100,000 cells.
    std::string far = "<row r=\"1\"><c r=\"XFD1\"><v>1</v></c>";
    for (int i = 0; i < 50'000; ++i) far += "<c><v>" + std::to_string(i) + "</v></c>";
    far += "</row><row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>";
    for (int i = 0; i < 50'000; ++i) far += "<row><c><v>" + std::to_string(i) + "</v></c></row>";
    files.push_back(
        {"100,000 cells past the last row and column", dataAndOther(worksheet(far), worksheet(cells)), 0});
  }
  return files;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::string folder = "/tmp/bench_crafted_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  for (Crafted& crafted : craftedFiles()) {
    const std::string file = folder + "/crafted.xlsx";
    FileIO::replaceAtomically(file, std::string(crafted.bytes.begin(), crafted.bytes.end()));
    const double fileMB = double(crafted.bytes.size()) / 1e6;
    crafted.bytes = {};

    ManualExecutor executor;
    DocumentEnvironment environment(executor);
    environment.backups = BackupStore{folder + "/Backups", 10};
    DocumentController controller(environment);
    bench::resetPeakResident();
    const std::size_t before = bench::peakResident();

    auto start = std::chrono::steady_clock::now();
    auto document = controller.openDocument(file, false);
    const double open = since(start);

    start = std::chrono::steady_clock::now();
    std::size_t locked = 0;
    for (const Sheet& sheet : *document->session()->workbook().sheets)
      locked += document->structureLock(sheet.id) ? 1 : 0;
    const double lock = since(start);

    start = std::chrono::steady_clock::now();
    document->session()->performEdit("Typing", std::nullopt, [&](Workbook& book) {
      book.enter(CellInput::parse("42", book.dateSystem), CellAddress{5, 0}, crafted.typedSheet);
    });
    executor.runPending();
    bool saved = false;
    document->saveDocument([&](bool ok) { saved = ok; });
    const double save = since(start);

    const double total = open + lock + save;
    const double peakMB = double(bench::peakResident() - std::min(before, bench::peakResident())) / 1e6;
    std::printf(
        "%s (%.1f MB file): open %.3f s, structure locks %.3f s (%zu locked), type and save %.3f s%s; "
        "%.3f s in all, peak %.1f MB above the start (goal under 2 s and 200 MB)\n",
        crafted.name.c_str(), fileMB, open, lock, locked, save, saved ? "" : " (the save FAILED)", total,
        peakMB);
    bench::printFigure(crafted.name + ": open, structure locks, save", total, "s", "under 2 s",
                       saved && total < 2.0);
    bench::printFigure(crafted.name + ": peak resident above the start", peakMB, "MB", "under 200 MB",
                       peakMB < 200.0);
    controller.closeDocument(document);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
