#include "core/formula/Evaluator.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/formula/ElementPlaces.h"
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
  if (element_) {
    if (auto at = elementCell(area)) return context_->value(area.sheet, at->row, at->column);
    return errorValue(CellError::Kind::value);
  }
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
  if (value.isElementArray()) return errorValue(CellError::Kind::value);
  return CellValue();
}

std::optional<CellAddress> Evaluator::elementCell(const Area& area) const {
  if (!element_) return std::nullopt;
  const CellRange& range = area.range;
  const std::int64_t rows = range.rowCount();
  const std::int64_t columns = range.columnCount();
  if (rows == 1 && columns == 1) return std::nullopt;
  if ((rows != element_->rows && rows != 1) || (columns != element_->columns && columns != 1))
    return std::nullopt;
  return CellAddress(range.start().row + static_cast<int>(rows == 1 ? 0 : element_->row),
                     range.start().column + static_cast<int>(columns == 1 ? 0 : element_->column));
}

CellValue Evaluator::element(const ElementArray& array, std::int64_t row, std::int64_t column) const {
  const ElementPosition position{array.rows, array.columns, row, column};
  Evaluator at = *this;
  at.element_ = &position;
  return at.scalar(at.evaluate(*array.tree, array.node));
}

namespace {

// A range read element by element inside an argument of an array reader.
struct ElementRange {
  Area area;
  PositionRead positional;  // read by ROW or COLUMN: every element along its way differs
};

}  // namespace

EvalValue Evaluator::arrayArgument(const FormulaTree& tree, std::uint32_t node) const {
  if (ElementPlaces::isPlainReference(tree, node)) return evaluate(tree, node);
  std::vector<ElementRange> ranges;
  ElementPlaces::walk(
      tree, node,
      [&](ElementPlaces::Place place) {
        EvalValue area = reference(tree.node(place.node).reference());
        if (area.isArea() && area.area().range.cellCount() > 1)
          ranges.push_back({area.area(), place.positional});
        return false;
      },
      [](const FunctionSpec&, std::uint32_t) { return false; });
  if (ranges.empty()) return evaluate(tree, node);

  // Ranges of one shape meet element for element; a one-row or one-column
  // range is repeated along the other way; any other difference is #VALUE!,
  // never a result from part of the ranges.
  ElementArray array{&tree, node};
  for (const ElementRange& range : ranges) {
    for (auto [size, extent] : {std::pair{range.area.range.rowCount(), &array.rows},
                                std::pair{range.area.range.columnCount(), &array.columns}}) {
      if (size == 1 || size == *extent) continue;
      if (*extent != 1) return errorValue(CellError::Kind::value);
      *extent = size;
    }
  }
  // How far the ranges reach into stored cells, from their top-left corner
  // (a range repeated along a way does not vary along it), and how far the
  // positions read by ROW or COLUMN reach, which vary whatever is stored.
  for (const ElementRange& range : ranges) {
    const CellRange& r = range.area.range;
    if (range.positional == PositionRead::row) {
      array.positionRows = std::max(array.positionRows, r.rowCount());
    } else if (range.positional == PositionRead::column) {
      array.positionColumns = std::max(array.positionColumns, r.columnCount());
    } else if (auto used = context_->usedRange(range.area.sheet)) {
      array.usedRows = std::max(
          array.usedRows, std::clamp<std::int64_t>(used->end().row - r.start().row + 1, 1, r.rowCount()));
      array.usedColumns =
          std::max(array.usedColumns,
                   std::clamp<std::int64_t>(used->end().column - r.start().column + 1, 1, r.columnCount()));
    }
  }
  return array;
}

CellValue Evaluator::callFunction(const FormulaTree& tree, const FormulaNode& call) const {
  const FunctionSpec* spec = FunctionLibrary::spec(call.string());
  if (!spec) return errorValue(CellError::Kind::name);
  if (!spec->accepts(call.argumentCount())) return errorValue(CellError::Kind::value);
  std::vector<EvalValue> values;
  values.reserve(call.argumentCount());
  if (spec->readsArrays) {
    tree.forEachArgument(call,
                         [&](std::uint32_t argument) { values.push_back(arrayArgument(tree, argument)); });
  } else {
    tree.forEachArgument(call, [&](std::uint32_t argument) { values.push_back(evaluate(tree, argument)); });
  }
  return run(*spec, values);
}

CellValue Evaluator::runAt(const FunctionSpec& spec, std::span<const EvalValue> values,
                           const ElementPosition& position) const {
  Evaluator at = *this;
  at.element_ = &position;
  return at.run(spec, values);
}

CellValue Evaluator::run(const FunctionSpec& spec, std::span<const EvalValue> values) const {
  FunctionArguments arguments(values, *this);
  CellValue result;
  try {
    result = spec.evaluate(arguments);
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
