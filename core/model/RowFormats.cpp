#include "core/model/RowFormats.h"

#include "core/model/ValueHash.h"

namespace tavlo {

const RowFormat* RowFormats::find(int row) const {
  const auto& runs = *runs_;
  auto it =
      std::upper_bound(runs.begin(), runs.end(), row, [](int r, const RowRun& run) { return r < run.first; });
  if (it == runs.begin()) return nullptr;
  --it;
  return row <= it->last ? &it->format : nullptr;
}

void RowFormats::assign(LineSpan rows, std::optional<RowFormat> format) {
  const RowFormat result = format.value_or(RowFormat{});
  replace(rows, [&](const RowFormat&) { return result; });
}

std::int64_t RowFormats::rowCount() const {
  std::int64_t count = 0;
  for (const RowRun& run : *runs_) count += std::int64_t{run.last} - run.first + 1;
  return count;
}

std::vector<int> RowFormats::hiddenRows(LineSpan rows) const {
  std::vector<int> result;
  for (const RowRun& run : *runs_) {
    if (!run.format.hidden) continue;
    for (std::int64_t row = std::max(run.first, rows.lower); row <= std::min(run.last, rows.upper); ++row) {
      result.push_back(static_cast<int>(row));
    }
  }
  return result;
}

RowFormats RowFormats::fromRuns(const std::vector<RowRun>& runs) {
  RowFormats result;
  for (const RowRun& run : runs) {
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
  for (const auto& run : formats.runs()) {
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(run.first));
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(run.last));
    tavlo::hashCombine(seed, std::hash<tavlo::RowFormat>{}(run.format));
  }
  return seed;
}
