// The column road of element arrays: instead of computing each element on
// its own (a walk of the tree and a look-up of every cell it reads, per
// element), each node of the array is computed at every position at once.
// A range is read once into a column of values; operators and one-value
// functions combine whole columns element by element. Every element comes
// out exactly as Evaluator::element computes it; what would need a node's
// own position (ROW, COLUMN, another array reader) is computed that way.

#include <algorithm>
#include <cassert>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formula/AreaMemos.h"
#include "core/formula/ColumnPool.h"
#include "core/formula/ElementPlaces.h"
#include "core/formula/Evaluator.h"
#include "core/formula/FunctionArguments.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Operators.h"

namespace tavlo {

namespace {

// A node's elements at every position, row-major; a node that is the same
// at every position (a literal, a single cell) holds one value. The values
// are the column's own, or a range's values kept in the area memos, which
// stay until the run ends.
class ElementColumn {
 public:
  ElementColumn() = default;
  explicit ElementColumn(std::vector<CellValue> values) : own_(std::move(values)) {}
  static ElementColumn borrowed(const std::vector<CellValue>& values) {
    ElementColumn column;
    column.borrowed_ = &values;
    return column;
  }
  ElementColumn(ElementColumn&& other) noexcept
      : own_(std::move(other.own_)), borrowed_(std::exchange(other.borrowed_, nullptr)) {}
  ElementColumn& operator=(ElementColumn&& other) noexcept {
    ColumnPool::giveBack(std::move(own_));
    own_ = std::move(other.own_);
    borrowed_ = std::exchange(other.borrowed_, nullptr);
    return *this;
  }
  ~ElementColumn() { ColumnPool::giveBack(std::move(own_)); }

  const std::vector<CellValue>& values() const { return borrowed_ ? *borrowed_ : own_; }
  bool uniform() const { return values().size() == 1; }
  const CellValue& at(std::size_t position) const { return values()[uniform() ? 0 : position]; }
  // The values to change in place, or null when they are not the column's own.
  std::vector<CellValue>* own() { return borrowed_ ? nullptr : &own_; }
  std::vector<CellValue> release() { return borrowed_ ? *borrowed_ : std::move(own_); }

 private:
  std::vector<CellValue> own_;
  const std::vector<CellValue>* borrowed_ = nullptr;
};

ElementColumn single(CellValue value) {
  std::vector<CellValue> values;
  values.push_back(std::move(value));
  return ElementColumn(std::move(values));
}

}  // namespace

class ElementColumns {
 public:
  ElementColumns(const Evaluator& evaluator, const ElementArray& array, std::int64_t rows,
                 std::int64_t columns)
      : evaluator_(evaluator),
        tree_(*array.tree),
        array_(array),
        rows_(rows),
        columns_(columns),
        count_(static_cast<std::size_t>(rows * columns)) {
    assert(rows <= array.rows && columns <= array.columns);
  }

  std::vector<CellValue> compute() {
    ElementColumn result = column(array_.node);
    if (result.uniform()) return std::vector<CellValue>(count_, result.at(0));
    return result.release();
  }

 private:
  const Evaluator& evaluator_;
  const FormulaTree& tree_;
  const ElementArray& array_;
  std::int64_t rows_;
  std::int64_t columns_;
  std::size_t count_;

  ElementColumn column(std::uint32_t index) {
    const FormulaNode& node = tree_.node(index);
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
      case Kind::reference: {
        EvalValue area = evaluator_.reference(node.reference());
        if (!area.isArea()) return single(evaluator_.scalar(area));
        return range(area.area());
      }
      case Kind::unaryPlus:
        return column(node.first);
      case Kind::negate:
        return map(column(node.first), negateValue);
      case Kind::percent:
        return map(column(node.first), percentValue);
      case Kind::binary:
        return chain(index);
      case Kind::call:
        return call(index);
      default:
        // Literals, names and the rest do not vary from element to element.
        return single(evaluator_.scalar(evaluator_.evaluate(tree_, index)));
    }
  }

  // An area's cell at each element (Evaluator::elementCell): a one-row or
  // one-column area repeated along the other way, #VALUE! for an area whose
  // shape does not fit the array's.
  ElementColumn range(const Area& area) {
    const CellAddress start = area.range.start();
    const std::int64_t rows = area.range.rowCount();
    const std::int64_t columns = area.range.columnCount();
    if (rows == 1 && columns == 1)
      return single(evaluator_.context().value(area.sheet, start.row, start.column));
    if ((rows != array_.rows && rows != 1) || (columns != array_.columns && columns != 1))
      return single(CellValue::error(CellError::value()));
    const std::int64_t readRows = rows == 1 ? 1 : rows_;
    const std::int64_t readColumns = columns == 1 ? 1 : columns_;
    if (readRows * readColumns == 0) return ElementColumn();
    const Area part{area.sheet,
                    CellRange(start, CellAddress(start.row + static_cast<int>(readRows - 1),
                                                 start.column + static_cast<int>(readColumns - 1)))};
    ElementColumn read = cells(part);
    if (readRows == rows_ && readColumns == columns_) return read;
    std::vector<CellValue> repeated = ColumnPool::take(count_);
    for (std::int64_t row = 0; row < rows_; ++row) {
      for (std::int64_t column = 0; column < columns_; ++column)
        repeated.push_back(read.values()[static_cast<std::size_t>((rows == 1 ? 0 : row) * readColumns +
                                                                  (columns == 1 ? 0 : column))]);
    }
    return ElementColumn(std::move(repeated));
  }

  // The values of an area, row-major, borrowed where the area memos keep them.
  ElementColumn cells(const Area& area) {
    if (const auto* kept = FunctionArguments::keptValues(evaluator_.context(), area))
      return ElementColumn::borrowed(*kept);
    std::vector<CellValue> values = ColumnPool::take(static_cast<std::size_t>(area.range.cellCount()));
    FunctionArguments::read(evaluator_.context(), area, values);
    return ElementColumn(std::move(values));
  }

  // A column of `operand`'s values through `apply`, in place when they are
  // its own.
  template <class F>
  ElementColumn map(ElementColumn operand, F&& apply) {
    if (std::vector<CellValue>* own = operand.own()) {
      for (std::size_t k = 0; k < own->size(); ++k) {
        fetchAhead(*own, k);
        (*own)[k] = apply((*own)[k]);
      }
      return operand;
    }
    const std::vector<CellValue>& values = operand.values();
    std::vector<CellValue> result = ColumnPool::take(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      fetchAhead(values, k);
      result.push_back(apply(values[k]));
    }
    return ElementColumn(std::move(result));
  }

  // A text's characters lie apart from its column, one fetch from memory
  // each: asking for those a few elements ahead lets them arrive while this
  // element is computed instead of after it.
  static void fetchAhead(const std::vector<CellValue>& values, std::size_t k) {
    constexpr std::size_t ahead = 8;
    if (k + ahead >= values.size()) return;
    if (const std::string* text = values[k + ahead].asText()) __builtin_prefetch(text);
  }

  // A chain of operators walked along its left spine, as
  // Evaluator::binaryChain does.
  ElementColumn chain(std::uint32_t index) {
    return tree_.foldChain(
        index, [&](std::uint32_t leaf) { return column(leaf); },
        [&](BinaryOperator op, ElementColumn left, std::uint32_t right) {
          return combine(op, std::move(left), column(right));
        });
  }

  // left op right at each element, in the values of an operand that spans
  // every element when they are its own.
  ElementColumn combine(BinaryOperator op, ElementColumn left, ElementColumn right) {
    if (left.uniform() && !right.uniform()) {
      return map(std::move(right),
                 [&](const CellValue& value) { return binaryOperation(op, left.at(0), value); });
    }
    std::size_t k = 0;
    return map(std::move(left),
               [&](const CellValue& value) { return binaryOperation(op, value, right.at(k++)); });
  }

  // A call of a function reading its arguments as one value each: the
  // arguments it reads whole are plain ranges, the same at every element,
  // and the others are columns, so the function runs once per element on
  // their values (once in all when none varies and no range is given whole).
  ElementColumn call(std::uint32_t index) {
    const FormulaNode& node = tree_.node(index);
    const FunctionSpec* spec = FunctionLibrary::spec(node.string());
    if (!spec || !spec->accepts(node.argumentCount()) || spec->readsArrays) return eachElement(index);
    std::vector<EvalValue> values;
    std::vector<std::pair<std::size_t, ElementColumn>> varying;
    bool whole = false;
    std::size_t position = 0;
    bool byElement = false;
    tree_.forEachArgument(node, [&](std::uint32_t argument) {
      const std::size_t at = position++;
      if (byElement) return;
      // ROW and COLUMN take their range as it is and find their element's cell in it.
      if (spec->readsWhole(at) || spec->positional != PositionRead::none) {
        if (!ElementPlaces::isPlainReference(tree_, argument)) byElement = true;
        values.push_back(evaluator_.evaluate(tree_, argument));
        whole = true;
      } else if (tree_.node(argument).kind == FormulaNode::Kind::missing) {
        values.emplace_back(Missing{});
      } else {
        values.emplace_back();
        varying.emplace_back(at, column(argument));
      }
    });
    if (byElement) return eachElement(index);
    const bool once = !whole && std::all_of(varying.begin(), varying.end(),
                                            [](const auto& argument) { return argument.second.uniform(); });
    std::vector<CellValue> result = once ? std::vector<CellValue>() : ColumnPool::take(count_);
    for (std::size_t k = 0; k < (once ? 1 : count_); ++k) {
      for (const auto& [at, argument] : varying) values[at] = argument.at(k);
      const Evaluator::ElementPosition element{array_.rows, array_.columns,
                                               static_cast<std::int64_t>(k) / columns_,
                                               static_cast<std::int64_t>(k) % columns_};
      result.push_back(evaluator_.runAt(*spec, values, element));
    }
    return ElementColumn(std::move(result));
  }

  // The node computed at each element on its own.
  ElementColumn eachElement(std::uint32_t index) {
    ElementArray array = array_;
    array.node = index;
    std::vector<CellValue> result = ColumnPool::take(count_);
    for (std::int64_t row = 0; row < rows_; ++row) {
      for (std::int64_t column = 0; column < columns_; ++column)
        result.push_back(evaluator_.element(array, row, column));
    }
    return ElementColumn(std::move(result));
  }
};

std::vector<CellValue> Evaluator::elements(const ElementArray& array, std::int64_t rows,
                                           std::int64_t columns) const {
  return ElementColumns(*this, array, rows, columns).compute();
}

namespace {

// What names an array's elements: the node written out with its ranges
// resolved to sheet and cells, the shape it is read at; and the parts of
// the ranges those elements read. None when the elements depend on more
// than those cells.
struct ElementsKey {
  std::string text;
  std::vector<Area> read;
};

// Written into the key in place: the key is built at every use of the
// array, and temporaries for each part would cost more than the lookup.
void appendNumber(std::string& text, std::int64_t number) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  text.append(digits, written.ptr);
}

}  // namespace

const std::vector<CellValue>* Evaluator::keptElements(const ElementArray& array, std::int64_t rows,
                                                      std::int64_t columns) const {
  AreaMemos* memos = context_->areaMemos();
  if (!memos) return nullptr;
  ElementsKey key;
  appendNumber(key.text, array.rows);
  key.text += 'x';
  appendNumber(key.text, array.columns);
  key.text += '/';
  appendNumber(key.text, rows);
  key.text += 'x';
  appendNumber(key.text, columns);
  key.text += ':';
  std::vector<std::uint32_t> work{array.node};
  const FormulaTree& tree = *array.tree;
  using Kind = FormulaNode::Kind;
  while (!work.empty()) {
    const FormulaNode& node = tree.node(work.back());
    work.pop_back();
    switch (node.kind) {
      case Kind::number:
        key.text += 'n';
        key.text += node.number().toString();
        key.text += ';';
        break;
      case Kind::text:
        key.text += 't';
        appendNumber(key.text, static_cast<std::int64_t>(node.string().size()));
        key.text += ':';
        key.text += node.string();
        break;
      case Kind::boolean:
        key.text += node.boolean() ? 'T' : 'F';
        break;
      case Kind::error:
        key.text += 'e';
        appendNumber(key.text, static_cast<std::int64_t>(node.error().code().size()));
        key.text += ':';
        key.text += node.error().code();
        break;
      case Kind::missing:
        key.text += 'm';
        break;
      case Kind::reference: {
        EvalValue area = reference(node.reference());
        if (!area.isArea() || area.area().range.cellCount() <= 1) return nullptr;
        const CellRange& range = area.area().range;
        if (!key.read.empty() && key.read.front().sheet != area.area().sheet) return nullptr;
        key.text += 'r';
        appendNumber(key.text, area.area().sheet);
        key.text += '!';
        key.text += range.a1();
        key.text += ';';
        // The part its elements read: a row or column repeated stays one.
        const std::int64_t readRows = range.rowCount() == 1 ? 1 : std::min(range.rowCount(), rows);
        const std::int64_t readColumns =
            range.columnCount() == 1 ? 1 : std::min(range.columnCount(), columns);
        key.read.push_back(
            {area.area().sheet,
             CellRange(range.start(),
                       CellAddress(range.start().row + static_cast<int>(readRows - 1),
                                   range.start().column + static_cast<int>(readColumns - 1)))});
        break;
      }
      case Kind::negate:
      case Kind::percent:
      case Kind::unaryPlus:
        key.text += node.kind == Kind::negate ? '-' : node.kind == Kind::percent ? '%' : '+';
        work.push_back(node.first);
        break;
      case Kind::binary:
        key.text += 'b';
        appendNumber(key.text, static_cast<int>(node.op));
        key.text += ';';
        work.push_back(node.second);
        work.push_back(node.first);
        break;
      case Kind::call: {
        const FunctionSpec* spec = FunctionLibrary::spec(node.string());
        if (!spec || !spec->accepts(node.argumentCount()) || spec->readsArrays ||
            spec->positional != PositionRead::none || node.string() == "TODAY")
          return nullptr;
        key.text += 'c';
        key.text += node.string();
        key.text += '(';
        appendNumber(key.text, static_cast<std::int64_t>(node.argumentCount()));
        key.text += ';';
        std::vector<std::uint32_t> arguments;
        bool whole = false;
        tree.forEachArgument(node, [&](std::uint32_t argument) {
          whole = whole || spec->readsWhole(arguments.size());
          arguments.push_back(argument);
        });
        if (whole) return nullptr;
        work.insert(work.end(), arguments.rbegin(), arguments.rend());
        break;
      }
      default:
        return nullptr;
    }
  }
  if (key.read.empty()) return nullptr;
  CellRange bounds = key.read.front().range;
  for (const Area& part : key.read) bounds = bounds.spanning(part.range);
  static const char elementsTag = 0;
  void* kept = memos->memo(
      &elementsTag, Area{key.read.front().sheet, bounds},
      [&] {
        auto column = std::make_shared<KeptColumn>();
        column->values = elements(array, rows, columns);
        return column;
      },
      std::move(key.text), true);
  if (!kept) return nullptr;
  auto* column = static_cast<KeptColumn*>(kept);
  for (const CellAddress& cell : column->changed) {
    for (const Area& part : key.read) {
      if (!part.range.contains(cell)) continue;
      // A cell of a row or column repeated along the other way is read by a
      // whole line of elements: all are computed again.
      if ((part.range.rowCount() == 1 && rows > 1) || (part.range.columnCount() == 1 && columns > 1)) {
        column->values = elements(array, rows, columns);
        column->changed.clear();
        return &column->values;
      }
      const std::int64_t row = cell.row - part.range.start().row;
      const std::int64_t at = cell.column - part.range.start().column;
      column->values[static_cast<std::size_t>(row * columns + at)] = element(array, row, at);
    }
  }
  column->changed.clear();
  return &column->values;
}

}  // namespace tavlo
