#pragma once
// Moving a formula's relative references the way copying it to another cell
// does (A1 copied one row down reads A2), and the canonical text of a
// reference that every rewrite of references writes.

#include <string>
#include <string_view>

#include "core/formula/FormulaToken.h"

namespace tavlo::ReferenceShift {

// The text moved by `rows` and `columns` (either may be negative): relative
// parts move, "$" parts stay, and a reference moved off the sheet becomes
// "#REF!" behind its sheet prefix. Every reference comes out in canonical
// form; all other bytes stay as written. Unreadable text comes back unchanged.
std::string shift(std::string_view text, int rows, int columns);

// The cell part of a reference without its sheet: column letters upper-case,
// "$" before absolute parts, one-based rows, "A1", "$A$1:B$2", "A:C", "3:5".
std::string cellText(const ReferenceToken& reference);

}  // namespace tavlo::ReferenceShift
