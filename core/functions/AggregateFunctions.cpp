#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/formula/ColumnPool.h"
#include "core/formula/ProductTerm.h"
#include "core/functions/DecimalSum.h"
#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/functions/RunMemo.h"

namespace tavlo {

namespace {

using functions::failure;
using functions::numberResult;

// The numbers of an area walked row-major from its top row: their sum up to
// the first error, how many there are (errors do not stop the count) and the
// first error.
struct AreaNumbers {
  DecimalSum total;
  std::int64_t count = 0;
  std::optional<CellError> error;

  void take(const CellValue& value) {
    if (const Decimal* number = value.asNumber()) {
      ++count;
      if (!error) total.add(*number);
    } else if (const CellError* found = value.asError()) {
      if (!error) error = *found;
    }
  }
};

void walkRows(const EvaluationContext& context, int sheet, CellAddress from, CellAddress to,
              AreaNumbers& numbers) {
  context.forEachCell(Area{sheet, CellRange(from, to)},
                      [&](CellAddress, const CellValue& value) { numbers.take(value); });
}

// Areas below this size are walked afresh every time.
constexpr std::int64_t minRunningCells = 64;

// Running totals (SUM($A$1:A2), SUM($A$1:A3), ...) read areas that share
// their top row and columns. Within one run each such area continues the walk
// of the longest shorter one already made, so 20,000 running totals visit
// each cell once instead of 200 million times. The walk's order and
// arithmetic are those of a walk from the top, so the results are the same;
// every formula cell inside the area is settled before the area is read.
AreaNumbers numbersOf(const EvaluationContext& context, const Area& area) {
  static const int tag = 0;
  const CellAddress start = area.range.start();
  const CellAddress end = area.range.end();
  AreaNumbers numbers;
  std::shared_ptr<void>* slot = nullptr;
  if (area.range.cellCount() >= minRunningCells) {
    Area anchor{area.sheet, CellRange(start, CellAddress(start.row, end.column))};
    slot = context.runCache(RunCacheKey{&tag, anchor, 0});
  }
  if (!slot) {
    walkRows(context, area.sheet, start, end, numbers);
    return numbers;
  }
  using Walk = GrowingWalk<AreaNumbers>;
  if (!*slot) *slot = std::make_shared<Walk>();
  return static_cast<Walk*>(slot->get())->at(start.row, end.row, [&](AreaNumbers& numbers, int from) {
    walkRows(context, area.sheet, CellAddress(from, start.column), end, numbers);
  });
}

// The sum and count of the numbers of SUM and AVERAGE, as forEachNumber reads
// them; the first error ends it.
CellResult<AreaNumbers> numberTotals(const FunctionArguments& arguments) {
  AreaNumbers totals;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    const EvalValue& argument = arguments.at(i);
    if (argument.isMissing()) {
      ++totals.count;
    } else if (argument.isArea() && totals.total.isFresh()) {
      // Nothing but zeros so far: the area's own sum from zero is the sum.
      AreaNumbers part = numbersOf(arguments.context(), argument.area());
      if (part.error) return Unexpected{*part.error};
      totals.total = part.total;
      totals.count += part.count;
    } else if (argument.isArea()) {
      std::optional<CellError> failure;
      arguments.context().forEachCell(argument.area(), [&](CellAddress, const CellValue& value) {
        if (const Decimal* number = value.asNumber()) {
          totals.total.add(*number);
          ++totals.count;
        } else if (const CellError* error = value.asError()) {
          failure = *error;
          return false;
        }
        return true;
      });
      if (failure) return Unexpected{*failure};
    } else {
      auto number = numberValue(argument.value());
      if (!number) return Unexpected{number.error()};
      totals.total.add(*number);
      ++totals.count;
    }
  }
  return totals;
}

CellValue sum(const FunctionArguments& arguments) {
  auto totals = numberTotals(arguments);
  if (!totals) return failure(totals.error());
  return numberResult(totals->total.value());
}

CellValue average(const FunctionArguments& arguments) {
  auto totals = numberTotals(arguments);
  if (!totals) return failure(totals.error());
  if (totals->count == 0) return failure(CellError::div0());
  return numberResult(totals->total.value() / Decimal(totals->count));
}

// MIN and MAX: the first of equal extremes is kept; no numbers at all gives 0.
template <class Better>
CellValue extreme(const FunctionArguments& arguments, Better better) {
  std::optional<Decimal> best;
  if (auto error = arguments.forEachNumber(0, [&](const Decimal& number) {
        if (!best || better(number, *best)) best = number;
      })) {
    return failure(*error);
  }
  return CellValue::number(best.value_or(Decimal()));
}

CellValue minimum(const FunctionArguments& arguments) {
  return extreme(arguments, [](const Decimal& a, const Decimal& b) { return a < b; });
}

CellValue maximum(const FunctionArguments& arguments) {
  return extreme(arguments, [](const Decimal& a, const Decimal& b) { return a > b; });
}

CellValue count(const FunctionArguments& arguments) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    const EvalValue& argument = arguments.at(i);
    if (argument.isArea()) {
      total += numbersOf(arguments.context(), argument.area()).count;
    } else if (argument.isValue() && FunctionArguments::countsAsNumber(argument.value())) {
      ++total;
    }
  }
  return CellValue::number(Decimal(total));
}

CellValue countA(const FunctionArguments& arguments) {
  return CellValue::number(Decimal(arguments.countValues()));
}

CellValue product(const FunctionArguments& arguments) {
  Decimal total(1);
  bool any = false;
  if (auto error = arguments.forEachNumber(0, [&](const Decimal& number) {
        total *= number;
        any = true;
      })) {
    return failure(*error);
  }
  return any ? numberResult(total) : CellValue::number(Decimal());
}

// The total of SUMPRODUCT with every array read at `cut` (rows, columns),
// positions beyond it added line by line, down each column and across each
// row past the cut: past every used cell each range reads the same along a
// way. Where positions read by ROW or COLUMN lie beyond the cut
// (`positionsBeyond`) the products along a line may still differ, and are
// summed from the formula (Evaluator::restProducts); none is returned when
// that cannot be told without reading every position (positions that
// differ both ways past both cuts), and #NUM! when the positions its lines
// would read one by one are more than an array may hold.
std::optional<CellValue> sumOfProducts(const FunctionArguments& arguments, FunctionArguments::Shape written,
                                       FunctionArguments::Shape cut, bool computed, bool positionsBeyond) {
  const auto [rows, columns] = cut;
  std::vector<Grid> grids;
  grids.reserve(arguments.count());
  // Long columns go back for the next formula's use, whichever way this one ends.
  struct GiveBack {
    std::vector<Grid>& grids;
    ~GiveBack() {
      for (Grid& grid : grids) ColumnPool::giveBack(std::move(grid.values));
    }
  } giveBack{grids};
  // Each argument's values: a range's where the area memos keep them, else read here.
  std::vector<const std::vector<CellValue>*> values;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    if (const auto* kept = arguments.keptValues(i, rows, columns)) {
      values.push_back(kept);
      continue;
    }
    auto grid = arguments.grid(i, rows, columns);
    if (!grid) return failure(grid.error());
    grids.push_back(std::move(*grid));
    values.push_back(&grids.back().values);
  }
  DecimalSum total;
  // The error of the earliest failing product, row by row: one within the
  // cut may follow one past it on an earlier row (whole rows), and a line
  // down one column may fail below where the next column's line does.
  std::optional<RestFailure> error;
  for (std::size_t position = 0; position < static_cast<std::size_t>(rows * columns); ++position) {
    ProductTerm term;
    for (const auto* column : values) term.multiply((*column)[position]);
    if (term.error) {
      error = RestFailure{*term.error, static_cast<std::int64_t>(position) / columns,
                          static_cast<std::int64_t>(position) % columns};
      break;
    }
    total.add(term.product);
  }
  if (computed) {
    // Where no closed form sums a line its positions are read one by one.
    // The lines are first told without reading any, counting how many each
    // would read: a formula whose lines together read more than the context
    // allows is refused at once, and one that reads none is done.
    RestReading reading{!positionsBeyond, 0, 0, arguments.context().onePositionLimit(),
                        FunctionArguments::maxGridCells};
    const DecimalSum withinCut = total;
    const std::optional<RestFailure> errorWithinCut = error;
    // The products along a line of `count` positions from (row, column) past
    // the cut, standing for `times` lines side by side the other way; once
    // an error is met, only positions before it are read, for one earlier.
    auto add = [&](std::int64_t row, std::int64_t column, std::int64_t count, bool alongRows,
                   std::int64_t times) {
      if (error) {
        if (alongRows) {
          count = std::min(count, error->row - row + (column < error->column ? 1 : 0));
        } else if (row == error->row) {
          count = std::min(count, error->column - column);
        } else if (row > error->row) {
          count = 0;
        }
      }
      if (count <= 0 || times <= 0) return RestAdded::added;
      if (!positionsBeyond) {
        // Past every position read by ROW or COLUMN one product stands for all.
        ProductTerm rest;
        for (std::size_t i = 0; i < arguments.count(); ++i) rest.multiply(arguments.element(i, row, column));
        if (rest.error) {
          error = RestFailure{*rest.error, row, column};
          return RestAdded::failed;
        }
        total.add(rest.product * Decimal(count * times));
        return RestAdded::added;
      }
      RestFailure failed;
      const RestAdded added = arguments.restProducts(
          {row, column, count, alongRows, times}, [&](const Decimal& part) { total.add(part); }, failed,
          reading);
      // Limited to the positions before it, a line fails earlier than the error kept.
      if (added == RestAdded::failed) error = failed;
      return added;
    };
    const std::int64_t rowsPast = written.rows - rows;
    const std::int64_t columnsPast = written.columns - columns;
    reading.lines = (rowsPast > 0 ? columns : 0) + (columnsPast > 0 ? rows : 0) +
                    (rowsPast > 0 && columnsPast > 0 ? 1 : 0);
    auto lines = [&] {
      RestAdded added = RestAdded::added;
      auto going = [&] { return added != RestAdded::unknown && added != RestAdded::refused; };
      for (std::int64_t column = 0; column < columns && going(); ++column)
        added = add(rows, column, rowsPast, true, 1);
      for (std::int64_t row = 0; row < rows && going(); ++row)
        added = add(row, columns, columnsPast, false, 1);
      if (going() && columnsPast > 0) added = add(rows, columns, rowsPast, true, columnsPast);
      return added;
    };
    RestAdded added = lines();
    if (added == RestAdded::unknown) return std::nullopt;
    if (added == RestAdded::refused || reading.exceeded()) return failure(CellError::num());
    if (!reading.read && reading.counted > 0) {
      total = withinCut;
      error = errorWithinCut;
      reading.read = true;
      reading.counted = 0;
      reading.spent = 0;
      added = lines();
      if (added == RestAdded::unknown) return std::nullopt;
      if (added == RestAdded::refused) return failure(CellError::num());
    }
  }
  if (error) return failure(error->error);
  return numberResult(total.value());
}

// The shape shared by all arrays is compared as written, then every array is
// read at that shape cut to where any of them stores cells: positions beyond
// every used range are blank in all arrays. Cutting each array on its own
// instead would make SUMPRODUCT(A1:A10, A2:A11) a shape error on a sheet
// whose data ends in row 10. Plain ranges add nothing there, but a computed
// array may (--(A:A="") counts blank rows): its products beyond the cut vary
// at most along a range repeated the other way, or through positions read
// by ROW or COLUMN, so one row and one column past the cut stand for all of
// them, as far as can be told from the formula (a zero condition times a
// row number is zero). Where that cannot be told, the arrays are read as
// far as those positions reach.
CellValue sumProduct(const FunctionArguments& arguments) {
  bool computed = false;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    if (arguments.at(i).isElementArray()) computed = true;
    if (arguments.at(i).isArea() || arguments.at(i).isElementArray()) continue;
    CellValue value = arguments.value(i);
    if (const CellError* error = value.asError()) return failure(*error);
  }
  const FunctionArguments::Shape written = arguments.writtenShape(0);
  std::vector<std::size_t> all(arguments.count());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
    if (arguments.writtenShape(i) != written) return failure(CellError::value());
  }
  const FunctionArguments::Shape cut = arguments.cutShape(all, written);
  const FunctionArguments::Shape reach = arguments.cutShape(all, written, true);
  if (reach != cut) {
    if (auto total = sumOfProducts(arguments, written, cut, computed, true)) return *total;
    // Lines that cannot be told apart: every position up to the reach is
    // read, and those past the cut count as read one by one.
    if (reach.rows * reach.columns - cut.rows * cut.columns > arguments.context().onePositionLimit())
      return failure(CellError::num());
  }
  return *sumOfProducts(arguments, written, reach, computed, false);
}

CellValue rank(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  auto reference = arguments.view(1);
  if (!reference) return failure(reference.error());
  bool ascending = false;
  if (arguments.count() > 2 && !arguments.isMissing(2)) {
    auto order = arguments.integer(2);
    if (!order) return failure(order.error());
    ascending = *order != 0;
  }
  bool present = false;
  std::int64_t ahead = 0;
  // Compared as the comparison operators compare (Decimal::settled).
  const Decimal ranked = number->settled();
  reference->forEach([&](std::int64_t, std::int64_t, const CellValue& value) {
    if (const Decimal* candidate = value.asNumber()) {
      const Decimal settled = candidate->settled();
      if (settled == ranked) present = true;
      if (ascending ? settled < ranked : settled > ranked) ++ahead;
    }
    return true;
  });
  if (!present) return failure(CellError::na());
  return CellValue::number(Decimal(ahead + 1));
}

}  // namespace

std::span<const FunctionSpec> aggregateFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"SUM", 1, FunctionSpec::anyCount, sum, {}, everyArgumentWhole},
      {"AVERAGE", 1, FunctionSpec::anyCount, average, {}, everyArgumentWhole},
      {"MIN", 1, FunctionSpec::anyCount, minimum, {}, everyArgumentWhole},
      {"MAX", 1, FunctionSpec::anyCount, maximum, {}, everyArgumentWhole},
      {"COUNT", 1, FunctionSpec::anyCount, count, {}, everyArgumentWhole},
      {"COUNTA", 1, FunctionSpec::anyCount, countA, {}, everyArgumentWhole},
      {"PRODUCT", 1, FunctionSpec::anyCount, product, {}, everyArgumentWhole},
      {"SUMPRODUCT", 1, FunctionSpec::anyCount, sumProduct, {}, everyArgumentWhole, PositionRead::none, true},
      {"RANK", 2, 3, rank, {}, wholeArguments({1})},
      {"RANK.EQ", 2, 3, rank, {}, wholeArguments({1})},
  };
  return specs;
}

}  // namespace tavlo
