/*
 * Turns a cell into what is drawn. content formats the value through ValueFormatter and picks the
 * text colour and placement. fitNumber shortens a General number that is too wide by trying fewer
 * decimals, then scientific form, then a run of "#". overflowColumns finds how far a text that is
 * too wide spills into empty neighbours. All measuring goes through functions the caller passes
 * in, so widths are in the caller's units.
 */
#include "display/CellDisplay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/formats/ValueFormatter.h"
#include "core/model/DecimalMath.h"
#include "core/model/StyleTable.h"
#include "display/ColorResolver.h"

namespace tavlo::CellDisplay {
namespace {

HorizontalPlacement placementFor(HorizontalAlignment alignment, DisplayContent::Kind kind) {
  // An explicit alignment decides alone; general falls through to a placement by value kind:
  // numbers right, booleans and errors centred, other kinds left.
  switch (alignment) {
    case HorizontalAlignment::left:
    case HorizontalAlignment::fill:
    case HorizontalAlignment::justify:
    case HorizontalAlignment::distributed:
      return HorizontalPlacement::left;
    case HorizontalAlignment::center:
    case HorizontalAlignment::centerContinuous:
      return HorizontalPlacement::center;
    case HorizontalAlignment::right:
      return HorizontalPlacement::right;
    case HorizontalAlignment::general:
      break;
  }
  switch (kind) {
    case DisplayContent::Kind::number:
      return HorizontalPlacement::right;
    case DisplayContent::Kind::boolean:
    case DisplayContent::Kind::error:
      return HorizontalPlacement::center;
    default:
      return HorizontalPlacement::left;
  }
}

DisplayContent::Kind kindOf(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::empty:
      return DisplayContent::Kind::empty;
    case CellValue::Kind::number:
      return DisplayContent::Kind::number;
    case CellValue::Kind::text:
      return DisplayContent::Kind::text;
    case CellValue::Kind::boolean:
      return DisplayContent::Kind::boolean;
    case CellValue::Kind::error:
      return DisplayContent::Kind::error;
  }
  // Reached only for a kind outside the listed enumerators.
  return DisplayContent::Kind::empty;
}

// The longest "#" run drawn; a garbage width must not allocate without bound.
constexpr double maxHashes = 32767;

std::string hashRun(double width, const Measure& measure) {
  // The width of "#" is floored at 0.1, so a zero or negative measure cannot divide by zero; width
  // 10 with a hash 3 wide gives 3 hashes.
  const double h = std::max(measure("#"), 0.1);
  double count = std::floor(width / h);
  if (!(count >= 1)) count = 1;  // NaN included
  return std::string(static_cast<std::size_t>(std::min(count, maxHashes)), '#');
}

}  // namespace

DisplayContent content(const Cell& cell, const ResolvedStyle& style, DateSystem dateSystem) {
  FormattedValue formatted = ValueFormatter::format(cell.value, style.formatCode, dateSystem);
  DisplayContent result;
  result.text = std::move(formatted.text);
  result.color = style.font.color;
  if (formatted.color) {
    // A format colour that does not resolve keeps the font colour.
    if (auto color = ColorResolver::formatColor(*formatted.color)) result.color = *color;
  }
  result.kind = kindOf(cell.value);
  result.placement = placementFor(style.horizontal, result.kind);
  if (const Decimal* number = cell.value.asNumber()) {
    result.number = *number;
    // Only numbers record the value and whether the format code is General; fitNumber needs both.
    result.isGeneralNumber = StyleTable::isGeneralCode(style.formatCode);
  }
  return result;
}

std::string scientific(const Decimal& n, int decimals) {
  int e = DecimalMath::exponent10(n.magnitude());
  Decimal mantissa = DecimalMath::round(n.scaled(-e), decimals, RoundingMode::plain);
  // Rounding can carry the mantissa up to 10, as 9.99996 at four decimals rounds to 10.0000, so it
  // is scaled down one place and the exponent raised.
  if (mantissa.magnitude() >= Decimal(10)) {
    mantissa = mantissa.scaled(-1);
    e += 1;
  }
  std::string text = DecimalMath::plainString(mantissa);
  text += e >= 0 ? "E+" : "E-";
  const int magnitude = std::abs(e);
  // The exponent has at least two digits: 4 gives 04, while 12 stays 12.
  if (magnitude < 10) text += '0';
  char digits[12];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
  return text;
}

std::string fitNumber(const DisplayContent& content, double width, const Measure& measure) {
  // Texts, and numbers that fit, return unchanged.
  if (content.kind != DisplayContent::Kind::number || measure(content.text) <= width) return content.text;
  // Zero and NaN skip both shortening loops and get the hash run.
  if (content.isGeneralNumber && content.number && !content.number->isZero() && !content.number->isNaN()) {
    const Decimal& n = *content.number;
    const Decimal m = n.magnitude();
    const bool belowOne = m < Decimal(1);
    const int exponent = DecimalMath::exponent10(m);
    const int integerDigits = belowOne ? 1 : exponent + 1;
    const int leadingZeros = -exponent;
    // Decimals start at 15 less the integer digits, so a number with 5 integer digits (exponent 4)
    // is first tried with 10 decimals, then one fewer each step.
    for (int d = std::max(15 - integerDigits, 0); d >= 0; --d) {
      // Never round a small number away to 0 or to its first digit alone.
      if (belowOne && d < leadingZeros + 1) break;
      std::string candidate = DecimalMath::plainString(DecimalMath::round(n, d, RoundingMode::plain));
      if (measure(candidate) <= width) return candidate;
    }
    // Then scientific form, from 5 decimals down to 0; the first that fits wins.
    for (int k = 5; k >= 0; --k) {
      std::string candidate = scientific(n, k);
      if (measure(candidate) <= width) return candidate;
    }
  }
  return hashRun(width, measure);
}

ColumnSpan overflowColumns(std::int64_t column, double textWidth, HorizontalPlacement placement,
                           const std::function<double(std::int64_t)>& columnWidth,
                           const std::function<bool(std::int64_t)>& isEmpty, std::int64_t columnCount,
                           std::int64_t limit) {
  ColumnSpan span{column, column};
  const double own = columnWidth(column);
  // A text that fits its own column spans only that column.
  if (textWidth <= own) return span;
  const double excess = textWidth - own;

  // Takes empty neighbours one by one in a direction until `needed` is covered.
  auto spill = [&](int step, double needed) {
    double sum = 0;
    std::int64_t reached = column;
    // Stops at the sheet's edge, at a non-empty column, after limit columns, or once the widths
    // taken cover needed.
    for (std::int64_t taken = 0, c = column + step; taken < limit; ++taken, c += step) {
      if (c < 0 || c >= columnCount || !isEmpty(c)) break;
      reached = c;
      sum += columnWidth(c);
      if (sum >= needed) break;
    }
    return reached;
  };

  switch (placement) {
    case HorizontalPlacement::left:
      // Example: own width 50 and text 120 leave an excess of 70; with neighbours 50 wide it takes
      // two to the right (50, then 100), so last is column + 2.
      span.last = spill(+1, excess);
      break;
    case HorizontalPlacement::right:
      span.first = spill(-1, excess);
      break;
    case HorizontalPlacement::center:
      // Centred text needs half the excess on each side: an excess of 70 asks 35 of each side, so
      // one 50-wide neighbour on each side.
      span.first = spill(-1, excess / 2);
      span.last = spill(+1, excess / 2);
      break;
  }
  return span;
}

}  // namespace tavlo::CellDisplay
