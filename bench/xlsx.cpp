// Whole .xlsx packages: opening (read + recalculate) and saving back after
// changing one cell (write + verify from the disk).
//
//   bench_xlsx <file.xlsx>   prints one JSON line for that file:
//     {"file":…,"open_seconds":…,"save_seconds":…,"cells":…,"peak_rss_mb":…}
//   bench_xlsx               measures two generated workbooks against their goals:
//     100,000 rows × 10 numbers: opening within 1.5 × the floor (a single-threaded
//       inflate + XML scan of its worksheet part, which any loader pays);
//     10 sheets × 50,000 rows × 6 mixed cells: opening faster than that floor
//       summed over the sheets (sheets read in parallel), and a one-cell save
//       (write + verify) under one second.
//   bench_xlsx --dy-descent  only the third case: a one-cell save of 100,000 rows
//     x 10 numbers whose rows carry x14ac:dyDescent (as one spreadsheet program
//     writes every row), within 1.05 x the same save of the sheet without it.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XMLScanner.h"
#include "bench/BenchReport.h"
#include "bench/GeneratedPackage.h"
#include "core/formats/CellInput.h"
#include "core/formula/Recalculator.h"
#include "core/model/DecimalMath.h"
#include "platform/FileIO.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakRSSMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Figures {
  double openSeconds = 0;       // the best of the rounds
  double firstOpenSeconds = 0;  // the first round, in a heap not yet grown
  double saveSeconds = 0;
  std::int64_t cells = 0;
};

// Opens `rounds` times (the floor it is compared with is the best of three
// scans, so the open is measured the same way), then saves the last document
// back after a one-cell change. The last round reads `bytes` themselves, so a
// file opened once is held once, as the application holds it (peak RSS).
Figures measure(std::vector<std::uint8_t> bytes, const std::string& scratch, int rounds) {
  Figures figures;
  std::optional<XLSXDocument> opened;
  for (int round = 0; round < rounds; ++round) {
    opened.reset();
    std::vector<std::uint8_t> copy = round + 1 < rounds ? bytes : std::move(bytes);
    const auto start = Clock::now();
    opened.emplace(XLSXReader::readDocument(std::move(copy)));
    Recalculator::recalculate(opened->workbook);
    const double seconds = since(start);
    if (round == 0) figures.firstOpenSeconds = seconds;
    figures.openSeconds = round == 0 ? seconds : std::min(figures.openSeconds, seconds);
  }
  XLSXDocument& document = *opened;
  for (const Sheet& sheet : *document.workbook.sheets) figures.cells += sheet.cells.count();
  if (document.workbook.sheetCount() == 0) return figures;

  // One changed cell: the first sheet's A1 takes a number it did not hold.
  Workbook edited = document.workbook;
  const Cell* first = edited.sheet(0).cells.find(0, 0);
  const bool wasOne = first && first->value == CellValue::number(Decimal(1));
  edited.enter(CellInput::parse(wasOne ? "2" : "1", edited.dateSystem), CellAddress{0, 0}, 0);
  Recalculator::recalculate(edited);

  const auto start = Clock::now();
  const XLSXWriteResult written =
      XLSXWriter::write(edited, &document.source, &document.workbook, std::chrono::system_clock::now());
  FileIO::replaceAtomically(
      scratch, std::string_view(reinterpret_cast<const char*>(written.data.data()), written.data.size()));
  SaveVerifier::verifyFile(scratch, written, edited, &document.source);
  figures.saveSeconds = since(start);
  unlink(scratch.c_str());
  return figures;
}

// A single-threaded inflate + XML scan of every worksheet part with a handler
// that does nothing: the floor of opening.
class NoOp : public XMLScanHandler {
 public:
  void start(std::string_view, const XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
};

double scanFloor(const std::vector<std::uint8_t>& bytes) {
  const ZipArchive archive(bytes);
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    for (const ZipEntry& entry : archive.entries()) {
      if (!entry.name.starts_with("xl/worksheets/")) continue;
      NoOp handler;
      XMLScanner::scan(archive, entry, entry.name, handler);
    }
    best = std::min(best, since(start));
  }
  return best;
}

std::string scratchPath() {
  return "/tmp/bench_xlsx_" + std::to_string(getpid()) + ".xlsx";
}

// The package with every row of its worksheets carrying an attribute no
// reader here holds, declared on the root as that program declares it.
std::vector<std::uint8_t> withDyDescent(const std::vector<std::uint8_t>& bytes) {
  const ZipArchive archive(bytes);
  ZipWriter writer;
  for (const ZipEntry& entry : archive.entries()) {
    const std::vector<std::uint8_t> data = archive.contents(entry);
    std::string text(data.begin(), data.end());
    if (entry.name.starts_with("xl/worksheets/")) {
      std::string marked;
      marked.reserve(text.size() + text.size() / 4);
      std::size_t from = 0;
      for (std::size_t at = text.find("<row "); at != std::string::npos; at = text.find("<row ", from)) {
        marked.append(text, from, at + 5 - from);
        marked += "x14ac:dyDescent=\"0.25\" ";
        from = at + 5;
      }
      marked.append(text, from);
      const std::size_t root = marked.find("<worksheet ");
      marked.insert(root + 11,
                    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                    "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
                    "mc:Ignorable=\"x14ac\" ");
      text = std::move(marked);
    }
    writer.addFile(entry.name, text, ZipWriter::Packing::deflate, DOSDateTime::earliest());
  }
  return writer.finished();
}

// The best of three one-cell saves (write + verify) of the package.
double bestSave(const std::vector<std::uint8_t>& bytes) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) best = std::min(best, measure(bytes, scratchPath(), 1).saveSeconds);
  return best;
}

int dyDescentGoal() {
  const auto plain = generatedPackage(1, 100'000, false);
  const auto marked = withDyDescent(plain);
  const double without = bestSave(plain);
  const double with = bestSave(marked);
  const double ratio = with / without;
  std::printf(
      "100,000 x 10 numbers, every row with x14ac:dyDescent: one-cell save %.3f s, without it %.3f s, ratio "
      "%.2f (goal <= 1.05)\n",
      with, without, ratio);
  bench::printFigure("save .xlsx of 100,000 x 10 numbers whose rows carry x14ac:dyDescent", with, "s",
                     "at most 1.05 x the same save without the attribute", ratio <= 1.05, ratio);
  return 0;
}

int generatedGoals() {
  {
    const auto bytes = generatedPackage(1, 100'000, false);
    const double floor = scanFloor(bytes);
    const Figures f = measure(bytes, scratchPath(), 3);
    std::printf(
        "100,000 x 10 numbers (%.1f MB): open %.3f s (first of 3 rounds %.3f s), floor (inflate + scan, one "
        "thread) %.3f s, ratio %.2f (goal <= 1.5); one-cell save %.3f s\n",
        double(bytes.size()) / 1e6, f.openSeconds, f.firstOpenSeconds, floor, f.openSeconds / floor,
        f.saveSeconds);
    const double ratio = f.openSeconds / floor;
    bench::printFigure("open .xlsx of 100,000 x 10 numbers", f.openSeconds, "s",
                       "at most 1.5 x inflate + scan on one thread", ratio <= 1.5, ratio);
    bench::printFigure("save .xlsx of 100,000 x 10 numbers after a one-cell change", f.saveSeconds, "s");
  }
  {
    const auto bytes = generatedPackage(10, 50'000, true);
    const double floor = scanFloor(bytes);
    const Figures f = measure(bytes, scratchPath(), 3);
    std::printf(
        "10 sheets x 50,000 x 6 mixed (%.1f MB): open %.3f s (first %.3f s), summed floor %.3f s, ratio %.2f "
        "(goal < 1); "
        "one-cell save (write + verify) %.3f s (goal < 1 s)\n",
        double(bytes.size()) / 1e6, f.openSeconds, f.firstOpenSeconds, floor, f.openSeconds / floor,
        f.saveSeconds);
    const double ratio = f.openSeconds / floor;
    bench::printFigure("open .xlsx of 10 sheets x 50,000 x 6 mixed", f.openSeconds, "s",
                       "under 1 x inflate + scan summed over the sheets", ratio < 1, ratio);
    bench::printFigure("save .xlsx of 10 sheets x 50,000 x 6 mixed after a one-cell change", f.saveSeconds,
                       "s", "under 1 s", f.saveSeconds < 1);
  }
  std::printf("peak RSS %.0f MB\n", peakRSSMegabytes());
  bench::printFigure("peak resident memory of both .xlsx cases", peakRSSMegabytes(), "MB");
  return dyDescentGoal();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return generatedGoals();
  if (std::string_view(argv[1]) == "--dy-descent") return dyDescentGoal();
  try {
    const std::string bytes = FileIO::readFile(argv[1]);
    const Figures f = measure(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), scratchPath(), 1);
    std::printf(
        "{\"file\":%s,\"open_seconds\":%.4f,\"save_seconds\":%.4f,\"cells\":%lld,\"peak_rss_mb\":%.1f}\n",
        jsonString(argv[1]).c_str(), f.openSeconds, f.saveSeconds, static_cast<long long>(f.cells),
        peakRSSMegabytes());
  } catch (const std::exception& error) {
    std::printf("{\"file\":%s,\"error\":%s}\n", jsonString(argv[1]).c_str(),
                jsonString(error.what()).c_str());
    return 1;
  }
  return 0;
}
