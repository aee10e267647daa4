#pragma once
// One cell of a sheet (CellAddress) and a rectangle of cells (CellRange), with
// the sheet's size limits and the A1 notation that users, files and AI tools
// use: "B2", "A1:C10", whole columns "C:E" and whole rows "3:5".

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Hash.h"

namespace tavlo {

// A closed range of zero-based rows or columns: lower...upper, both included.
struct LineSpan {
  int lower = 0;
  int upper = 0;

  constexpr std::int64_t count() const noexcept { return std::int64_t{upper} - lower + 1; }
  constexpr bool contains(int line) const noexcept { return lower <= line && line <= upper; }
  friend constexpr bool operator==(const LineSpan&, const LineSpan&) = default;
};

// Zero-based row and column. Ordered row-major.
struct CellAddress {
  static constexpr int maxRows = 1'048'576;
  static constexpr int maxColumns = 16'384;

  int row = 0;
  int column = 0;

  constexpr CellAddress() noexcept = default;
  // Stores its arguments as given: positions off the sheet are the caller's affair.
  constexpr CellAddress(int row, int column) noexcept : row(row), column(column) {}

  // Reads "B2", "$B$2", "b2" (every "$" is ignored, letters in either case);
  // none unless the text is exactly letters then digits naming a cell on the sheet.
  static std::optional<CellAddress> fromA1(std::string_view text) noexcept;
  // True exactly when fromA1 reads the text.
  static bool looksLikeReference(std::string_view text) noexcept;

  // "A" -> 0 ... "XFD" -> 16383, either letter case; none for anything else.
  static std::optional<int> columnIndex(std::string_view letters) noexcept;
  // 0 -> "A", 26 -> "AA", no upper limit; a negative column gives "".
  static std::string columnName(int column);

  // "A1": column letters and the one-based row.
  std::string a1() const;
  std::string description() const { return a1(); }

  constexpr bool isOnSheet() const noexcept {
    return row >= 0 && row < maxRows && column >= 0 && column < maxColumns;
  }

  friend constexpr bool operator==(const CellAddress&, const CellAddress&) = default;
  friend constexpr auto operator<=>(const CellAddress&, const CellAddress&) = default;
};

// A rectangle of cells whose corners are always normalised: start is the
// top-left and end the bottom-right cell, both inside the range.
class CellRange {
 public:
  // The single cell A1.
  constexpr CellRange() noexcept = default;
  // The one-cell range at `cell`.
  constexpr explicit CellRange(CellAddress cell) noexcept : start_(cell), end_(cell) {}
  // The range spanned by two corners given in any order.
  constexpr CellRange(CellAddress a, CellAddress b) noexcept
      : start_(a.row < b.row ? a.row : b.row, a.column < b.column ? a.column : b.column),
        end_(a.row < b.row ? b.row : a.row, a.column < b.column ? b.column : a.column) {}

  // Reads "A1" or "A1:C10" (corners in any order, "$" ignored); not trimmed.
  static std::optional<CellRange> fromA1(std::string_view text) noexcept;
  // The most permissive reader, for ranges typed by users and AI tools:
  // trimmed, then "A1:C10", "C:E", "C", "3:5" or "3".
  static std::optional<CellRange> parse(std::string_view text);

  // Whole columns (all rows) and whole rows (all columns); not clamped.
  static constexpr CellRange columns(LineSpan span) noexcept {
    return CellRange({0, span.lower}, {CellAddress::maxRows - 1, span.upper});
  }
  static constexpr CellRange rows(LineSpan span) noexcept {
    return CellRange({span.lower, 0}, {span.upper, CellAddress::maxColumns - 1});
  }

  // "C:E", "$C", "E:C" -> columns; "3:5", "+3" -> rows (zero-based, ordered).
  static std::optional<LineSpan> columnSpan(std::string_view text);
  static std::optional<LineSpan> rowSpan(std::string_view text);

  constexpr CellAddress start() const noexcept { return start_; }
  constexpr CellAddress end() const noexcept { return end_; }

  // "A1:C10", or "A1" for a single cell.
  std::string a1() const;
  std::string description() const { return a1(); }
  // For showing to users and AI: "C:E" for whole columns, "3:5" for whole
  // rows, a1 otherwise (the whole sheet is A1:XFD1048576).
  std::string label() const;

  constexpr std::int64_t rowCount() const noexcept { return std::int64_t{end_.row} - start_.row + 1; }
  constexpr std::int64_t columnCount() const noexcept {
    return std::int64_t{end_.column} - start_.column + 1;
  }
  // Up to 2^34 on a full sheet, beyond 32 bits.
  constexpr std::int64_t cellCount() const noexcept { return rowCount() * columnCount(); }
  constexpr LineSpan rowSpan() const noexcept { return {start_.row, end_.row}; }
  constexpr LineSpan columnSpan() const noexcept { return {start_.column, end_.column}; }

  constexpr bool contains(CellAddress cell) const noexcept {
    return start_.row <= cell.row && cell.row <= end_.row && start_.column <= cell.column &&
           cell.column <= end_.column;
  }
  constexpr bool contains(const CellRange& other) const noexcept {
    return contains(other.start_) && contains(other.end_);
  }
  std::optional<CellRange> intersection(const CellRange& other) const noexcept;
  // The smallest range holding both.
  constexpr CellRange spanning(const CellRange& other) const noexcept {
    return CellRange(
        CellAddress(std::min(start_.row, other.start_.row), std::min(start_.column, other.start_.column)),
        CellAddress(std::max(end_.row, other.end_.row), std::max(end_.column, other.end_.column)));
  }

  constexpr bool coversAllRows() const noexcept {
    return start_.row == 0 && end_.row == CellAddress::maxRows - 1;
  }
  constexpr bool coversAllColumns() const noexcept {
    return start_.column == 0 && end_.column == CellAddress::maxColumns - 1;
  }

  friend constexpr bool operator==(const CellRange&, const CellRange&) = default;

 private:
  CellAddress start_;
  CellAddress end_;
};

// For test failure messages.
void PrintTo(const CellAddress& address, std::ostream* out);
void PrintTo(const CellRange& range, std::ostream* out);
void PrintTo(const LineSpan& span, std::ostream* out);

}  // namespace tavlo

template <>
struct std::hash<tavlo::CellAddress> {
  std::size_t operator()(const tavlo::CellAddress& a) const noexcept {
    return static_cast<std::size_t>(
        tavlo::hashMix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.row)) << 32) |
                       static_cast<std::uint32_t>(a.column)));
  }
};

template <>
struct std::hash<tavlo::CellRange> {
  std::size_t operator()(const tavlo::CellRange& r) const noexcept {
    std::size_t seed = 0;
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(r.start().row));
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(r.start().column));
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(r.end().row));
    tavlo::hashCombine(seed, static_cast<std::uint32_t>(r.end().column));
    return seed;
  }
};
