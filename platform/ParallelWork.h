#pragma once
// Work that splits into independent pieces (one per worksheet) run on a small
// pool of threads for the length of one call: one thread per core, capped,
// the caller's own thread among them. Results come back in piece order, and
// when pieces fail the first failure in piece order is the one rethrown, so
// the outcome never depends on which thread finished first.

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tavlo::ParallelWork {

// The most threads one call uses: enough for the sheets of ordinary
// workbooks, few enough not to crowd a shared machine.
inline constexpr std::size_t threadCap = 8;

// How many threads a call with `pieces` pieces uses (at least one).
std::size_t threadCount(std::size_t pieces);

// Runs body(i) for every i below `count`, pieces handed out in order to the
// threads as they become free. Returns when every piece has finished; then
// rethrows the exception of the lowest failed piece, if any.
void forEach(std::size_t count, const std::function<void(std::size_t)>& body);

// forEach collecting each piece's result at its index.
template <class T, class F>
std::vector<T> map(std::size_t count, F&& body) {
  std::vector<std::optional<T>> slots(count);
  forEach(count, [&](std::size_t i) { slots[i].emplace(body(i)); });
  std::vector<T> results;
  results.reserve(count);
  for (std::optional<T>& slot : slots) results.push_back(std::move(*slot));
  return results;
}

}  // namespace tavlo::ParallelWork
