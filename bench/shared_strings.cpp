// Shared-strings parts: reading the items of one streamed from its zip entry,
// as the workbook reader does, in three shapes: plain texts (400,000 items as
// spreadsheet programs write them), rich text (4,000 items of 32 runs with
// their whole fonts) and empty items (2,000,000 "<si/>"). Prints nanoseconds
// an item and megabytes of markup a second, the best of five readings.
//
//   bench_shared_strings [plain|rich|empty] [--once]
//     a shape picks that case alone; --once reads each part once, untimed
//     beside it, so an instruction count (callgrind) of a run is repeatable.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/XMLScanner.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"0\">";

std::string plainItems(int items) {
  std::string sst = head;
  for (int i = 0; i < items; ++i) {
    if (i % 10 == 0) {
      sst += "<si><t xml:space=\"preserve\"> note " + std::to_string(i) + " </t></si>";
    } else {
      sst += "<si><t>name " + std::to_string(i) + "</t></si>";
    }
  }
  return sst + "</sst>";
}

std::string richItems(int items) {
  constexpr int runs = 32;
  std::string sst = head;
  for (int i = 0; i < items; ++i) {
    sst += "<si>" + tavlo::bench::richTextRuns(i, runs);
    sst += "</si>";
  }
  return sst + "</sst>";
}

std::string emptyItems(int items) {
  std::string sst = head;
  for (int i = 0; i < items; ++i) sst += "<si/>";
  return sst + "</sst>";
}

void run(const char* shape, const std::string& xml, bool once) {
  tavlo::ZipWriter writer;
  writer.addFile("xl/sharedStrings.xml",
                 std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()),
                 tavlo::ZipWriter::Packing::deflate, tavlo::DOSDateTime::earliest());
  const tavlo::ZipArchive archive(writer.finished());
  std::size_t items = 0;
  const auto read = [&] {
    tavlo::SharedStringsPart reader;
    tavlo::XMLScanner::scan(archive, archive.entries()[0], "xl/sharedStrings.xml", reader);
    items = reader.strings.size();
  };
  if (once) {
    read();
    std::printf("%s shared strings: read %zu items once\n", shape, items);
    return;
  }
  double best = 1e300;
  for (int trial = 0; trial < 5; ++trial) {
    const auto start = Clock::now();
    read();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double megabytes = double(xml.size()) / 1e6;
  std::printf("%s shared strings: %zu items, %.1f MB of markup in %.1f ms (%.0f ns an item, %.0f MB/s)\n",
              shape, items, megabytes, best * 1e3, best * 1e9 / double(items), megabytes / best);
  const std::string workload = std::string("read ") + shape + " shared strings";
  tavlo::bench::printFigure(workload + ": an item", best * 1e9 / double(items), "ns");
  tavlo::bench::printFigure(workload + ": markup a second", megabytes / best, "MB/s");
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--once") {
      once = true;
    } else {
      only = argument;
    }
  }
  if (only.empty() || only == "plain") run("plain", plainItems(400'000), once);
  if (only.empty() || only == "rich") run("rich", richItems(4'000), once);
  if (only.empty() || only == "empty") run("empty", emptyItems(2'000'000), once);
  return 0;
}
