/*
 * Implements the argument accessors of a built-in function. Scalar accessors go through at(),
 * which maps indices past the end to one shared missing value, and then through the evaluator's
 * scalar conversion. Area arguments are either cut to the sheet's used range (grid, view) or
 * re-sized from their top-left cell to a caller's size, and are then read into row-major vectors
 * by read(). Shape helpers compute the size that arguments read position by position share.
 * Counting and number walks visit only the cells forEachCell reports.
 */
#include "core/formula/FunctionArguments.h"

#include <algorithm>
#include <memory>

#include "core/formula/AreaMemos.h"
#include "core/formula/ColumnPool.h"
#include "core/model/DecimalMath.h"

namespace tavlo {

namespace {

// A function-local static, so every out-of-range index shares one default EvalValue that outlives
// all calls and at() can return it by reference.
const EvalValue& missingArgument() {
  static const EvalValue missing;
  return missing;
}

}  // namespace

// --- GridView ---------------------------------------------------------------

GridView::GridView(const EvaluationContext& context, Area area)
    : context_(&context), area_(area), rows_(area.range.rowCount()), columns_(area.range.columnCount()) {}

// No area and no context: rows_ and columns_ keep their defaults of 1.
GridView::GridView(CellValue single) : single_(std::move(single)) {}

CellValue GridView::at(std::int64_t row, std::int64_t column) const {
  // Without an area every position reads as the single value, whatever row and column are asked.
  if (!area_) return single_;
  CellAddress origin = area_->range.start();
  // Offsets are added to the top-left corner. For B3:D5, position (1, 2) reads zero-based row
  // 2+1=3 and column 1+2=3, which is D4. Callers keep positions within rows() by columns().
  return context_->value(area_->sheet, origin.row + static_cast<int>(row),
                         origin.column + static_cast<int>(column));
}

// --- FunctionArguments --------------------------------------------------------

const EvalValue& FunctionArguments::at(std::size_t index) const {
  return index < values_.size() ? values_[index] : missingArgument();
}

CellValue FunctionArguments::value(std::size_t index) const {
  return evaluator_->scalar(at(index));
}

CellResult<Decimal> FunctionArguments::number(std::size_t index) const {
  // Missing short-circuits to a default Decimal before any conversion of the empty value is tried.
  if (isMissing(index)) return Decimal();
  return numberValue(value(index));
}

CellResult<double> FunctionArguments::real(std::size_t index, double fallback) const {
  // Only a missing argument takes the fallback; an empty cell or empty text still goes through
  // number().
  if (isMissing(index)) return fallback;
  auto decimal = number(index);
  if (!decimal) return Unexpected{decimal.error()};
  return DecimalMath::toDouble(*decimal);
}

CellResult<std::int64_t> FunctionArguments::integer(std::size_t index) const {
  // There is no missing check here: a missing argument arrives from number() as 0.
  auto decimal = number(index);
  if (!decimal) return Unexpected{decimal.error()};
  // settled(0) drops the fraction, so 3.7 gives 3 and -3.7 gives -3; a whole number beyond 64 bits
  // fails toInt64 and becomes #NUM!.
  auto whole = DecimalMath::toInt64(decimal->settled(0));
  if (!whole) return Unexpected{CellError::num()};
  return *whole;
}

CellResult<std::string> FunctionArguments::text(std::size_t index) const {
  if (isMissing(index)) return std::string();
  return textValue(value(index));
}

CellResult<Area> FunctionArguments::clippedArea(const Area& area) const {
  CellAddress start = area.range.start();
  CellAddress end = area.range.end();
  auto used = context().usedRange(area.sheet);
  if (!used) {
    end = start;
  } else {
    // Only the bottom and right move, each clamped between start and the written end. For A:A with
    // data ending at C40, row clamp(39, 0, 1048575)=39 and column clamp(2, 0, 0)=0 give A1:A40.
    // Data ending above the start leaves a single row.
    end.row = std::clamp(used->end().row, start.row, end.row);
    end.column = std::clamp(used->end().column, start.column, end.column);
  }
  Area clipped{area.sheet, CellRange(start, end)};
  // Clipping does not cap size: a densely used large area can still exceed maxGridCells and yields
  // #NUM!.
  if (clipped.range.cellCount() > maxGridCells) return Unexpected{CellError::num()};
  return clipped;
}

CellResult<Area> FunctionArguments::resizedArea(const Area& area, std::int64_t rows, std::int64_t columns,
                                                std::int64_t limit) const {
  CellAddress start = area.range.start();
  // Computed in 64 bits, so large counts cannot overflow int. B2 (row 1, column 1) with 3 rows and
  // 2 columns ends at row 3, column 2, giving B2:C4.
  std::int64_t lastRow = start.row + rows - 1;
  std::int64_t lastColumn = start.column + columns - 1;
  // Off-sheet is checked before size, so an area both off the sheet and too large reports #REF!.
  if (lastRow >= CellAddress::maxRows || lastColumn >= CellAddress::maxColumns)
    return Unexpected{CellError::ref()};
  if (rows * columns > limit) return Unexpected{CellError::num()};
  return Area{area.sheet,
              CellRange(start, CellAddress(static_cast<int>(lastRow), static_cast<int>(lastColumn)))};
}

void FunctionArguments::read(const EvaluationContext& context, const Area& area,
                             std::vector<CellValue>& values) {
  values.clear();
  // Every position starts empty; positions with no cell reported by forEachCell stay empty.
  values.resize(static_cast<std::size_t>(area.range.cellCount()));
  const CellAddress origin = area.range.start();
  const auto columns = static_cast<std::size_t>(area.range.columnCount());
  context.forEachCell(area, [&](CellAddress address, const CellValue& value) {
    // Row-major slot: in B2:D4, cell C3 goes to 1*3+1=4.
    values[static_cast<std::size_t>(address.row - origin.row) * columns +
           static_cast<std::size_t>(address.column - origin.column)] = value;
  });
}

CellResult<Grid> FunctionArguments::fill(const EvaluationContext& context, const Area& area) {
  Grid grid;
  grid.rows = area.range.rowCount();
  grid.columns = area.range.columnCount();
  // read() clears and resizes this vector to the same count, so only the capacity of the pooled
  // vector is reused.
  grid.values = ColumnPool::take(static_cast<std::size_t>(grid.rows * grid.columns));
  read(context, area, grid.values);
  return grid;
}

// Conditions over the same ranges are the common case (one formula per
// region, per month), so from an area's second use in a run its values are
// kept, for this run and for later ones: a cell that changes is read again
// on the next use, not the whole range.
const std::vector<CellValue>* FunctionArguments::keptValues(const EvaluationContext& context,
                                                            const Area& area) {
  AreaMemos* memos = context.areaMemos();
  // Without memos nothing is kept and callers read the area themselves.
  if (!memos) return nullptr;
  // The address of this static is the tag that separates these memos from others keyed by the same
  // area.
  static const char valuesTag = 0;
  void* kept = memos->memo(&valuesTag, area, [&] {
    auto values = std::make_shared<KeptColumn>();
    read(context, area, values->values);
    return values;
  });
  // A null memo means this area is not kept yet.
  if (!kept) return nullptr;
  auto* values = static_cast<KeptColumn*>(kept);
  const CellAddress origin = area.range.start();
  const auto columns = static_cast<std::size_t>(area.range.columnCount());
  // Cells recorded as changed since the last use are re-read into their row-major slots. The list
  // is then emptied, so the rest of the kept vector is reused unread.
  for (const CellAddress& cell : values->changed) {
    values->values[static_cast<std::size_t>(cell.row - origin.row) * columns +
                   static_cast<std::size_t>(cell.column - origin.column)] =
        context.value(area.sheet, cell.row, cell.column);
  }
  values->changed.clear();
  return &values->values;
}

const std::vector<CellValue>* FunctionArguments::keptValues(std::size_t index, std::int64_t rows,
                                                            std::int64_t columns) const {
  const EvalValue& argument = at(index);
  if (argument.isElementArray()) {
    // Element arrays are not re-sized through resizedArea, so the maxArrayCells limit is checked
    // here.
    if (rows * columns > maxArrayCells) return nullptr;
    return evaluator_->keptElements(argument.elementArray(), rows, columns);
  }
  if (!argument.isArea()) return nullptr;
  // The limit is maxArrayCells rather than maxGridCells, so a whole-column reference fits. #REF!
  // and #NUM! both turn into null.
  auto area = resizedArea(argument.area(), rows, columns, maxArrayCells);
  if (!area) return nullptr;
  return keptValues(context(), *area);
}

CellResult<Grid> FunctionArguments::grid(std::size_t index) const {
  const EvalValue& argument = at(index);
  if (argument.isArea()) {
    auto area = clippedArea(argument.area());
    if (!area) return Unexpected{area.error()};
    return fill(context(), *area);
  }
  // A non-area error value fails the call instead of becoming a 1x1 grid that holds the error.
  CellValue single = value(index);
  if (const CellError* error = single.asError()) return Unexpected{*error};
  return Grid{1, 1, {std::move(single)}};
}

CellResult<GridView> FunctionArguments::view(std::size_t index) const {
  const EvalValue& argument = at(index);
  if (argument.isArea()) {
    auto area = clippedArea(argument.area());
    if (!area) return Unexpected{area.error()};
    // Same clipping as grid(), but no copy: the view reads cells when asked.
    return GridView(context(), *area);
  }
  CellValue single = value(index);
  if (const CellError* error = single.asError()) return Unexpected{*error};
  return GridView(std::move(single));
}

CellResult<Grid> FunctionArguments::grid(std::size_t index, std::int64_t rows, std::int64_t columns) const {
  const EvalValue& argument = at(index);
  if (argument.isElementArray()) {
    if (rows * columns > maxArrayCells) return Unexpected{CellError::num()};
    return Grid{rows, columns, evaluator_->elements(argument.elementArray(), rows, columns)};
  }
  // Neither an area nor an element array: the requested rows and columns are ignored and the
  // result is a 1x1 grid.
  if (!argument.isArea()) return grid(index);
  // Unlike grid(index), the area is not cut to the used range, so positions past the data read as
  // empty.
  auto area = resizedArea(argument.area(), rows, columns, maxArrayCells);
  if (!area) return Unexpected{area.error()};
  return fill(context(), *area);
}

CellResult<GridView> FunctionArguments::view(std::size_t index, std::int64_t rows,
                                             std::int64_t columns) const {
  const EvalValue& argument = at(index);
  // Only areas are re-sized here. Element arrays fall back to view(index) and so to value(index).
  if (!argument.isArea()) return view(index);
  // The default limit maxGridCells applies, not maxArrayCells as in grid(index, rows, columns).
  auto area = resizedArea(argument.area(), rows, columns);
  if (!area) return Unexpected{area.error()};
  return GridView(context(), *area);
}

CellValue FunctionArguments::element(std::size_t index, std::int64_t row, std::int64_t column) const {
  const EvalValue& argument = at(index);
  if (argument.isElementArray()) return evaluator_->element(argument.elementArray(), row, column);
  // Any other argument gives its one value at every position.
  if (!argument.isArea()) return value(index);
  const CellAddress origin = argument.area().range.start();
  return context().value(argument.area().sheet, origin.row + static_cast<int>(row),
                         origin.column + static_cast<int>(column));
}

FunctionArguments::Shape FunctionArguments::writtenShape(std::size_t index) const {
  const EvalValue& argument = at(index);
  if (argument.isElementArray()) return {argument.elementArray().rows, argument.elementArray().columns};
  // Default Shape, 1x1.
  if (!argument.isArea()) return {};
  return {argument.area().range.rowCount(), argument.area().range.columnCount()};
}

FunctionArguments::Shape FunctionArguments::usedShape(std::size_t index, bool positions) const {
  const EvalValue& argument = at(index);
  if (argument.isElementArray()) {
    const ElementArray& array = argument.elementArray();
    if (!positions) return {array.usedRows, array.usedColumns};
    // With positions, each dimension takes the larger of the ranges' reach and the reach of ROW or
    // COLUMN positions.
    return {std::max(array.usedRows, array.positionRows), std::max(array.usedColumns, array.positionColumns)};
  }
  if (!argument.isArea()) return {};
  auto used = context().usedRange(argument.area().sheet);
  // An empty sheet gives the default 1x1.
  if (!used) return {};
  const CellRange& range = argument.area().range;
  // For A:A with data ending at zero-based row 39: clamp(39-0+1=40, 1, 1048576) gives 40 rows.
  // Data ending above the area's start clamps up to 1.
  return {std::clamp<std::int64_t>(used->end().row - range.start().row + 1, 1, range.rowCount()),
          std::clamp<std::int64_t>(used->end().column - range.start().column + 1, 1, range.columnCount())};
}

FunctionArguments::Shape FunctionArguments::cutShape(std::span<const std::size_t> indices, Shape written,
                                                     bool positions) const {
  // Starts at 1x1, so the result is never below 1x1 unless `written` is.
  Shape used;
  for (std::size_t index : indices) {
    Shape reach = usedShape(index, positions);
    used.rows = std::max(used.rows, reach.rows);
    used.columns = std::max(used.columns, reach.columns);
  }
  // With written 1048576x1 and reaches of 40 and 25 rows, the result is 40x1.
  return {std::min(written.rows, used.rows), std::min(written.columns, used.columns)};
}

CellResult<std::vector<Decimal>> FunctionArguments::numbers(std::size_t from) const {
  std::vector<Decimal> result;
  // The first failure discards the numbers collected so far.
  if (auto failure = forEachNumber(from, [&](const Decimal& number) { result.push_back(number); })) {
    return Unexpected{*failure};
  }
  return result;
}

std::int64_t FunctionArguments::countNumbers() const {
  std::int64_t count = 0;
  for (const EvalValue& argument : values_) {
    if (argument.isArea()) {
      // Area cells count only when they hold numbers; booleans and numeric texts stored in cells
      // do not.
      context().forEachCell(argument.area(), [&](CellAddress, const CellValue& value) {
        if (value.isNumber()) ++count;
      });
    } else if (argument.isValue() && countsAsNumber(argument.value())) {
      ++count;
    }
  }
  return count;
}

bool FunctionArguments::countsAsNumber(const CellValue& value) {
  if (value.isNumber() || value.isBoolean()) return true;
  const std::string* text = value.asText();
  // Text counts only when DecimalMath::parse accepts it; errors and empty values do not count.
  return text && DecimalMath::parse(*text);
}

std::int64_t FunctionArguments::countValues() const {
  std::int64_t count = 0;
  for (const EvalValue& argument : values_) {
    if (argument.isArea()) {
      // Every cell forEachCell visits is counted, without looking at its value.
      context().forEachCell(argument.area(), [&](CellAddress, const CellValue&) { ++count; });
    } else if (argument.isValue() && !argument.value().isEmpty()) {
      ++count;
    }
  }
  return count;
}

}  // namespace tavlo
