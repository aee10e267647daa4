#pragma once
// The machine-readable line a benchmark prints for each workload it measures,
// beside its own text: scripts/bench gathers these lines from every benchmark
// into one table.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/JSONValue.h"

namespace tavlo::bench {

// A count as workload names write it: 1,000,000.
inline std::string grouped(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return count < 0 ? "-" + out : out;
}

// Megabytes as goals quote them: "18.3 MB".
inline std::string megabytesText(double megabytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", megabytes);
  return text;
}

// Prints one workload's figure as one JSON object on one line of standard output:
// {"floor_ratio":…,"goal":…,"met":…,"unit":…,"value":…,"workload":…} (keys in byte order).
//   unit        "ms", "s", "MB", "ns", "B", "x" (a ratio), ...
//   goal        as the benchmark states it; empty when the workload has none
//   met         whether the figure meets the goal, where comparing numbers decides it
//   floorRatio  the time over the floor measured beside it: the least any
//               implementation pays for the same work, or the plain version of it
inline void printFigure(std::string_view workload, double value, std::string_view unit,
                        std::string_view goal = {}, std::optional<bool> met = {},
                        std::optional<double> floorRatio = {}) {
  auto number = [](double x) { return std::isfinite(x) ? JSONValue(x) : JSONValue(); };
  std::vector<JSONValue::Member> members = {{"workload", workload}, {"value", number(value)}, {"unit", unit}};
  if (!goal.empty()) members.emplace_back("goal", goal);
  if (met) members.emplace_back("met", *met);
  if (floorRatio) members.emplace_back("floor_ratio", number(*floorRatio));
  std::printf("%s\n", JSONValue::object(std::move(members)).encodedData().c_str());
  std::fflush(stdout);
}

}  // namespace tavlo::bench
