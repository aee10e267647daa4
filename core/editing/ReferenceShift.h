#pragma once
// Moving a formula's relative references the way copying it to another cell
// does (A1 copied one row down reads A2), and the canonical text of a
// reference that every rewrite of references writes.

#include <string>
#include <string_view>

#include "core/formula/FormulaToken.h"
#include "core/model/CellAddress.h"

namespace tavlo::ReferenceShift {

// The text moved by `rows` and `columns` (either may be negative): relative
// parts move, "$" parts stay, and a reference moved off the sheet becomes
// "#REF!" behind its sheet prefix. Every reference comes out in canonical
// form; all other bytes stay as written. Unreadable text comes back unchanged.
std::string shift(std::string_view text, int rows, int columns);

// The moves that keep every relative reference of a formula on the sheet, so
// that shifting by them writes no "#REF!": found once for a text, asked for
// each cell of a filled-down group.
class ShiftRoom {
 public:
  // Any move; `include` narrows it.
  ShiftRoom() = default;
  // The room of a text's references; unreadable text, which shifting leaves
  // as it is, allows any move.
  static ShiftRoom of(std::string_view text);

  void include(const ReferenceToken& reference);
  bool allows(int rows, int columns) const;

 private:
  void include(const ReferencePoint& point);

  // The smallest and largest relative row and column written.
  int minRow_ = CellAddress::maxRows, maxRow_ = -1;
  int minColumn_ = CellAddress::maxColumns, maxColumn_ = -1;
};

// The cell part of a reference without its sheet: column letters upper-case,
// "$" before absolute parts, one-based rows, "A1", "$A$1:B$2", "A:C", "3:5".
std::string cellText(const ReferenceToken& reference);

}  // namespace tavlo::ReferenceShift
