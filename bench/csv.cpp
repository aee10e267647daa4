// Reading and writing large delimited files: a mixed table of numbers, dates,
// percentages and texts (about 1 MB per 10,000 rows), read into a workbook,
// written back and verified. Reports throughput in MB/s.

#include <benchmark/benchmark.h>

#include <string>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/CSVWriter.h"

namespace {

using namespace tavlo;

std::string makeTable(int rows) {
  std::string text = "id,name,amount,date,share,note\r\n";
  for (int r = 0; r < rows; ++r) {
    const std::string n = std::to_string(r);
    text += n + ",Customer " + n + "," + n + ".25,2024-03-" + std::to_string(r % 28 + 1) + "," +
            std::to_string(r % 100) + "%,\"quoted, with comma\"\r\n";
  }
  return text;
}

void readCSV(benchmark::State& state) {
  const std::string text = makeTable(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CSVReader::read(text, "Sheet1"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(readCSV)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void writeAndVerifyCSV(benchmark::State& state) {
  const CSVDocument document = CSVReader::read(makeTable(static_cast<int>(state.range(0))), "Sheet1");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const CSVWriteResult result = CSVWriter::write(document.workbook.sheets->at(0), *document.workbook.styles,
                                                   document.workbook.dateSystem, document.format);
    CSVWriter::verify(result.data, result);
    bytes = result.data.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(writeAndVerifyCSV)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
