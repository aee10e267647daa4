#pragma once
// One axis of the grid in pixels: a default line size and the runs of lines
// that have their own size. Positions come from prefix sums over the runs, so
// a sheet whose rows 1:1048576 are all hidden costs one run, not a million.

#include <cstdint>
#include <map>
#include <vector>

namespace tavlo {

class AxisLayout {
 public:
  // Lines first...last (inclusive) all of one size.
  struct Run {
    std::int64_t first = 0;
    std::int64_t last = 0;
    double size = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };

  AxisLayout() = default;
  // Overrides from a line index to its size, in any order.
  AxisLayout(double defaultSize, const std::map<std::int64_t, double>& overrides);
  // Runs in any order; where runs overlap, the later one wins.
  AxisLayout(double defaultSize, std::vector<Run> runs);

  double defaultSize() const { return defaultSize_; }
  // Disjoint, ascending, adjacent runs of equal size merged.
  const std::vector<Run>& runs() const { return runs_; }

  double size(std::int64_t line) const;
  // Where the line starts; offset(count) is the length of count lines.
  double offset(std::int64_t line) const;
  // The line under a position among lines 0...count-1: the last one that
  // starts at or before it; 0 before line 0 or when count <= 1.
  std::int64_t index(double position, std::int64_t count) const;

  friend bool operator==(const AxisLayout&, const AxisLayout&) = default;

 private:
  void build(std::vector<Run> runs);
  // The number of runs that start at or before the line.
  std::size_t runsStartingBy(std::int64_t line) const;

  double defaultSize_ = 0;
  std::vector<Run> runs_;
  // prefix_[k]: the sum over runs 0..k-1 of (size - default) × length.
  std::vector<double> prefix_{0};
};

}  // namespace tavlo
