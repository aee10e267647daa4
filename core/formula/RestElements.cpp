// The rest of an element array: its elements past every used cell of its
// ranges. There each range reads the same at every position along a way
// (blank past its cells, or the cell of a row or column repeated along it),
// so one element stands for all of them, unless a position read by ROW or
// COLUMN makes them differ. Then what they have in common is worked out
// from the formula instead of computing each: ROW(A:A) is a number at every
// row, never an error, so (A:A="East")*ROW(A:A) is 0 at all of them, however
// far the column runs. What cannot be told that way is unknown, and the
// caller computes those elements one by one.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/formula/ElementPlaces.h"
#include "core/formula/Evaluator.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Operators.h"
#include "core/model/DecimalMath.h"

namespace tavlo {

namespace {

using Kind = RestElement::Kind;

RestElement same(CellValue value) {
  return {Kind::same, std::move(value)};
}

RestElement unknown() {
  return {};
}

// A number or truth value below 10^bound in magnitude; beyond what the
// decimal type holds it might be #NUM!, so unknown.
RestElement numberBelow(std::int64_t bound) {
  if (bound >= Decimal::maxExponent) return unknown();
  return {Kind::number, CellValue(), static_cast<int>(std::max<std::int64_t>(bound, 1))};
}

// Positions are rows and columns of the sheet, at most 1,048,576.
constexpr int positionBound = 7;

bool isComparison(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::equal:
    case BinaryOperator::notEqual:
    case BinaryOperator::less:
    case BinaryOperator::greater:
    case BinaryOperator::lessOrEqual:
    case BinaryOperator::greaterOrEqual:
      return true;
    default:
      return false;
  }
}

}  // namespace

class RestElements {
 public:
  RestElements(const Evaluator& at, const FormulaTree& tree, bool alongRows, bool alongColumns)
      : at_(at), tree_(tree), alongRows_(alongRows), alongColumns_(alongColumns) {}

  RestElement element(std::uint32_t index) {
    if (!varies(index)) return same(at_.scalar(at_.evaluate(tree_, index)));
    const FormulaNode& node = tree_.node(index);
    switch (node.kind) {
      case FormulaNode::Kind::unaryPlus:
        return element(node.first);
      case FormulaNode::Kind::negate:
      case FormulaNode::Kind::percent: {
        // Negation keeps the size, a hundredth only lessens it.
        RestElement operand = element(node.first);
        return operand.kind == Kind::number ? operand : unknown();
      }
      case FormulaNode::Kind::binary:
        return chain(index);
      case FormulaNode::Kind::call:
        return call(node);
      default:
        return unknown();
    }
  }

 private:
  const Evaluator& at_;  // set at the element that stands for the rest
  const FormulaTree& tree_;
  bool alongRows_;
  bool alongColumns_;

  // Whether a position that ROW or COLUMN reads in the node differs along
  // the rest: its range spans more than one row down which ROW reads, or
  // more than one column across which COLUMN reads.
  bool varies(std::uint32_t index) const {
    return ElementPlaces::walk(
        tree_, index,
        [&](ElementPlaces::Place place) {
          if (place.positional == PositionRead::none) return false;
          EvalValue area = at_.reference(tree_.node(place.node).reference());
          if (!area.isArea()) return false;
          const CellRange& range = area.area().range;
          return (place.positional == PositionRead::row && alongRows_ && range.rowCount() > 1) ||
                 (place.positional == PositionRead::column && alongColumns_ && range.columnCount() > 1);
        },
        [](const FunctionSpec&, std::uint32_t) { return false; });
  }

  RestElement chain(std::uint32_t index) {
    return tree_.foldChain(
        index, [&](std::uint32_t leaf) { return element(leaf); },
        [&](BinaryOperator op, const RestElement& left, std::uint32_t right) {
          return combine(op, left, element(right));
        });
  }

  // The order of the magnitude of a value an operator reads as a number:
  // |n| < 10^order, and 10^(order - 1) <= |n| for one value; none for zero,
  // which a value below 1 (of order 0 or less) is not. Its conversion
  // failing is the operator's error.
  static Expected<std::optional<std::int64_t>, CellValue> order(const RestElement& side) {
    if (side.kind == Kind::number) return std::optional<std::int64_t>(side.bound);
    auto number = numberValue(side.value);
    if (!number) return Unexpected{CellValue::error(number.error())};
    if (number->isZero()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(std::int64_t{DecimalMath::exponent10(*number)} + 1);
  }

  // left op right where a side differs along the rest, by the rules of
  // binaryOperation: an error operand, left first, is the result; then
  // each side is converted, left first.
  static RestElement combine(BinaryOperator op, const RestElement& left, const RestElement& right) {
    if (left.kind == Kind::same && left.value.isError()) return left;
    if (left.kind == Kind::unknown || right.kind == Kind::unknown) return unknown();
    if (left.kind == Kind::same && right.kind == Kind::same)
      return same(binaryOperation(op, left.value, right.value));
    if (right.kind == Kind::same && right.value.isError()) return right;
    // Neither side is an error now, nor can a side that differs become one.
    if (isComparison(op)) return numberBelow(1);
    if (op != BinaryOperator::add && op != BinaryOperator::subtract && op != BinaryOperator::multiply &&
        op != BinaryOperator::divide)
      return unknown();
    auto a = order(left);
    if (!a) return same(a.error());
    auto b = order(right);
    if (!b) return same(b.error());
    switch (op) {
      case BinaryOperator::multiply:
        if (!*a || !*b) return same(CellValue::number(Decimal()));
        return numberBelow(**a + **b);
      case BinaryOperator::divide:
        // By a value that differs, which may be 0 or FALSE: unknown.
        if (right.kind != Kind::same) return unknown();
        if (!*b) return same(CellValue::error(CellError::div0()));
        // |x / n| < 10^a / 10^(b - 1).
        return numberBelow(**a - **b + 2);
      default:
        return numberBelow(std::max(a->value_or(1), b->value_or(1)) + 1);
    }
  }

  RestElement call(const FormulaNode& node) {
    const FunctionSpec* spec = FunctionLibrary::spec(node.string());
    if (!spec || !spec->accepts(node.argumentCount())) return unknown();
    if (spec->positional != PositionRead::none) return numberBelow(positionBound);
    if (node.string() == "IF") return choice(node);
    return unknown();
  }

  // IF with a condition that is one value takes one of its branches.
  RestElement choice(const FormulaNode& node) {
    std::vector<std::uint32_t> arguments;
    tree_.forEachArgument(node, [&](std::uint32_t argument) { arguments.push_back(argument); });
    RestElement condition = element(arguments[0]);
    if (condition.kind != Kind::same) return unknown();
    auto truth = truthValue(condition.value);
    if (!truth) return same(CellValue::error(truth.error()));
    const std::size_t chosen = *truth ? 1 : 2;
    if (chosen >= arguments.size()) return same(CellValue::boolean(*truth));
    if (tree_.node(arguments[chosen]).kind == FormulaNode::Kind::missing)
      return same(CellValue::number(Decimal()));
    return element(arguments[chosen]);
  }
};

RestElement Evaluator::restElement(const ElementArray& array, std::int64_t row, std::int64_t column,
                                   bool alongRows, bool alongColumns) const {
  const ElementPosition position{array.rows, array.columns, row, column};
  Evaluator at = *this;
  at.element_ = &position;
  return RestElements(at, *array.tree, alongRows, alongColumns).element(array.node);
}

}  // namespace tavlo
