/*
 * The storage side of RowFormats. Each run sits in a SparseGrid at grid row 0, keyed by its first
 * row, and holds a Tail with its last row and format. Lookups take the run starting at or before a
 * row. Edits go through replace, which reads runsNear, builds a new window and hands both lists to
 * store.
 */
#include "core/model/RowFormats.h"

#include "core/model/ValueHash.h"

namespace tavlo {

const RowFormat* RowFormats::find(int row) const {
  const auto run = runs_.lastAtOrBefore(0, row);
  // Runs are disjoint, so only this run can cover the row, and only if its last row reaches that
  // far.
  return run && row <= run->value->last ? &run->value->format : nullptr;
}

std::vector<RowRun> RowFormats::runs() const {
  std::vector<RowRun> result;
  forEachRun([&](const RowRun& run) { result.push_back(run); });
  return result;
}

std::vector<RowRun> RowFormats::runsNear(std::int64_t lo, std::int64_t hi) const {
  std::vector<RowRun> result;
  // Looking from lo - 1 catches a run that ends just before the span, so replace can join it with
  // an equal format.
  if (const auto before = runs_.lastAtOrBefore(0, lo - 1); before && before->value->last >= lo - 1)
    result.push_back({static_cast<int>(before->column), before->value->last, before->value->format});
  runs_.forEachIn(0, 0, lo, hi + 1, [&](std::int64_t, std::int64_t first, const Tail& tail) {
    result.push_back({static_cast<int>(first), tail.last, tail.format});
  });
  return result;
}

void RowFormats::store(const std::vector<RowRun>& old, const std::vector<RowRun>& window) {
  // Both lists ascend, so a run whose first row the window keeps is overwritten
  // in place rather than removed and added again.
  auto kept = window.begin();
  for (const RowRun& run : old) {
    while (kept != window.end() && kept->first < run.first) ++kept;
    // An old run is erased only when no window run starts on its first row; the set below
    // overwrites the others in place.
    if (kept == window.end() || kept->first != run.first) runs_.erase(0, run.first);
  }
  for (const RowRun& run : window) runs_.set(0, run.first, Tail{run.last, run.format});
}

void RowFormats::assign(LineSpan rows, std::optional<RowFormat> format) {
  // None becomes the blank format, which replace drops, so the rows lose their format.
  const RowFormat result = format.value_or(RowFormat{});
  replace(rows, [&](const RowFormat&) { return result; });
}

std::int64_t RowFormats::rowCount() const {
  std::int64_t count = 0;
  forEachRun([&](const RowRun& run) { count += std::int64_t{run.last} - run.first + 1; });
  return count;
}

std::vector<int> RowFormats::hiddenRows(LineSpan rows) const {
  std::vector<int> result;
  forEachRun([&](const RowRun& run) {
    if (!run.format.hidden) return;
    for (std::int64_t row = std::max(run.first, rows.lower); row <= std::min(run.last, rows.upper); ++row) {
      result.push_back(static_cast<int>(row));
    }
  });
  return result;
}

RowFormats RowFormats::fromRuns(const std::vector<RowRun>& runs) {
  RowFormats result;
  for (const RowRun& run : runs) {
    // Runs whose first row is after their last are skipped; each assign overwrites what earlier
    // runs put on those rows.
    if (run.first <= run.last) result.assign({run.first, run.last}, run.format);
  }
  return result;
}

}  // namespace tavlo

std::size_t std::hash<tavlo::RowFormat>::operator()(const tavlo::RowFormat& format) const {
  std::size_t seed = 0;
  tavlo::ValueHash::addDouble(seed, format.height);
  tavlo::ValueHash::add(seed, format.hidden);
  tavlo::ValueHash::add(seed, format.styleIndex);
  return seed;
}

std::size_t std::hash<tavlo::RowFormats>::operator()(const tavlo::RowFormats& formats) const {
  std::size_t seed = 0;
  formats.forEachRun([&](const tavlo::RowRun& run) {
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(run.first));
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(run.last));
    // The format hash leaves out grouping and kept markup, so formats that differ only there share
    // a hash, while equality still tells them apart.
    tavlo::hashCombine(seed, std::hash<tavlo::RowFormat>{}(run.format));
  });
  return seed;
}
