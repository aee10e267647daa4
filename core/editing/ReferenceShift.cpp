/*
 * Rewrites a formula's references as copying it to another cell moves them, and writes references
 * as canonical text. ShiftRoom keeps the extent of the relative parts of a text's references, so
 * an offset can be tested for each cell without rewriting. Both apply the same bound: every moved
 * part must stay within 0 to maxRows - 1 and 0 to maxColumns - 1.
 */
#include "core/editing/ReferenceShift.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "core/editing/TokenSplice.h"
#include "core/model/CellAddress.h"

namespace tavlo::ReferenceShift {

namespace {

void appendPoint(std::string& out, const ReferencePoint& point) {
  // A whole-row or whole-column point has only one part, so only that part is written.
  if (point.column) {
    if (point.columnAbsolute) out += '$';
    out += CellAddress::columnName(*point.column);
  }
  if (point.row) {
    if (point.rowAbsolute) out += '$';
    char digits[16];
    // Rows are stored zero-based and written one-based.
    const auto end = std::to_chars(std::begin(digits), std::end(digits), std::int64_t{*point.row} + 1).ptr;
    out.append(digits, end);
  }
}

// Moves the relative parts of a point; false when a moved part leaves the sheet.
bool move(ReferencePoint& point, int rows, int columns) {
  // Absent and absolute parts stay. A failed move may leave the point half moved, but the caller
  // then writes "#REF!" instead.
  if (point.row && !point.rowAbsolute) {
    const std::int64_t row = std::int64_t{*point.row} + rows;
    if (row < 0 || row >= CellAddress::maxRows) return false;
    point.row = static_cast<int>(row);
  }
  if (point.column && !point.columnAbsolute) {
    const std::int64_t column = std::int64_t{*point.column} + columns;
    if (column < 0 || column >= CellAddress::maxColumns) return false;
    point.column = static_cast<int>(column);
  }
  return true;
}

}  // namespace

std::string cellText(const ReferenceToken& reference) {
  std::string out;
  appendPoint(out, reference.start);
  if (reference.end) {
    out += ':';
    appendPoint(out, *reference.end);
  }
  return out;
}

ShiftRoom ShiftRoom::of(std::string_view text) {
  ShiftRoom room;
  if (auto tokens = FormulaToken::tokenize(text)) {
    for (const FormulaToken& token : *tokens) {
      if (token.kind == FormulaToken::Kind::reference) room.include(token.reference());
    }
  }
  return room;
}

void ShiftRoom::include(const ReferencePoint& point) {
  if (point.row && !point.rowAbsolute) {
    minRow_ = std::min(minRow_, *point.row);
    maxRow_ = std::max(maxRow_, *point.row);
  }
  if (point.column && !point.columnAbsolute) {
    minColumn_ = std::min(minColumn_, *point.column);
    maxColumn_ = std::max(maxColumn_, *point.column);
  }
}

void ShiftRoom::include(const ReferenceToken& reference) {
  include(reference.start);
  if (reference.end) include(*reference.end);
}

bool ShiftRoom::allows(int rows, int columns) const {
  // The same test as `move`: every moved part within the sheet.
  const auto inside = [](int lowest, int highest, int by, std::int64_t limit) {
    // highest < lowest is the default room, with nothing recorded. E.g. relative rows 2..10 moved
    // by -3 give -1, so the move is refused.
    return highest < lowest || (std::int64_t{lowest} + by >= 0 && std::int64_t{highest} + by < limit);
  };
  return inside(minRow_, maxRow_, rows, CellAddress::maxRows) &&
         inside(minColumn_, maxColumn_, columns, CellAddress::maxColumns);
}

std::string shift(std::string_view text, int rows, int columns) {
  // A zero move returns the text as written, without putting references in canonical form.
  if (rows == 0 && columns == 0) return std::string(text);
  auto tokens = FormulaToken::tokenize(text);
  if (!tokens) return std::string(text);
  TokenSplice splice(text);
  for (const FormulaToken& token : *tokens) {
    if (token.kind != FormulaToken::Kind::reference) continue;
    ReferenceToken moved = token.reference();
    // The end is moved only when the start stayed on the sheet.
    const bool onSheet = move(moved.start, rows, columns) && (!moved.end || move(*moved.end, rows, columns));
    // The sheet prefix is kept before either the moved reference or "#REF!".
    std::string replacement(sheetPrefix(text, token));
    replacement += onSheet ? cellText(moved) : "#REF!";
    splice.replace(token.range, replacement);
  }
  return std::move(splice).finish();
}

}  // namespace tavlo::ReferenceShift
