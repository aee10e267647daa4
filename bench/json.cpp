// JSONValue writing and reading at tool-result sizes: a read_range answer of
// 2,000 cells and a write_cells request of 10,000 cells, as compact lines.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/JSONValue.h"

namespace {

using tavlo::JSONValue;

// Builds `rows` arrays of `columns` cells each, cycling three kinds by column: c % 3 == 0 gives an
// object with a number and a formula text, 1 gives a text with quotes that must be escaped, and 2
// gives an integer. The "range" label stays A1:J1000 whatever the size.
JSONValue cellRows(int rows, int columns) {
  JSONValue::Array table;
  for (int r = 0; r < rows; ++r) {
    JSONValue::Array row;
    for (int c = 0; c < columns; ++c) {
      if (c % 3 == 0) {
        row.push_back(JSONValue::object({{"v", r * 1.5 + c}, {"f", "=A1*2"}}));
      } else if (c % 3 == 1) {
        row.push_back("Text with \"quotes\" and a / slash " + std::to_string(r));
      } else {
        row.push_back(r * 1000 + c);
      }
    }
    table.push_back(JSONValue(std::move(row)));
  }
  return JSONValue::object({{"range", "A1:J1000"}, {"values", JSONValue(std::move(table))}});
}

void BM_Encode(benchmark::State& state) {
  // state.range(0) counts cells in ten columns, so Arg(2000) gives 200 rows and Arg(10000) gives
  // 1,000 rows.
  JSONValue value = cellRows(static_cast<int>(state.range(0)) / 10, 10);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = value.encodedData();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Encode)->Arg(2000)->Arg(10000);

void BM_Decode(benchmark::State& state) {
  // The text is encoded once, outside the loop, so only decoding is timed.
  std::string text = cellRows(static_cast<int>(state.range(0)) / 10, 10).encodedData();
  for (auto _ : state) benchmark::DoNotOptimize(JSONValue::decode(text));
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_Decode)->Arg(2000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
