// Worksheet parts: reading a 1,048,576 × 10 numeric sheet streamed from its zip
// entry (the opening budget: a few seconds, memory close to the model) and a
// sheet of shared-string, formula and styled cells, then writing each sheet
// back as a part; first, opening a 100,000 x 10 numeric sheet as the workbook
// reader does (parse and cells on two threads) against inflating and scanning
// its part alone on one (goal: at most 1.2 x). Prints figures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TavloFiles/WorksheetPart.h"
#include "TavloFiles/WorksheetWriter.h"
#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLScanner.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "core/model/CellAddress.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows of `columns` cells. Mixed: shared strings in column B, a shared formula
// in the last column, a style on every third cell; plain: numbers only.
std::string worksheet(int rows, int columns, bool mixed) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) names.push_back(tavlo::CellAddress::columnName(c));
  for (int row = 1; row <= rows; ++row) {
    const std::string r = std::to_string(row);
    xml += "<row r=\"" + r + "\">";
    for (int c = 0; c < columns; ++c) {
      xml += "<c r=\"" + names[c] + r + "\"";
      if (mixed && c % 3 == 0) xml += " s=\"2\"";
      if (mixed && c == 1) {
        xml += " t=\"s\"><v>" + std::to_string(row % 977) + "</v></c>";
      } else if (mixed && c == columns - 1) {
        xml += row == 1 ? "><f t=\"shared\" si=\"0\" ref=\"A1:A9\">SUM(A1:C1)</f><v>3</v></c>"
                        : "><f t=\"shared\" si=\"0\"/><v>3</v></c>";
      } else {
        xml += "><v>" + std::to_string(row * (c + 1)) + "." + std::to_string(c * 125) + "</v></c>";
      }
    }
    xml += "</row>";
  }
  xml += "</sheetData></worksheet>";
  return xml;
}

void run(const char* title, int rows, int columns, bool mixed) {
  tavlo::SharedStringTexts items;
  for (int i = 0; i < 977; ++i) items.push_back("item " + std::to_string(i));
  const std::vector<tavlo::SharedText> strings = tavlo::WorksheetPart::sharedTexts(items);
  const std::set<std::int64_t> rich;

  tavlo::ZipArchive archive = [&] {
    const std::string xml = worksheet(rows, columns, mixed);
    std::printf("%s: part %.1f MB\n", title, double(xml.size()) / 1e6);
    tavlo::ZipWriter writer;
    writer.addFile("xl/worksheets/sheet1.xml",
                   std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
                   tavlo::ZipWriter::Packing::deflate, tavlo::DOSDateTime::earliest());
    return tavlo::ZipArchive(writer.finished());
  }();

  // Heap in use, not resident size: the first case's freed pages stay
  // resident, so the second case would seem to cost nothing.
  const std::size_t before = tavlo::bench::heapInUse();
  const auto start = Clock::now();
  tavlo::WorksheetPart reader(tavlo::Sheet(1, "Sheet1"), strings, rich, tavlo::DateSystem::from1900);
  tavlo::XMLScanner::scan(archive, archive.entries()[0], "xl/worksheets/sheet1.xml", reader);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto cells = reader.sheet.cells.count();
  const double grew = double(tavlo::bench::heapInUse() - before);
  std::printf(
      "  read %lld cells in %.2f s (%.0f ns a cell); the sheet holds %.0f MB of heap (%.0f bytes a cell)\n",
      static_cast<long long>(cells), seconds, seconds * 1e9 / double(cells), grew / (1024.0 * 1024.0),
      grew / double(cells));
  const std::string sheet = std::string("worksheet of ") + title + ": ";
  tavlo::bench::printFigure(sheet + "read a cell", seconds * 1e9 / double(cells), "ns");
  tavlo::bench::printFigure(sheet + "memory a cell", grew / double(cells), "B");

  const auto writeStart = Clock::now();
  tavlo::SharedStringTable table = tavlo::sharedStringLookup(items, rich);
  tavlo::WorksheetWriter::numberTexts(reader.sheet, table);
  const auto written = tavlo::WorksheetWriter::worksheetPart(reader.sheet, nullptr, nullptr, table, 15);
  const double writeSeconds = std::chrono::duration<double>(Clock::now() - writeStart).count();
  std::printf("  wrote it back in %.2f s (%.0f ns a cell), %.1f MB\n", writeSeconds,
              writeSeconds * 1e9 / double(cells), double(written.size()) / 1e6);
  tavlo::bench::printFigure(sheet + "write a cell", writeSeconds * 1e9 / double(cells), "ns");
}

// Does nothing with what the scanner finds: what inflating and scanning cost alone.
struct IgnoringHandler final : tavlo::XMLScanHandler {
  void start(std::string_view, const tavlo::XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
};

// Opening a 100,000 x 10 numeric sheet against inflating and scanning its part
// alone on one thread: building the cells should add at most a fifth.
void buildingAgainstScanning() {
  tavlo::ZipArchive archive = [&] {
    const std::string xml = worksheet(100'000, 10, false);
    tavlo::ZipWriter writer;
    writer.addFile("xl/worksheets/sheet1.xml",
                   std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
                   tavlo::ZipWriter::Packing::deflate, tavlo::DOSDateTime::earliest());
    return tavlo::ZipArchive(writer.finished());
  }();
  const std::vector<tavlo::SharedText> strings;
  const std::set<std::int64_t> rich;
  auto best = [](auto&& body) {
    double fastest = 1e300;
    for (int trial = 0; trial < 5; ++trial) {
      const auto start = Clock::now();
      body();
      fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return fastest;
  };
  const double scanning = best([&] {
    IgnoringHandler ignoring;
    tavlo::XMLScanner::scan(archive, archive.entries()[0], "xl/worksheets/sheet1.xml", ignoring);
  });
  // On one thread: the handler's own cost on top of the scan.
  const double oneThread = best([&] {
    tavlo::WorksheetPart reader(tavlo::Sheet(1, "Sheet1"), strings, rich, tavlo::DateSystem::from1900);
    tavlo::XMLScanner::scan(archive, archive.entries()[0], "xl/worksheets/sheet1.xml", reader);
  });
  // As the workbook reader opens a lone large sheet: parsed on a second
  // thread while the cells are built.
  const double opening = best([&] {
    tavlo::WorksheetPart reader(tavlo::Sheet(1, "Sheet1"), strings, rich, tavlo::DateSystem::from1900);
    tavlo::XMLEventRelay::scan(archive, archive.entries()[0], "xl/worksheets/sheet1.xml", reader);
  });
  std::printf(
      "100,000 x 10 numbers: inflate + scan %.0f ms, open %.0f ms (%.0f ms on one thread); "
      "ratio %.2f (goal: at most 1.2)\n",
      scanning * 1e3, opening * 1e3, oneThread * 1e3, opening / scanning);
  tavlo::bench::printFigure("open a worksheet of 100,000 x 10 numbers on one thread", oneThread * 1e3, "ms");
  tavlo::bench::printFigure("open a worksheet of 100,000 x 10 numbers", opening * 1e3, "ms",
                            "at most 1.2 x inflate + scan", opening / scanning <= 1.2, opening / scanning);
}

}  // namespace

int main() {
  buildingAgainstScanning();
  run("1,048,576 x 10 numbers", tavlo::CellAddress::maxRows, 10, false);
  run("200,000 x 10 mixed (shared strings, shared formula, styles)", 200'000, 10, true);
  return 0;
}
