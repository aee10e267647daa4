/*
 * Describes a whole-line insertion or deletion and maps indices, spans and ranges through it. The
 * factories clamp their input so that start and count lie on the sheet's axis, and every map
 * returns none for what is deleted or pushed past the last line.
 */
#include "core/editing/LineShift.h"

#include <algorithm>
#include <ostream>

#include "platform/Hash.h"

namespace tavlo {

LineShift LineShift::insert(std::int64_t count, std::int64_t start, SheetAxis axis) {
  const std::int64_t lines = limit(axis);
  // A start at the limit is past every line, so map returns every sheet index unchanged.
  return LineShift(axis, Kind::insert, static_cast<int>(std::clamp<std::int64_t>(start, 0, lines)),
                   static_cast<int>(std::clamp<std::int64_t>(count, 1, lines)));
}

LineShift LineShift::remove(LineSpan lines, SheetAxis axis) {
  const int lineCount = limit(axis);
  const int lower = std::max(lines.lower, 0);
  const int upper = std::min(lines.upper, lineCount - 1);
  // A span that is empty or lies off the sheet, e.g. 5..3, gives a shift at the limit that moves
  // nothing.
  if (lower > upper) return LineShift(axis, Kind::remove, lineCount, 1);
  return LineShift(axis, Kind::remove, lower, upper - lower + 1);
}

std::optional<int> LineShift::map(int index) const {
  if (index < start_) return index;
  if (kind_ == Kind::insert) {
    // Widened so index plus count cannot overflow.
    const std::int64_t moved = std::int64_t{index} + count_;
    if (moved > top()) return std::nullopt;
    return static_cast<int>(moved);
  }
  if (index <= last()) return std::nullopt;
  return index - count_;
}

std::optional<LineSpan> LineShift::map(LineSpan span) const {
  if (kind_ == Kind::insert) {
    auto moved = [&](int line) { return line < start_ ? std::int64_t{line} : std::int64_t{line} + count_; };
    const std::int64_t lower = moved(span.lower);
    if (lower > top()) return std::nullopt;
    const std::int64_t upper = std::min<std::int64_t>(moved(span.upper), top());
    return LineSpan{static_cast<int>(lower), static_cast<int>(upper)};
  }
  // Ends inside the deleted lines snap to its edges: deleting 3..4 takes span 2..6 to 2..4, and
  // span 3..4 to lower 3, upper 2, which is none.
  const int lower = span.lower < start_ ? span.lower : span.lower > last() ? span.lower - count_ : start_;
  const int upper = span.upper < start_ ? span.upper : span.upper > last() ? span.upper - count_ : start_ - 1;
  if (upper < lower) return std::nullopt;
  return LineSpan{lower, upper};
}

std::optional<CellRange> LineShift::map(const CellRange& range) const {
  const auto mapped = map(span(axis_, range));
  if (!mapped) return std::nullopt;
  return replacing(axis_, *mapped, range);
}

void PrintTo(const LineShift& shift, std::ostream* out) {
  *out << (shift.kind() == LineShift::Kind::insert ? "insert " : "delete ")
       << (shift.axis() == SheetAxis::rows ? "rows " : "columns ") << shift.start() << "+" << shift.count();
}

}  // namespace tavlo

std::size_t std::hash<tavlo::LineShift>::operator()(const tavlo::LineShift& shift) const noexcept {
  std::size_t seed = 0;
  tavlo::hashCombine(seed, static_cast<int>(shift.axis()));
  tavlo::hashCombine(seed, static_cast<int>(shift.kind()));
  tavlo::hashCombine(seed, shift.start());
  tavlo::hashCombine(seed, shift.count());
  return seed;
}
