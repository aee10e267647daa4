#pragma once
// The value a formula would have on a sheet, computed without writing it
// anywhere and without recalculating the workbook (the AI evaluate tool).
// The refusals are those of recalculation, so the answer matches what
// entering the formula would give.

#include <string>
#include <string_view>
#include <variant>

#include "core/formula/Recalculator.h"

namespace tavlo::FormulaEvaluation {

class Outcome {
 public:
  static Outcome value(CellValue value) { return Outcome(std::move(value)); }
  static Outcome unsupported(std::string reason) { return Outcome(std::move(reason)); }

  bool isValue() const { return storage_.index() == 0; }
  bool isUnsupported() const { return storage_.index() == 1; }
  const CellValue& value() const { return std::get<0>(storage_); }
  // Why the formula was not computed.
  const std::string& reason() const { return std::get<1>(storage_); }

  friend bool operator==(const Outcome&, const Outcome&) = default;

 private:
  explicit Outcome(CellValue value) : storage_(std::move(value)) {}
  explicit Outcome(std::string reason) : storage_(std::move(reason)) {}
  std::variant<CellValue, std::string> storage_;
};

// `formula` may start with one "="; `sheet` is a position in the sheet list.
// The formula stands in the sheet's last cell (XFD1048576) for implicit
// intersection, and reads formula cells' stored results.
Outcome evaluate(std::string_view formula, const Workbook& workbook, int sheet,
                 const RecalcOptions& options = {});

}  // namespace tavlo::FormulaEvaluation
