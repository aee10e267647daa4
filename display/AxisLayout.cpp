/*
 * Builds the normalized run list and the prefix sums that size, offset and index read. build drops
 * empty runs and paints overlapping runs so that later ones win. It then drops runs equal to the
 * default size, merges touching runs of equal size and fills prefix_ with the running excess over
 * the default. offset adds that excess to line × default, and index binary-searches offset.
 */
#include "display/AxisLayout.h"

#include <algorithm>

namespace tavlo {

AxisLayout::AxisLayout(double defaultSize, const std::map<std::int64_t, double>& overrides)
    : defaultSize_(defaultSize) {
  std::vector<Run> runs;
  runs.reserve(overrides.size());
  for (const auto& [line, size] : overrides) runs.push_back({line, line, size});
  build(std::move(runs));
}

AxisLayout::AxisLayout(double defaultSize, std::vector<Run> runs) : defaultSize_(defaultSize) {
  build(std::move(runs));
}

void AxisLayout::build(std::vector<Run> runs) {
  // A run with first > last covers no line and is dropped.
  std::erase_if(runs, [](const Run& run) { return run.first > run.last; });
  // Most inputs are sorted and disjoint already; otherwise the runs are
  // painted in order onto a disjoint list, so a later run wins where two
  // overlap.
  std::vector<Run> painted = runs;
  std::stable_sort(painted.begin(), painted.end(),
                   [](const Run& a, const Run& b) { return a.first < b.first; });
  const bool disjoint = std::adjacent_find(painted.begin(), painted.end(), [](const Run& a, const Run& b) {
                          return b.first <= a.last;
                        }) == painted.end();
  if (!disjoint) {
    // Example: 0...9 of size 5, then 3...4 of size 8, leave 0...2 at 5, 3...4 at 8 and 5...9 at 5.
    std::map<std::int64_t, Run> canvas;  // by first line
    for (const Run& run : runs) {
      auto at = canvas.upper_bound(run.first);
      // A run that starts before this one and reaches into it is cut to end just before it, and
      // its part past this run is kept as a new run.
      if (at != canvas.begin()) {
        auto before = std::prev(at);
        if (before->second.last >= run.first) {
          const Run old = before->second;
          before->second.last = run.first - 1;
          if (before->second.first > before->second.last) canvas.erase(before);
          if (old.last > run.last) canvas[run.last + 1] = Run{run.last + 1, old.last, old.size};
        }
      }
      at = canvas.lower_bound(run.first);
      // Runs starting inside this one are removed; the tail of the last of them, where it reaches
      // past this run, is kept.
      while (at != canvas.end() && at->second.first <= run.last) {
        const Run old = at->second;
        at = canvas.erase(at);
        if (old.last > run.last) {
          canvas[run.last + 1] = Run{run.last + 1, old.last, old.size};
          break;
        }
      }
      canvas[run.first] = run;
    }
    painted.clear();
    for (const auto& [first, run] : canvas) painted.push_back(run);
  }
  runs_.clear();
  for (const Run& run : painted) {
    if (run.size == defaultSize_) continue;  // says nothing the default does not
    // Both the default skip above and this merge use exact double equality.
    if (!runs_.empty() && runs_.back().last + 1 == run.first && runs_.back().size == run.size) {
      runs_.back().last = run.last;
    } else {
      runs_.push_back(run);
    }
  }
  prefix_.assign(1, 0);
  prefix_.reserve(runs_.size() + 1);
  for (const Run& run : runs_) {
    // Example: default 20 and one run 2...4 of size 30 give prefix_ {0, 30}.
    prefix_.push_back(prefix_.back() +
                      (run.size - defaultSize_) * static_cast<double>(run.last - run.first + 1));
  }
}

std::size_t AxisLayout::runsStartingBy(std::int64_t line) const {
  return static_cast<std::size_t>(
      std::upper_bound(runs_.begin(), runs_.end(), line,
                       [](std::int64_t l, const Run& run) { return l < run.first; }) -
      runs_.begin());
}

double AxisLayout::size(std::int64_t line) const {
  const std::size_t k = runsStartingBy(line);
  if (k > 0 && line <= runs_[k - 1].last) return runs_[k - 1].size;
  return defaultSize_;
}

double AxisLayout::offset(std::int64_t line) const {
  const std::size_t k = runsStartingBy(line);
  // With the example above, offset(3) = 3 × 20 + 0 + 10 × 1 = 70 and offset(6) = 120 + 30 = 150,
  // the sums of sizes 20, 20, 30 and of 20, 20, 30, 30, 30, 20.
  double position = defaultSize_ * static_cast<double>(line);
  if (k == 0) return position;
  const Run& run = runs_[k - 1];
  if (line <= run.last) {
    // Inside a run: the runs before it in full, and the lines of this run above the line.
    return position + prefix_[k - 1] + (run.size - defaultSize_) * static_cast<double>(line - run.first);
  }
  return position + prefix_[k];
}

std::int64_t AxisLayout::index(double position, std::int64_t count) const {
  std::int64_t lo = 0, hi = count - 1;
  while (lo < hi) {
    // The midpoint rounds up, so lo = mid always makes progress; the search keeps the last line
    // whose offset is at most the position.
    const std::int64_t mid = lo + (hi - lo + 1) / 2;
    if (offset(mid) > position) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  // A count of 0 leaves hi at -1 and lo at 0, so 0 is returned.
  return std::max<std::int64_t>(lo, 0);
}

}  // namespace tavlo
