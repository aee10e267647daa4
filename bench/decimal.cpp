// Cost of the decimal number type against double for the operations a
// recalculation and a file load spend their time in. Prints nanoseconds per
// operation and the ratio to the same operation on doubles, for typical cell
// values (money with two places) and for values with all 38 digits.

#include "platform/Decimal.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "platform/NumberText.h"

namespace {

using tavlo::Decimal;
using tavlo::bench::nanosPerItem;

// Each data set holds this many values, and every index into it wraps modulo this count.
constexpr std::size_t kCount = 4096;

// Three parallel vectors: the same index holds the same value as text, as a Decimal parsed from it
// and as a double parsed from it.
struct Data {
  std::vector<std::string> texts;
  std::vector<Decimal> decimals;
  std::vector<double> doubles;
};

// The fixed seed gives every run the same values. A wide value is a nonzero digit followed by 37
// more, with a point placed before digit `point` (1 to 30), so it has 1 to 30 integer digits and 8
// to 37 places. A typical value is 0 to 999999 followed by two places from 10 to 99. About a
// quarter of the values of either kind are negative.
Data makeData(bool wide) {
  std::mt19937_64 rng(42);
  Data data;
  for (std::size_t i = 0; i < kCount; ++i) {
    std::string text = rng() % 4 == 0 ? "-" : "";
    if (wide) {
      std::size_t point = 1 + rng() % 30;
      text += static_cast<char>('1' + rng() % 9);
      for (std::size_t k = 1; k < 38; ++k) {
        if (k == point) text += '.';
        text += static_cast<char>('0' + rng() % 10);
      }
    } else {
      text += std::to_string(rng() % 1000000);
      text += '.';
      text += std::to_string(10 + rng() % 90);
    }
    data.texts.push_back(text);
    // Both parse results are dereferenced without a check, so every generated text must parse.
    data.decimals.push_back(*Decimal::fromString(text));
    data.doubles.push_back(*tavlo::NumberText::parseDouble(text));
  }
  return data;
}

// The same operation on doubles is the floor.
void reportOperation(const char* name, double decimalNs, double doubleNs, const char* values) {
  std::printf("  %-9s decimal %8.1f ns   double %6.1f ns   ratio %6.1fx\n", name, decimalNs, doubleNs,
              decimalNs / doubleNs);
  tavlo::bench::printFigure(std::string("Decimal ") + name + ", " + values, decimalNs, "ns", "", std::nullopt,
                            decimalNs / doubleNs);
}

void run(const char* title, const char* values, bool wide) {
  Data data = makeData(wide);
  std::printf("%s\n", title);
  auto report = [values](const char* name, double decimalNs, double doubleNs) {
    reportOperation(name, decimalNs, doubleNs, values);
  };
  // Item i is paired with item (i * 7 + 1) % kCount, so 0 pairs with 1 and 585 with 0. Since 6i is
  // even, the partner is never the item itself. No value is zero, so division never has a zero
  // divisor. The generic op runs unchanged on Decimals and on doubles.
  auto binary = [&](auto op) {
    double dec = nanosPerItem(kCount, [&] {
      for (std::size_t i = 0; i < kCount; ++i) {
        Decimal r = op(data.decimals[i], data.decimals[(i * 7 + 1) % kCount]);
        benchmark::DoNotOptimize(r);
      }
    });
    double dbl = nanosPerItem(kCount, [&] {
      for (std::size_t i = 0; i < kCount; ++i) {
        double r = op(data.doubles[i], data.doubles[(i * 7 + 1) % kCount]);
        benchmark::DoNotOptimize(r);
      }
    });
    return std::pair{dec, dbl};
  };
  auto [addDec, addDbl] = binary([](const auto& a, const auto& b) { return a + b; });
  report("add", addDec, addDbl);
  auto [mulDec, mulDbl] = binary([](const auto& a, const auto& b) { return a * b; });
  report("multiply", mulDec, mulDbl);
  auto [divDec, divDbl] = binary([](const auto& a, const auto& b) { return a / b; });
  report("divide", divDec, divDbl);
  // Both parsers read the same texts, so the ratio compares like with like.
  double parseDec = nanosPerItem(kCount, [&] {
    for (const auto& text : data.texts) benchmark::DoNotOptimize(Decimal::fromString(text));
  });
  double parseDbl = nanosPerItem(kCount, [&] {
    for (const auto& text : data.texts) benchmark::DoNotOptimize(tavlo::NumberText::parseDouble(text));
  });
  report("parse", parseDec, parseDbl);
  double printDec = nanosPerItem(kCount, [&] {
    for (const auto& value : data.decimals) benchmark::DoNotOptimize(value.toString());
  });
  // Decimals print with toString, and doubles with the shortest text that NumberText gives.
  double printDbl = nanosPerItem(kCount, [&] {
    for (double value : data.doubles) benchmark::DoNotOptimize(tavlo::NumberText::shortest(value));
  });
  report("print", printDec, printDbl);
}

}  // namespace

int main() {
  run("typical values (up to 6 integer digits, 2 places):", "typical values", false);
  run("38-digit values:", "38 digits", true);
}
