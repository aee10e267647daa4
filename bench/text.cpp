// Cost of the text operations that recalculation, lookups and file loading
// repeat per cell: cluster counting (LEN, LEFT), canonical equality (text
// values, hashed keys), case-insensitive comparison (sheet names, criteria),
// and reading A1 addresses.

#include "platform/Text.h"

#include <benchmark/benchmark.h>

#include <string>

#include "core/model/Cell.h"
#include "core/model/CellAddress.h"

namespace {

using namespace tavlo;

// Three sample texts chosen by a benchmark argument through sample(). Each benchmark registered
// with DenseRange(0, 2) runs once per sample.
const std::string ascii = "Quarterly revenue, north region 2024";
const std::string latin =
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e, Stra\xC3\x9F"
    "e 12";
const std::string cjk =
    "\xE5\x8C\x97\xE5\x8C\xBA\xE5\xAD\xA3\xE5\xBA\xA6\xE6\x94\xB6\xE5\x85\xA5\xE5\x90\x88\xE8\xAE\xA1";
// decomposed and precomposed are written with different bytes, so canonicallyEqualDecomposed times
// a comparison of unequal byte sequences, unlike canonicallyEqualSame.
const std::string decomposed = "Cafe\xCC\x81 cre\xCC\x80me";
const std::string precomposed = "Caf\xC3\xA9 cr\xC3\xA8me";

// Index 0 gives ascii, 1 gives latin, and any other value gives cjk. The DenseRange(0, 2)
// registrations pass only 0, 1 and 2.
const std::string& sample(int which) {
  return which == 0 ? ascii : which == 1 ? latin : cjk;
}

void graphemeCount(benchmark::State& state) {
  const std::string& text = sample(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps each result alive, so the call inside the timed loop is not dropped as
  // unused.
  for (auto _ : state) benchmark::DoNotOptimize(Text::graphemeCount(text));
}
BENCHMARK(graphemeCount)->ArgName("ascii/latin/cjk")->DenseRange(0, 2);

void canonicallyEqualSame(benchmark::State& state) {
  const std::string& a = sample(static_cast<int>(state.range(0)));
  std::string b = a;  // equal bytes, different storage
  for (auto _ : state) benchmark::DoNotOptimize(Text::canonicallyEqual(a, b));
}
BENCHMARK(canonicallyEqualSame)->ArgName("ascii/latin/cjk")->DenseRange(0, 2);

void canonicallyEqualDecomposed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Text::canonicallyEqual(decomposed, precomposed));
}
BENCHMARK(canonicallyEqualDecomposed);

void equalsCaseInsensitive(benchmark::State& state) {
  const std::string& a = sample(static_cast<int>(state.range(0)));
  // b is built once before the loop, so only the comparison is timed. For the ascii sample, b
  // differs from a in letter case.
  const std::string b = Text::uppercased(a);
  for (auto _ : state) benchmark::DoNotOptimize(Text::equalsCaseInsensitive(a, b));
}
BENCHMARK(equalsCaseInsensitive)->ArgName("ascii/latin/cjk")->DenseRange(0, 2);

void textValueEquality(benchmark::State& state) {
  const std::string& text = sample(static_cast<int>(state.range(0)));
  const CellValue a = CellValue::text(text), b = CellValue::text(text);  // separate storage
  // Compares two values built separately from the same text, once per iteration.
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(textValueEquality)->ArgName("ascii/latin/cjk")->DenseRange(0, 2);

void textValueHash(benchmark::State& state) {
  // The value is built once before the loop, so only hash() is timed.
  const CellValue value = CellValue::text(sample(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(value.hash());
}
BENCHMARK(textValueHash)->ArgName("ascii/latin/cjk")->DenseRange(0, 2);

void addressFromA1(benchmark::State& state) {
  // Absolute markers on both parts, a three-letter column and a seven-digit row make this the
  // longest input of this form that fromA1 reads here.
  for (auto _ : state) benchmark::DoNotOptimize(CellAddress::fromA1("$XFD$1048576"));
}
BENCHMARK(addressFromA1);

void rangeParse(benchmark::State& state) {
  // The text has a space on each side and names columns without rows.
  for (auto _ : state) benchmark::DoNotOptimize(CellRange::parse(" C:E "));
}
BENCHMARK(rangeParse);

}  // namespace

// BENCHMARK_MAIN supplies main(), which runs every registered benchmark.
BENCHMARK_MAIN();
