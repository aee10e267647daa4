#pragma once
// Timing helpers shared by the plain timed benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace tavlo::bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds per item for `body`, which handles `items` items a call: the
// call is repeated until a run takes long enough to time, and the best of
// five such runs is kept.
template <typename F>
double nanosPerItem(std::size_t items, F&& body) {
  std::size_t rounds = 1;
  for (;;) {
    auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) body();
    if (std::chrono::duration<double, std::nano>(Clock::now() - start).count() > 2e7) break;
    rounds *= 2;
  }
  double best = 1e300;
  for (int trial = 0; trial < 5; ++trial) {
    auto start = Clock::now();
    for (std::size_t r = 0; r < rounds; ++r) body();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    best = std::min(best, ns / static_cast<double>(rounds * items));
  }
  return best;
}

}  // namespace tavlo::bench
