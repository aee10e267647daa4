#include "platform/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tavlo::ParallelWork {

std::size_t threadCount(std::size_t pieces) {
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({pieces, cores, threadCap}));
}

void forEach(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  // Pieces after a failed one cannot change the outcome: they are skipped.
  std::atomic<std::size_t> firstFailed{count};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      if (i > firstFailed.load(std::memory_order_relaxed)) continue;
      try {
        body(i);
      } catch (...) {
        failures[i] = std::current_exception();
        std::size_t seen = firstFailed.load();
        while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  std::vector<std::jthread> helpers;
  const std::size_t threads = threadCount(count);
  helpers.reserve(threads - 1);
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and the caller do the rest.
  }
  work();
  helpers.clear();  // joins
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace tavlo::ParallelWork
