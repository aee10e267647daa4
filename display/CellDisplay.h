#pragma once
// What one cell shows: its formatted text, text colour and placement, and,
// when the text is wider than its column, a shorter form of a number or the
// neighbour columns the text spills over. No GUI code: the caller measures
// text, in whatever unit it likes (the view uses pixels).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Cell.h"
#include "core/model/DateSystem.h"
#include "display/RGBAColor.h"
#include "display/ResolvedStyle.h"
#include "platform/Decimal.h"

namespace tavlo {

enum class HorizontalPlacement : std::uint8_t { left, center, right };

struct DisplayContent {
  enum class Kind : std::uint8_t { empty, number, text, boolean, error };

  std::string text;
  Kind kind = Kind::empty;
  HorizontalPlacement placement = HorizontalPlacement::left;
  RGBAColor color = RGBAColor::black();
  std::optional<Decimal> number;  // the value when it is a number
  bool isGeneralNumber = false;   // a number shown with the General format

  friend bool operator==(const DisplayContent&, const DisplayContent&) = default;
};

// Closed range of columns.
struct ColumnSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
  friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

namespace CellDisplay {

using Measure = std::function<double(std::string_view text)>;

// The cell's value through its style's format code; the formula is not read.
DisplayContent content(const Cell& cell, const ResolvedStyle& style, DateSystem dateSystem);

// The text to draw in `width`: text as it is when it fits or is no number;
// a General number with fewer decimals or in scientific form; else a run of
// "#" filling the width.
std::string fitNumber(const DisplayContent& content, double width, const Measure& measure);

// n in scientific form with `decimals` decimals: "1.23457E+08", "-1.23E-04".
std::string scientific(const Decimal& n, int decimals);

// The columns, the cell's own included, that a text too wide for its column
// covers: at most `limit` empty neighbours on each side.
ColumnSpan overflowColumns(std::int64_t column, double textWidth, HorizontalPlacement placement,
                           const std::function<double(std::int64_t)>& columnWidth,
                           const std::function<bool(std::int64_t)>& isEmpty, std::int64_t columnCount,
                           std::int64_t limit);

}  // namespace CellDisplay
}  // namespace tavlo
