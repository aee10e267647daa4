/*
 * Computes a formula's value on a sheet without storing it: one leading "=" is dropped, the text
 * is parsed, unreadable or unsupported formulas return a reason, and the rest is evaluated in a
 * fresh recalculation state placed at the sheet's last cell.
 */
#include "core/formula/FormulaEvaluation.h"

namespace tavlo::FormulaEvaluation {

Outcome evaluate(std::string_view formula, const Workbook& workbook, int sheet,
                 const RecalcOptions& options) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  auto tree = FormulaTree::parse(formula);
  if (!tree) return Outcome::unsupported(RecalcPlan::unreadableReason(tree.error()));
  if (auto reason = RecalcPlan::unsupportedFeature(*tree, workbook))
    return Outcome::unsupported(std::move(*reason));
  RecalcState state(workbook, Recalculator::todaySerial(workbook, options));
  RecalcContext context(state, sheet, CellAddress(CellAddress::maxRows - 1, CellAddress::maxColumns - 1));
  Evaluator evaluator(context);
  CellValue value = evaluator.scalar(evaluator.evaluate(*tree));
  // An empty result, such as a formula that is only a reference to a blank cell, is reported as
  // the number zero.
  if (value.isEmpty()) value = CellValue::number(Decimal());
  return Outcome::value(std::move(value));
}

}  // namespace tavlo::FormulaEvaluation
