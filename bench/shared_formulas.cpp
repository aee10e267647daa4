// A filled-down column read from a file: a shared formula whose master text is
// 7,784 characters long, followed by 100,000 cells. Prints the time and peak
// resident size of reading it, the heap bytes each formula cell of the column
// costs in the workbook (against the same file without the column) after
// reading and after the first recalculation, the same for a 7-character
// master, and the time of saving it again (write and verify). Then one row
// inserted above the column (after the first recalculation, as a document
// holds it): the time of the insert and the bytes a formula cell costs after
// it, the workbook before the insert freed (what the undo step adds is the
// moved cells, not a text per cell).
//
// Goals: the file read in under 1 s and under 100 MB; a formula cell of a
// filled-down column under 48 bytes, before and after the insert; the insert
// under 50 ms.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/Recalculator.h"
#include "zip/ZipWriter.h"

namespace {

using namespace tavlo;

constexpr int followers = 100'000;
constexpr std::size_t masterLength = 7'784;

double seconds(bench::Clock::time_point start) {
  return std::chrono::duration<double>(bench::Clock::now() - start).count();
}

// A1*1+$C$1+A1*2+$C$1+... up to `length` characters: every term reads the
// cell's own row in column A, or an empty absolute cell. Returns the text and
// the sum of the factors, so the saved results are exact.
std::pair<std::string, long long> masterText(std::size_t length) {
  std::string text;
  long long factors = 0;
  for (int k = 1; text.size() < length; ++k) {
    std::string term = k % 2 ? "A1*" + std::to_string(k) : "$C$1";
    if (!text.empty()) term = "+" + term;
    if (text.size() + term.size() > length) term = "+0" + std::string(length - text.size() - 2, ' ');
    text += term;
    if (k % 2) factors += k;
  }
  return {text, factors};
}

// The package: column A holds 1..n; with `formulas`, column B holds the
// master at B1 and its followers below, each with its saved result.
std::vector<std::uint8_t> package(bool formulas, std::size_t length = masterLength) {
  const auto [master, factors] = masterText(length);
  std::string data;
  data.reserve(std::size_t(followers) * 64 + master.size());
  for (int row = 1; row <= followers + 1; ++row) {
    const std::string r = std::to_string(row);
    data += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c>";
    if (formulas) {
      data += "<c r=\"B" + r + "\"><f t=\"shared\" si=\"0\"";
      data += row == 1 ? " ref=\"B1:B" + std::to_string(followers + 1) + "\">" + master + "</f>" : "/>";
      data += "<v>" + std::to_string(row * factors) + "</v></c>";
    }
    data += "</row>";
  }
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string type = rel + "/";
  ZipWriter writer;
  const auto add = [&](const std::string& name, const std::string& text) {
    writer.addFile(name, text, ZipWriter::Packing::deflate, DOSDateTime(0x6000, 0x5821));
  };
  add("[Content_Types].xml",
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>");
  add("_rels/.rels",
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" +
          type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  add("xl/workbook.xml",
      "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
          "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  add("xl/_rels/workbook.xml.rels",
      "<?xml version=\"1.0\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" +
          type + "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  add("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>" +
                                      data + "</sheetData></worksheet>");
  return std::move(writer).finished();
}

struct Reading {
  double seconds = 0;
  std::size_t peak = 0;          // resident bytes
  std::size_t held = 0;          // heap bytes the workbook keeps (the package it came from not counted)
  std::size_t recalculated = 0;  // the same after the first recalculation
};

Reading measure(const std::vector<std::uint8_t>& bytes) {
  Reading reading;
  const std::size_t baseline = bench::heapInUse();
  bench::resetPeakResident();
  const auto start = bench::Clock::now();
  std::optional<XLSXDocument> document = XLSXReader::readDocument(std::span<const std::uint8_t>(bytes));
  reading.seconds = seconds(start);
  reading.peak = bench::peakResident();
  Workbook workbook = std::move(document->workbook);
  document.reset();
  reading.held = bench::heapInUse() - baseline;
  Recalculator::recalculate(workbook, RecalcOptions{CivilDate{2024, 3, 1}});
  reading.recalculated = bench::heapInUse() - baseline;
  return reading;
}

struct Insertion {
  double seconds = 0;
  std::size_t held = 0;  // heap bytes the workbook keeps after the insert
};

// Reads the file and, with `recalculated`, recalculates it; then inserts one
// row above everything.
Insertion insertAbove(const std::vector<std::uint8_t>& bytes, bool recalculated = true) {
  const std::size_t baseline = bench::heapInUse();
  std::optional<Workbook> workbook = XLSXReader::readDocument(std::span<const std::uint8_t>(bytes)).workbook;
  if (recalculated) Recalculator::recalculate(*workbook, RecalcOptions{CivilDate{2024, 3, 1}});
  Workbook edited = *workbook;
  const auto start = bench::Clock::now();
  edited.insert(1, SheetAxis::rows, 0, 0);
  Insertion insertion{seconds(start)};
  workbook.reset();
  insertion.held = bench::heapInUse() - baseline;
  return insertion;
}

// Heap bytes a formula cell of the column costs, against the file without it.
std::pair<double, double> bytesPerCell(const Reading& formulas, const Reading& values) {
  return {double(formulas.held - values.held) / (followers + 1),
          double(formulas.recalculated - values.recalculated) / (followers + 1)};
}

}  // namespace

int main() {
  const std::vector<std::uint8_t> withFormulas = package(true);
  const Reading values = measure(package(false));
  const Reading reading = measure(withFormulas);
  const auto [perCell, perCellCalculated] = bytesPerCell(reading, values);
  const auto [shortCell, shortCellCalculated] = bytesPerCell(measure(package(true, 7)), values);

  const Insertion valuesInserted = insertAbove(package(false));
  const Insertion inserted = insertAbove(package(true, 7));
  const double perCellInserted = double(inserted.held - valuesInserted.held) / (followers + 1);
  // Recalculating 100,000 cells of the long master takes long and changes
  // nothing the insert does.
  const Insertion longInserted = insertAbove(withFormulas, false);

  const XLSXDocument document = XLSXReader::readDocument(std::span<const std::uint8_t>(withFormulas));
  const auto start = bench::Clock::now();
  const XLSXWriteResult written =
      XLSXWriter::write(document.workbook, &document.source, nullptr, std::chrono::system_clock::now());
  SaveVerifier::verify(written.data, written, document.workbook, &document.source);
  const double saveTime = seconds(start);

  std::printf("file: %zu KB, %d followers of a %zu-character master\n", withFormulas.size() / 1024, followers,
              masterLength);
  std::printf("read                         %8.3f s     (goal: under 1 s)\n", reading.seconds);
  std::printf("peak resident while reading  %8.1f MB    (goal: under 100 MB)\n", reading.peak / 1e6);
  std::printf("bytes a formula cell         %8.1f       (goal: under 48)\n", perCell);
  std::printf("  after recalculation        %8.1f\n", perCellCalculated);
  std::printf("  with a 7-character master  %8.1f, after recalculation %.1f\n", shortCell,
              shortCellCalculated);
  std::printf("insert a row above the column %8.3f s     (goal: under 50 ms), with the long master %.3f s\n",
              inserted.seconds, longInserted.seconds);
  std::printf("  bytes a formula cell after %8.1f       (goal: under 48)\n", perCellInserted);
  std::printf("save (write and verify)      %8.3f s     %zu KB written\n", saveTime,
              written.data.size() / 1024);

  bench::printFigure("read a file of 100,000 followers of a 7,784-character shared formula", reading.seconds,
                     "s", "under 1 s", reading.seconds < 1);
  bench::printFigure("peak resident while reading that file", reading.peak / 1e6, "MB", "under 100 MB",
                     reading.peak < 100'000'000);
  bench::printFigure("heap bytes a formula cell of that filled-down column costs", perCell, "B", "under 48",
                     perCell < 48);
  bench::printFigure("the same after the first recalculation", perCellCalculated, "B", "under 48",
                     perCellCalculated < 48);
  bench::printFigure("heap bytes a formula cell costs with a 7-character master, recalculated",
                     shortCellCalculated, "B", "under 48", shortCellCalculated < 48);
  bench::printFigure("insert a row above a 100,000-row filled-down column of a 7-character formula",
                     inserted.seconds * 1e3, "ms", "under 50 ms", inserted.seconds < 0.05);
  bench::printFigure("heap bytes a formula cell of that column costs after the insert", perCellInserted, "B",
                     "under 48", perCellInserted < 48);
  bench::printFigure("insert a row above the column of the 7,784-character formula",
                     longInserted.seconds * 1e3, "ms", "under 50 ms", longInserted.seconds < 0.05);
  bench::printFigure("save that file again (write and verify)", saveTime, "s");
  return 0;
}
