#pragma once
// An insertion or deletion of whole rows or columns, described once as a
// value: every part of a workbook that has to follow it (cells, formats,
// merges, frozen panes, array ranges, formula references, selections) asks the
// shift where an index, a span of lines or a cell range goes.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>

#include "core/model/CellAddress.h"
#include "core/model/SheetAxis.h"

namespace tavlo {

class LineShift {
 public:
  // `remove` stands for deletion ("delete" is taken by the language).
  enum class Kind : std::uint8_t { insert, remove };

  // `count` lines inserted before line `start`. The count is raised to 1 and
  // cut to the axis limit; the start is kept within 0...limit (at the limit
  // nothing on the sheet moves).
  static LineShift insert(std::int64_t count, std::int64_t start, SheetAxis axis);
  // The lines of the span deleted. The span is clamped to the sheet; one with
  // no line on the sheet gives a shift that moves nothing (start at the limit).
  static LineShift remove(LineSpan lines, SheetAxis axis);

  SheetAxis axis() const { return axis_; }
  Kind kind() const { return kind_; }
  // The first inserted or deleted line.
  int start() const { return start_; }
  // How many lines; 1 to the axis limit, so start + count fits an int.
  int count() const { return count_; }
  // start...start + count - 1.
  LineSpan lines() const { return {start_, start_ + count_ - 1}; }

  // Where a line goes: none when it is deleted or pushed off the sheet.
  std::optional<int> map(int index) const;
  // Where a span of lines goes: none when nothing of it is left on the sheet.
  // Under an insertion a span that starts before `start` and reaches it grows;
  // under a deletion a span that the deletion cuts shrinks.
  std::optional<LineSpan> map(LineSpan span) const;
  // The range with its span on the shift's axis mapped.
  std::optional<CellRange> map(const CellRange& range) const;

  friend bool operator==(const LineShift&, const LineShift&) = default;

 private:
  LineShift(SheetAxis axis, Kind kind, int start, int count)
      : axis_(axis), kind_(kind), start_(start), count_(count) {}

  int last() const { return start_ + count_ - 1; }
  int top() const { return limit(axis_) - 1; }

  SheetAxis axis_;
  Kind kind_;
  int start_;
  int count_;
};

// For test failure messages.
void PrintTo(const LineShift& shift, std::ostream* out);

}  // namespace tavlo

template <>
struct std::hash<tavlo::LineShift> {
  std::size_t operator()(const tavlo::LineShift& shift) const noexcept;
};
