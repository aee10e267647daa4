#include "core/model/CellAddress.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "platform/Text.h"

namespace tavlo {
namespace {

constexpr bool isASCIILetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isASCIIDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr int letterValue(char c) {
  return (c >= 'a' ? c - 'a' : c - 'A') + 1;
}

// A one-based row number as text to a zero-based row: ASCII digits only
// (leading zeros allowed), 1...maxRows. Values too large are rejected while
// reading, so no digit count can overflow.
std::optional<int> rowFromDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (!isASCIIDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > CellAddress::maxRows) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<int>(value - 1);
}

// Calls `piece` for each piece of `text` split at ":" (empty pieces kept) and
// returns the number of pieces; stops reading after `limit` pieces.
template <class F>
int splitAtColons(std::string_view text, int limit, F&& piece) {
  int count = 0;
  for (;;) {
    const std::size_t colon = text.find(':');
    if (++count <= limit) piece(text.substr(0, colon));
    if (colon == std::string_view::npos) return count;
    text.remove_prefix(colon + 1);
  }
}

std::string withoutDollars(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '$') result.push_back(c);
  }
  return result;
}

// Reads the first and last of one or two ":"-separated pieces with `read` and
// orders them; the shared frame of columnSpan and rowSpan.
template <class Read>
std::optional<LineSpan> readSpan(std::string_view text, Read&& read) {
  const std::string cleaned = withoutDollars(Text::trimmed(text));
  std::optional<int> first, last;
  bool bad = false;
  const int count = splitAtColons(cleaned, 2, [&](std::string_view piece) {
    const std::optional<int> value = read(piece);
    if (!value) bad = true;
    (first ? last : first) = value;
  });
  if (count > 2 || bad) return std::nullopt;
  if (!last) last = first;
  return LineSpan{std::min(*first, *last), std::max(*first, *last)};
}

// A row number with an optional sign: "+3" is row 3, "-3" and "0" are off the sheet.
std::optional<int> rowFromSignedNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), isASCIIDigit)) return std::nullopt;
  if (negative) {
    // Only "-0..." could be in range, and zero is not a row number either.
    return std::nullopt;
  }
  return rowFromDigits(text);
}

}  // namespace

std::optional<int> CellAddress::columnIndex(std::string_view letters) noexcept {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : letters) {
    if (!isASCIILetter(c)) return std::nullopt;
    value = value * 26 + letterValue(c);
  }
  if (value > maxColumns) return std::nullopt;
  return value - 1;
}

std::string CellAddress::columnName(int column) {
  if (column < 0) return {};
  char letters[8];  // 2^31 needs 7 letters
  char* start = std::end(letters);
  std::int64_t k = std::int64_t{column} + 1;
  while (k > 0) {
    --k;
    *--start = static_cast<char>('A' + k % 26);
    k /= 26;
  }
  return std::string(start, std::end(letters));
}

std::optional<CellAddress> CellAddress::fromA1(std::string_view text) noexcept {
  // Letters then digits, "$" ignored wherever it stands. Letters are read as
  // they come (at most three matter); digits are checked against the row limit
  // as they accumulate.
  int letterCount = 0, column = 0;
  std::int64_t rowNumber = 0;
  int digitCount = 0;
  for (char c : text) {
    if (c == '$') continue;
    if (digitCount == 0 && isASCIILetter(c)) {
      if (++letterCount > 3) return std::nullopt;
      column = column * 26 + letterValue(c);
    } else if (isASCIIDigit(c) && letterCount > 0) {
      ++digitCount;
      rowNumber = rowNumber * 10 + (c - '0');
      if (rowNumber > maxRows) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (letterCount == 0 || digitCount == 0 || column > maxColumns || rowNumber < 1) return std::nullopt;
  return CellAddress(static_cast<int>(rowNumber - 1), column - 1);
}

bool CellAddress::looksLikeReference(std::string_view text) noexcept {
  return fromA1(text).has_value();
}

std::string CellAddress::a1() const {
  std::string text = columnName(column);
  char digits[16];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), std::int64_t{row} + 1);
  text.append(digits, result.ptr);
  return text;
}

std::optional<CellRange> CellRange::fromA1(std::string_view text) noexcept {
  std::optional<CellAddress> corners[2];
  int index = 0;
  bool bad = false;
  const int count = splitAtColons(text, 2, [&](std::string_view piece) {
    corners[index] = CellAddress::fromA1(piece);
    if (!corners[index]) bad = true;
    ++index;
  });
  if (count > 2 || bad) return std::nullopt;
  return count == 1 ? CellRange(*corners[0]) : CellRange(*corners[0], *corners[1]);
}

std::optional<LineSpan> CellRange::columnSpan(std::string_view text) {
  return readSpan(text, [](std::string_view piece) { return CellAddress::columnIndex(piece); });
}

std::optional<LineSpan> CellRange::rowSpan(std::string_view text) {
  return readSpan(text, rowFromSignedNumber);
}

std::optional<CellRange> CellRange::parse(std::string_view text) {
  text = Text::trimmed(text);
  if (auto range = fromA1(text)) return range;
  if (auto span = columnSpan(text)) return columns(*span);
  if (auto span = rowSpan(text)) return rows(*span);
  return std::nullopt;
}

std::string CellRange::a1() const {
  if (start_ == end_) return start_.a1();
  return start_.a1() + ":" + end_.a1();
}

std::string CellRange::label() const {
  char digits[2][16];
  if (coversAllRows() && !coversAllColumns()) {
    return CellAddress::columnName(start_.column) + ":" + CellAddress::columnName(end_.column);
  }
  if (coversAllColumns() && !coversAllRows()) {
    const auto first =
        std::to_chars(std::begin(digits[0]), std::end(digits[0]), std::int64_t{start_.row} + 1);
    const auto last = std::to_chars(std::begin(digits[1]), std::end(digits[1]), std::int64_t{end_.row} + 1);
    return std::string(digits[0], first.ptr) + ":" + std::string(digits[1], last.ptr);
  }
  return a1();
}

std::optional<CellRange> CellRange::intersection(const CellRange& other) const noexcept {
  const CellAddress start(std::max(start_.row, other.start_.row),
                          std::max(start_.column, other.start_.column));
  const CellAddress end(std::min(end_.row, other.end_.row), std::min(end_.column, other.end_.column));
  if (start.row > end.row || start.column > end.column) return std::nullopt;
  return CellRange(start, end);
}

void PrintTo(const CellAddress& address, std::ostream* out) {
  *out << "CellAddress(" << address.row << ", " << address.column << ")";
}

void PrintTo(const CellRange& range, std::ostream* out) {
  *out << "CellRange(";
  PrintTo(range.start(), out);
  *out << ", ";
  PrintTo(range.end(), out);
  *out << ")";
}

void PrintTo(const LineSpan& span, std::ostream* out) {
  *out << span.lower << "..." << span.upper;
}

}  // namespace tavlo
