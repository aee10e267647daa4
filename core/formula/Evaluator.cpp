#include "core/formula/Evaluator.h"

#include <array>
#include <vector>

#include "core/formula/FunctionLibrary.h"
#include "core/formula/Operators.h"

namespace tavlo {

namespace {

CellValue errorValue(CellError::Kind kind) {
  return CellValue::error(CellError(kind));
}

// Node indices along a left spine; formulas rarely chain more than a few
// operators, so the common case stays off the heap.
class IndexStack {
 public:
  void push(std::uint32_t index) {
    if (size_ < inline_.size()) {
      inline_[size_] = index;
    } else {
      spill_.push_back(index);
    }
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  std::uint32_t pop() {
    --size_;
    if (size_ < inline_.size()) return inline_[size_];
    std::uint32_t index = spill_.back();
    spill_.pop_back();
    return index;
  }

 private:
  std::array<std::uint32_t, 16> inline_{};
  std::vector<std::uint32_t> spill_;
  std::size_t size_ = 0;
};

}  // namespace

EvalValue Evaluator::evaluate(const FormulaTree& tree, std::uint32_t index) const {
  const FormulaNode& node = tree.node(index);
  using Kind = FormulaNode::Kind;
  switch (node.kind) {
    case Kind::number:
      return CellValue::number(node.number());
    case Kind::text:
      return CellValue::text(node.string());
    case Kind::boolean:
      return CellValue::boolean(node.boolean());
    case Kind::error:
      return CellValue::error(node.error());
    case Kind::reference:
      return reference(node.reference());
    case Kind::negate:
      return negateValue(scalar(evaluate(tree, node.first)));
    case Kind::percent:
      return percentValue(scalar(evaluate(tree, node.first)));
    case Kind::unaryPlus:
      return evaluate(tree, node.first);
    case Kind::binary:
      return binaryChain(tree, index);
    case Kind::call:
      return callFunction(tree, node);
    case Kind::name:
      return errorValue(CellError::Kind::name);
    case Kind::dynamicRange:
      return errorValue(CellError::Kind::value);
    case Kind::missing:
      return Missing{};
  }
  return Missing{};
}

// A chain like A1+A2+A3+... nests to the left without limit; walking its left
// spine iteratively keeps the recursion to the nesting the parser bounded.
CellValue Evaluator::binaryChain(const FormulaTree& tree, std::uint32_t index) const {
  IndexStack spine;
  while (tree.node(index).kind == FormulaNode::Kind::binary) {
    spine.push(index);
    index = tree.node(index).first;
  }
  CellValue result = scalar(evaluate(tree, index));
  while (!spine.empty()) {
    const FormulaNode& node = tree.node(spine.pop());
    CellValue right = scalar(evaluate(tree, node.second));
    result = binaryOperation(node.op, result, right);
  }
  return result;
}

EvalValue Evaluator::reference(const ReferenceToken& reference) const {
  int sheet = context_->currentSheet();
  if (reference.sheet) {
    auto found = context_->sheetIndex(*reference.sheet);
    if (!found) return errorValue(CellError::Kind::ref);
    sheet = *found;
  }
  return Area{sheet, reference.bounds(offset_.rows, offset_.columns)};
}

CellValue Evaluator::intersect(const Area& area) const {
  const CellRange& range = area.range;
  CellAddress cell = context_->currentCell();
  CellAddress start = range.start();
  CellAddress end = range.end();
  if (start == end) return context_->value(area.sheet, start.row, start.column);
  if (start.column == end.column && start.row <= cell.row && cell.row <= end.row) {
    return context_->value(area.sheet, cell.row, start.column);
  }
  if (start.row == end.row && start.column <= cell.column && cell.column <= end.column) {
    return context_->value(area.sheet, start.row, cell.column);
  }
  return errorValue(CellError::Kind::value);
}

CellValue Evaluator::scalar(const EvalValue& value) const {
  if (value.isValue()) return value.value();
  if (value.isArea()) return intersect(value.area());
  return CellValue();
}

CellValue Evaluator::callFunction(const FormulaTree& tree, const FormulaNode& call) const {
  const FunctionSpec* spec = FunctionLibrary::spec(call.string());
  if (!spec) return errorValue(CellError::Kind::name);
  if (!spec->accepts(call.argumentCount())) return errorValue(CellError::Kind::value);
  std::vector<EvalValue> values;
  values.reserve(call.argumentCount());
  tree.forEachArgument(call, [&](std::uint32_t argument) { values.push_back(evaluate(tree, argument)); });
  FunctionArguments arguments(values, *this);
  CellValue result;
  try {
    result = spec->evaluate(arguments);
  } catch (const CellError& error) {
    return CellValue::error(error);
  }
  // Every text a function builds obeys the same limit as "&", and no
  // function can leave the decimal NaN in a cell, whichever function it is.
  if (const std::string* text = result.asText(); text && text->size() > maxTextLength) {
    return textResult(*text);
  }
  if (const Decimal* number = result.asNumber(); number && number->isNaN()) {
    return errorValue(CellError::Kind::num);
  }
  return result;
}

}  // namespace tavlo
