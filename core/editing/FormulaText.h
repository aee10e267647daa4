#pragma once
// The text of a cell's formula where it stands. The cells of a filled-down
// group share one formula written at its anchor (CellFormula::anchor); each
// cell's text is made from it when asked, moved as copying moves it.

#include <string>
#include <string_view>

#include "core/model/Cell.h"

namespace tavlo::FormulaText {

// The formula's text, without "=", for the cell at `at`.
std::string at(const CellFormula& formula, CellAddress at);
// The same without a copy where the stored text is the cell's own (a formula
// of one cell, or a group's anchor); a shifted text is kept in `shifted`.
std::string_view view(const CellFormula& formula, CellAddress at, std::string& shifted);

// The cell's formula as one of its own for the cell at `at`: the same text,
// result saved with it, array range and status, with no anchor, so the cell
// can move or be rewritten alone.
CellFormula detached(const Cell& cell, CellAddress at);
// The same with another text.
CellFormula withText(const Cell& cell, std::string text);

// Whether the formulas of two cells at the same address read the same text
// (whatever group either belongs to).
bool sameText(const CellFormula& a, const CellFormula& b, CellAddress at);

}  // namespace tavlo::FormulaText
