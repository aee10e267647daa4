// What a grid redraw and typing cost: nanoseconds per formatted value for the
// common number formats (through the shared format-code cache, as the grid
// calls it) and per typed text turned into a cell input.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "core/formats/CellInput.h"
#include "core/formats/FormatCodeCache.h"
#include "core/formats/ValueFormatter.h"
#include "core/model/DecimalMath.h"

namespace {

using namespace tavlo;
using bench::nanosPerItem;

// Date values are serials from 36000 to 47999 with a fraction whose digits are not zero-padded, so
// a fraction of 5 becomes ".5". Plain numbers have up to seven integer digits, and about a quarter
// are negative.
std::vector<CellValue> values(bool dates) {
  std::mt19937_64 rng(7);
  std::vector<CellValue> out;
  for (int i = 0; i < 4096; ++i) {
    std::string text;
    if (dates) {
      text = std::to_string(36000 + rng() % 12000) + "." + std::to_string(rng() % 100000);
    } else {
      text =
          (rng() % 4 == 0 ? "-" : "") + std::to_string(rng() % 10000000) + "." + std::to_string(rng() % 100);
    }
    // The parse result is dereferenced without a check, so every generated text must parse.
    out.push_back(CellValue::number(*DecimalMath::parse(text)));
  }
  return out;
}

}  // namespace

int main() {
  const auto numbers = values(false);
  const auto dates = values(true);
  // Each row pairs a label and a format code with its data set, and only the date-time code gets
  // the serials.
  struct Row {
    const char* label;
    const char* code;
    const std::vector<CellValue>* data;
  } rows[] = {
      {"General", "General", &numbers},
      {"#,##0.00", "#,##0.00", &numbers},
      {"0.00%", "0.00%", &numbers},
      {"yyyy/m/d h:mm", "yyyy/m/d h:mm", &dates},
      {"yuan preset (cny)", "\"\u00A5\"#,##0.00_);[Red](\"\u00A5\"#,##0.00)", &numbers},
  };
  std::printf("%-24s %10s\n", "format", "ns/value");
  for (const auto& row : rows) {
    // The summed text lengths keep the formatting from being dropped, and the sum is printed
    // modulo 10 only to use it.
    std::size_t sink = 0;
    const double ns = nanosPerItem(row.data->size(), [&] {
      for (const CellValue& v : *row.data) {
        // The code is passed as text on every call, so each call looks it up again.
        sink += ValueFormatter::format(v, row.code, DateSystem::from1900).text.size();
      }
    });
    std::printf("%-24s %10.1f   (%zu)\n", row.label, ns, sink % 10);
    tavlo::bench::printFigure(std::string("format a value as ") + row.label, ns, "ns");
  }

  {
    // The same format with the parsed code held by the caller: the cost of the cache lookup.
    const auto held = FormatCodeCache::shared().sections("#,##0.00");
    std::size_t sink = 0;
    const double ns = nanosPerItem(numbers.size(), [&] {
      for (const CellValue& v : numbers)
        sink += ValueFormatter::format(v, *held, DateSystem::from1900).text.size();
    });
    std::printf("%-24s %10.1f   (%zu)\n", "#,##0.00 (code held)", ns, sink % 10);
    tavlo::bench::printFigure("format a value as #,##0.00, code held", ns, "ns");
  }

  // The inputs mix numbers, grouped and currency numbers, dates, times, a percent, text, a
  // formula, leading zeros, a boolean and a 16-digit number.
  const std::vector<std::string> typed = {
      "1234.5", "2024-01-02 10:30", "1,234.50", "\u00A51,234",     "hello world", "50%", "=SUM(A1:A3)", "007",
      "TRUE",   "2024/1/2",         "-42",      "1234567890123456"};
  std::size_t sink = 0;
  const double ns = nanosPerItem(typed.size(), [&] {
    for (const auto& t : typed)
      sink += static_cast<std::size_t>(CellInput::parse(t, DateSystem::from1900).kind());
  });
  std::printf("%-24s %10.1f   (%zu)\n", "typed input parse", ns, sink % 10);
  tavlo::bench::printFigure("parse a typed input", ns, "ns");
  return 0;
}
