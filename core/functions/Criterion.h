#pragma once
// A condition of the conditional aggregates (SUMIF, COUNTIFS, ...): a
// comparison and an operand, parsed from a criterion value such as 5, ">=10",
// "<>" or "app*", and tested against cell values.

#include <memory>

#include "core/functions/Wildcard.h"
#include "core/model/Cell.h"

namespace tavlo {

class Criterion {
 public:
  enum class Comparison { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };

  Criterion(Comparison comparison, CellValue operand);

  // A number, truth value, error or empty value is compared for equality; a
  // text may start with "<=", ">=", "<>", "<", ">" or "=" and names a number,
  // TRUE/FALSE, nothing (empty) or a text pattern.
  static Criterion parse(const CellValue& criterion);

  bool matches(const CellValue& value) const;
  // The same with the value's text already folded (null: fold it here).
  bool matches(const CellValue& value, const Wildcard::Folded* folded) const;
  // Whether matching compares a text value as a pattern, so that a folded
  // form of the text saves the work.
  bool matchesPatterns() const {
    return operand_.isText() && (comparison_ == Comparison::equal || comparison_ == Comparison::notEqual);
  }

  Comparison comparison() const { return comparison_; }
  const CellValue& operand() const { return operand_; }

  friend bool operator==(const Criterion& a, const Criterion& b) {
    return a.comparison_ == b.comparison_ && a.operand_ == b.operand_;
  }

 private:
  bool matchesNumber(const Decimal& operand, const CellValue& value) const;
  bool matchesText(const std::string& operand, const CellValue& value, const Wildcard::Folded* folded) const;
  bool ordered(int order) const;

  Comparison comparison_;
  CellValue operand_;
  // The operand compiled as a pattern, shared between copies.
  std::shared_ptr<const Wildcard::Pattern> pattern_;
};

}  // namespace tavlo
