/*
 * Gives each cell of a shared formula its own text by shifting the anchor's text by the cell's
 * offset from it, and builds cell-owned formulas that keep the saved result, array range, status
 * and kept markup.
 */
#include "core/editing/FormulaText.h"

#include "core/editing/ReferenceShift.h"

namespace tavlo::FormulaText {

std::string at(const CellFormula& formula, CellAddress at) {
  if (!formula.anchor || *formula.anchor == at) return formula.source;
  // E.g. anchor B2, cell B5: moved 3 rows, 0 columns.
  return ReferenceShift::shift(formula.source, at.row - formula.anchor->row,
                               at.column - formula.anchor->column);
}

std::string_view view(const CellFormula& formula, CellAddress at, std::string& shifted) {
  if (!formula.anchor || *formula.anchor == at) return formula.source;
  // The view then points into `shifted`, valid only while that string lives unchanged.
  shifted = FormulaText::at(formula, at);
  return shifted;
}

CellFormula detached(const Cell& cell, CellAddress at) {
  return withText(cell, FormulaText::at(*cell.formula(), at));
}

CellFormula withText(const Cell& cell, std::string text) {
  const CellFormula& formula = *cell.formula();
  CellFormula own(std::move(text), cell.cachedValue(), formula.arrayRange, formula.status);
  // A rewritten formula is the same formula: what its file held beside it stays.
  own.kept = formula.kept;
  return own;
}

bool sameText(const CellFormula& a, const CellFormula& b, CellAddress at) {
  // Equal anchors, or none on either: the stored texts are compared unshifted.
  if (a.anchor == b.anchor) return a.source == b.source;
  return FormulaText::at(a, at) == FormulaText::at(b, at);
}

}  // namespace tavlo::FormulaText
