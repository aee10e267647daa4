// Reading and writing a large delimited file: 1,000,000 rows of 8 fields
// (about 58 MB: ids, a few customers, cities and states that repeat, dates,
// amounts, percentages and notes), read into a workbook, then exported again
// (written and verified). Prints time and peak resident memory of each step
// beside its goal.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/CSVWriter.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"

namespace {

using namespace tavlo;
using bench::Clock;

constexpr double megabyte = 1024.0 * 1024.0;

std::string makeTable(int rows) {
  static const char* cities[] = {"Berlin", "Paris", "Madrid", "Roma", "Wien", "Praha", "Oslo", "Lisboa"};
  static const char* states[] = {"open", "shipped", "paid", "returned"};
  static const char* notes[] = {"", "priority", "call back", "\"late, again\""};
  std::string text = "id,customer,city,state,date,amount,share,note\n";
  text.reserve(std::size_t(rows) * 62);
  for (int r = 0; r < rows; ++r) {
    text += std::to_string(100000 + r);
    text += ",Client ";
    text += std::to_string(r % 997);
    text += ',';
    text += cities[r % 8];
    text += ',';
    text += states[r % 4];
    text += ",2024-";
    text += std::to_string(r % 12 + 10);
    text += '-';
    text += std::to_string(r % 18 + 10);
    text += ',';
    text += std::to_string(r % 10000);
    text += ".25,";
    text += std::to_string(r % 100);
    text += "%,";
    text += notes[r % 4];
    text += '\n';
  }
  return text;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Another row count may be given, for profiling.
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const std::string text = makeTable(rows);
  std::printf("CSV of %d rows x 8 fields, %.1f MB\n", rows, double(text.size()) / 1e6);
  const std::string size = ", " + bench::grouped(rows) + " rows x 8 fields";

  // Each step's peak is measured from its own baseline: what the process
  // holds when the step starts (the file's bytes for the read, the workbook
  // as well for the export) is not the step's cost. The process's whole peak
  // is printed beside it.
  bench::resetPeakResident();
  std::size_t baseline = bench::peakResident();
  const std::size_t heapBefore = bench::heapInUse();
  auto start = Clock::now();
  const CSVDocument document = CSVReader::read(text, "Sheet1");
  const double readSeconds = secondsSince(start);
  std::size_t peak = bench::peakResident();
  const double readAbove = double(peak - baseline) / megabyte;
  const std::size_t workbookHeap = bench::heapInUse() - heapBefore;
  // Any reader pays for the first touch of the memory its cells take; on a
  // virtual machine each page's fault is dear. Touched here alone, once.
  start = Clock::now();
  {
    const std::unique_ptr<char[]> pages(new char[workbookHeap]);
    for (std::size_t at = 0; at < workbookHeap; at += 4096) pages[at] = char(at);
    volatile char sink = pages[workbookHeap / 2];
    (void)sink;
  }
  const double touchSeconds = secondsSince(start);
  std::printf(
      "  read:   %.2f s (goal: under 2 s); peak %.0f MB above the file's bytes (goal: under 300 MB), "
      "%.0f MB for the whole process; the workbook holds %.0f MB of heap, whose first touch alone takes "
      "%.2f s\n",
      readSeconds, readAbove, double(peak) / megabyte, double(workbookHeap) / megabyte, touchSeconds);
  bench::printFigure("CSV read" + size, readSeconds, "s", "under 2 s", readSeconds < 2,
                     readSeconds / touchSeconds);
  bench::printFigure("CSV read" + size + ": peak resident above the file's bytes", readAbove, "MB",
                     "under 300 MB", readAbove < 300);
  bench::printFigure("CSV read" + size + ": peak resident of the process", double(peak) / megabyte, "MB");

  bench::resetPeakResident();
  baseline = bench::peakResident();
  start = Clock::now();
  {
    const CSVWriteResult result = CSVWriter::write(document.workbook.sheets->at(0), *document.workbook.styles,
                                                   document.workbook.dateSystem, document.format);
    CSVWriter::verify(result.data, result);
  }
  const double exportSeconds = secondsSince(start);
  peak = bench::peakResident();
  // The output and where its fields lie (an offset a field); fields kept as
  // one string each added about 400 MB more, a second copy of their texts
  // about 50 MB.
  const double exportAbove = double(peak - baseline) / megabyte;
  const double exportGoal = 5 * double(text.size()) / megabyte;
  std::printf(
      "  export: %.2f s; peak %.0f MB above the workbook (goal: under 5 x the file, %.0f MB), "
      "%.0f MB for the whole process\n",
      exportSeconds, exportAbove, exportGoal, double(peak) / megabyte);
  bench::printFigure("CSV export (write + verify)" + size, exportSeconds, "s");
  bench::printFigure("CSV export" + size + ": memory above the workbook", exportAbove, "MB",
                     "under 5 x the file", exportAbove < exportGoal);
  bench::printFigure("CSV export" + size + ": peak resident of the process", double(peak) / megabyte, "MB");
  return 0;
}
