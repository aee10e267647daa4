#pragma once
// What a built-in function receives: its evaluated arguments (values, unread
// areas, missing arguments) and the evaluator of the call, with accessors
// that convert, flatten and reject values the same way for every function.
//
// Accessors return Expected<T, CellError>; the first failure in argument
// order decides the function's value, so implementations read arguments in a
// fixed order and return the first error:
//
//   auto x = args.number(0);
//   if (!x) return x.error();
//
// Areas are never copied into lists where a walk does: forEachNumber and
// forEachValue visit an area's stored cells row-major, view() gives random
// access without materialising, and grid() (bounded to 1,000,000 cells) is
// for functions that need every position filled.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/formula/Evaluator.h"
#include "core/formula/Expected.h"
#include "core/formula/Operators.h"

namespace tavlo {

template <class T>
using CellResult = Expected<T, CellError>;

// A rectangle of values read from an argument, row-major.
struct Grid {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  std::vector<CellValue> values;

  const CellValue& at(std::int64_t row, std::int64_t column) const { return values[row * columns + column]; }
};

// A rectangle read on demand: an area of a sheet (each position read from the
// context) or a single value standing for a 1x1 grid.
class GridView {
 public:
  GridView(const EvaluationContext& context, Area area);
  explicit GridView(CellValue single);

  std::int64_t rows() const { return rows_; }
  std::int64_t columns() const { return columns_; }
  // The value at a position of the view, empty where nothing is stored.
  CellValue at(std::int64_t row, std::int64_t column) const;
  // The area behind the view; none for a single value.
  const std::optional<Area>& area() const { return area_; }
  // The stored non-empty positions row-major, as (row, column, value) relative
  // to the top-left corner; returning false stops.
  template <class F>
  void forEach(F&& visit) const;

 private:
  const EvaluationContext* context_ = nullptr;
  std::optional<Area> area_;
  CellValue single_;
  std::int64_t rows_ = 1;
  std::int64_t columns_ = 1;
};

class FunctionArguments {
 public:
  // Largest rectangle an argument may be read as.
  static constexpr std::int64_t maxGridCells = 1'000'000;
  // Largest array read position by position with others (grid(index, rows,
  // columns)): a whole column of the sheet, which ROW(A:A) reads to its end.
  static constexpr std::int64_t maxArrayCells = std::max<std::int64_t>(maxGridCells, CellAddress::maxRows);

  FunctionArguments(std::span<const EvalValue> values, const Evaluator& evaluator)
      : values_(values), evaluator_(&evaluator) {}

  std::size_t count() const { return values_.size(); }
  // The argument as evaluated; an index past the end reads as missing.
  const EvalValue& at(std::size_t index) const;
  bool isMissing(std::size_t index) const { return at(index).isMissing(); }
  const Evaluator& evaluator() const { return *evaluator_; }
  const EvaluationContext& context() const { return evaluator_->context(); }

  // One value: areas by implicit intersection, missing as empty.
  CellValue value(std::size_t index) const;
  // Missing 0; otherwise numberValue of value(index).
  CellResult<Decimal> number(std::size_t index) const;
  // Missing gives `fallback`; otherwise number(index) as a double.
  CellResult<double> real(std::size_t index, double fallback) const;
  // number(index) truncated toward zero; #NUM! outside 64 bits.
  CellResult<std::int64_t> integer(std::size_t index) const;
  // Missing the empty text; otherwise textValue of value(index).
  CellResult<std::string> text(std::size_t index) const;

  // An area cut at the bottom and right to the sheet's used range (its
  // top-left cell alone on an empty sheet), at most maxGridCells (#NUM!); any
  // other argument a 1x1 grid of value(index), an error returned.
  CellResult<Grid> grid(std::size_t index) const;
  CellResult<GridView> view(std::size_t index) const;
  // An area re-sized to rows x columns from its top-left cell (#REF! off the
  // sheet, #NUM! beyond maxArrayCells); an element array computed at its
  // first rows x columns elements (#NUM! beyond maxArrayCells); any other
  // argument as grid(index).
  CellResult<Grid> grid(std::size_t index, std::int64_t rows, std::int64_t columns) const;
  CellResult<GridView> view(std::size_t index, std::int64_t rows, std::int64_t columns) const;
  // The values grid(index, rows, columns) reads from an area, or the
  // elements it computes of an element array, where the area memos keep
  // them (Evaluator::keptElements); null for any other argument, one that
  // grid() would refuse, or one not kept (a range is kept from its second
  // use in a run).
  const std::vector<CellValue>* keptValues(std::size_t index, std::int64_t rows, std::int64_t columns) const;
  // The values of `area`, row-major, as kept in the area memos; null when not kept.
  static const std::vector<CellValue>* keptValues(const EvaluationContext& context, const Area& area);
  // The values of `area`, row-major, into `values` (emptied first).
  static void read(const EvaluationContext& context, const Area& area, std::vector<CellValue>& values);

  // The value at (row, column) of an argument read as an array: an area's
  // cell there, an element array's element, any other argument's value.
  CellValue element(std::size_t index, std::int64_t row, std::int64_t column) const;

  // A rectangle's size in rows and columns.
  struct Shape {
    std::int64_t rows = 1;
    std::int64_t columns = 1;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  // The size an argument is written at: an area's or an element array's,
  // 1x1 for anything else.
  Shape writtenShape(std::size_t index) const;
  // How far an area reaches into its sheet's used range, counted from its
  // top-left cell and not beyond the area (at least 1x1); for an element
  // array how far its ranges reach, and with `positions` also how far the
  // positions that ROW or COLUMN read in it reach; 1x1 for anything else.
  Shape usedShape(std::size_t index, bool positions = false) const;
  // Arguments read together position by position (SUMPRODUCT, XNPV) are read
  // at one size: `written`, their common written size, cut at the bottom and
  // right to the furthest used row and column among them (with `positions`,
  // also to the furthest position ROW or COLUMN reads). A whole column then
  // reads as far as the data reaches, and positions beyond every used range,
  // blank in all of them, are never read.
  Shape cutShape(std::span<const std::size_t> indices, Shape written, bool positions = false) const;
  // The sum of the products of all arguments' elements along a line past
  // every used cell of the arguments (Evaluator::restProducts).
  RestAdded restProducts(const RestLine& line, const std::function<void(const Decimal&)>& add,
                         RestFailure& failure, RestReading& reading) const {
    return evaluator_->restProducts(values_, line, add, failure, reading);
  }

  // The numbers of the arguments from `from` on, in order: direct values
  // converted (text through the parser or #VALUE!, TRUE 1, empty 0), missing
  // 0, areas contributing only their numbers; the first error is returned.
  CellResult<std::vector<Decimal>> numbers(std::size_t from) const;
  // The same numbers handed one by one to `visit`, without a list.
  template <class F>
  std::optional<CellError> forEachNumber(std::size_t from, F&& visit) const;

  // COUNT: direct numbers, truth values and numeric texts; numbers in areas.
  std::int64_t countNumbers() const;
  // Whether COUNT counts a value given directly (not read from an area).
  static bool countsAsNumber(const CellValue& value);
  // COUNTA: every direct value but empty; non-empty stored cells in areas.
  std::int64_t countValues() const;

  // A date: number(index) below 0 or beyond 64 bits #NUM!, else its whole
  // days (the time of day dropped). Defined with the date functions.
  CellResult<std::int64_t> dateSerial(std::size_t index) const;
  // Payment timing: 0 when missing, else 1 for any non-zero number.
  // Defined with the financial functions.
  CellResult<double> paymentType(std::size_t index) const;

 private:
  CellResult<Area> clippedArea(const Area& area) const;
  CellResult<Area> resizedArea(const Area& area, std::int64_t rows, std::int64_t columns,
                               std::int64_t limit = maxGridCells) const;
  static CellResult<Grid> fill(const EvaluationContext& context, const Area& area);

  std::span<const EvalValue> values_;
  const Evaluator* evaluator_;
};

// --- Templates ------------------------------------------------------------

template <class F>
void GridView::forEach(F&& visit) const {
  if (!area_) {
    if (!single_.isEmpty()) visit(std::int64_t{0}, std::int64_t{0}, single_);
    return;
  }
  CellAddress origin = area_->range.start();
  context_->forEachCell(*area_, [&](CellAddress address, const CellValue& value) {
    return visit(std::int64_t{address.row - origin.row}, std::int64_t{address.column - origin.column}, value);
  });
}

template <class F>
std::optional<CellError> FunctionArguments::forEachNumber(std::size_t from, F&& visit) const {
  for (std::size_t i = from; i < values_.size(); ++i) {
    const EvalValue& argument = values_[i];
    if (argument.isMissing()) {
      visit(Decimal());
    } else if (argument.isArea()) {
      std::optional<CellError> failure;
      context().forEachCell(argument.area(), [&](CellAddress, const CellValue& value) {
        if (const Decimal* number = value.asNumber()) {
          visit(*number);
        } else if (const CellError* error = value.asError()) {
          failure = *error;
          return false;
        }
        return true;
      });
      if (failure) return failure;
    } else {
      auto number = numberValue(argument.value());
      if (!number) return number.error();
      visit(*number);
    }
  }
  return std::nullopt;
}

}  // namespace tavlo
