#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/functions/Criterion.h"
#include "core/functions/DecimalSum.h"
#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/functions/RunMemo.h"
#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using functions::failure;
using functions::numberResult;

struct Shape {
  std::int64_t rows = 1;
  std::int64_t columns = 1;
  std::int64_t count() const { return rows * columns; }
};

// The values of a criteria or sum range kept for a recalculation run: dense
// and row-major, with an index of equal values built when an equality
// criterion first asks for one. Many SUMIFS over one table then cost the
// cells they select, not a walk over the table each.
class AreaValues {
 public:
  AreaValues(const EvaluationContext& context, const Area& area)
      : values_(static_cast<std::size_t>(area.range.cellCount())) {
    CellAddress origin = area.range.start();
    std::int64_t columns = area.range.columnCount();
    context.forEachCell(area, [&](CellAddress address, const CellValue& value) {
      values_[static_cast<std::size_t>((address.row - origin.row) * columns +
                                       (address.column - origin.column))] = value;
    });
  }

  const CellValue& at(std::int64_t position) const { return values_[static_cast<std::size_t>(position)]; }
  std::size_t size() const { return values_.size(); }

  // Every position whose value meets the criterion, ascending. Criteria met
  // before in this run (a column of identical COUNTIFs) are answered from a
  // list of their matches; non-ASCII texts are folded once for every pattern.
  const std::vector<std::uint32_t>& matching(const Criterion& criterion) const {
    for (const auto& [met, positions] : matched_) {
      if (met == criterion) return positions;
    }
    std::vector<std::uint32_t> positions;
    if (const auto* found = candidates(criterion)) {
      for (std::uint32_t p : *found) {
        if (criterion.matches(values_[p])) positions.push_back(p);
      }
    } else {
      for (std::size_t i = 0; i < values_.size(); ++i) {
        if (criterion.matches(values_[i], folded(criterion, i)))
          positions.push_back(static_cast<std::uint32_t>(i));
      }
    }
    if (matched_.size() == maxKeptCriteria) matched_.erase(matched_.begin());
    matched_.emplace_back(criterion, std::move(positions));
    return matched_.back().second;
  }

  // The positions that may meet an equality criterion, ascending: exactly
  // those for a number or truth value, a superset for a text (the caller
  // checks each); null where the criterion cannot use the index.
  const std::vector<std::uint32_t>* candidates(const Criterion& criterion) const {
    if (criterion.comparison() != Criterion::Comparison::equal) return nullptr;
    const CellValue& operand = criterion.operand();
    const std::string* text = operand.asText();
    if (text && Wildcard::hasWildcardCharacters(*text)) return nullptr;
    if (!operand.isNumber() && !operand.isBoolean() && !text) return nullptr;
    if (!index_) buildIndex();
    static const std::vector<std::uint32_t> none;
    if (const Decimal* number = operand.asNumber()) {
      auto found = index_->numbers.find(*number);
      return found == index_->numbers.end() ? &none : &found->second;
    }
    if (const bool* truth = operand.asBoolean()) return &index_->truths[*truth ? 1 : 0];
    auto found = index_->texts.find(textKey(*text));
    return found == index_->texts.end() ? &none : &found->second;
  }

 private:
  struct Index {
    std::unordered_map<Decimal, std::vector<std::uint32_t>> numbers;  // numbers and numeric texts
    std::unordered_map<std::string, std::vector<std::uint32_t>> texts;
    std::vector<std::uint32_t> truths[2];
  };

  // Texts that a pattern without wildcards matches share this key.
  static std::string textKey(const std::string& text) { return Text::nfc(Text::lowercased(text)); }

  void buildIndex() const {
    index_ = std::make_unique<Index>();
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const CellValue& value = values_[i];
      auto position = static_cast<std::uint32_t>(i);
      if (const Decimal* number = value.asNumber()) {
        index_->numbers[number->settled()].push_back(position);
      } else if (const std::string* text = value.asText()) {
        // Equality with a number reads numeric text as that number.
        if (auto parsed = DecimalMath::parse(*text)) index_->numbers[parsed->settled()].push_back(position);
        index_->texts[textKey(*text)].push_back(position);
      } else if (const bool* truth = value.asBoolean()) {
        index_->truths[*truth ? 1 : 0].push_back(position);
      }
    }
  }

  // The folded text at a position, for a criterion that matches patterns
  // against a non-ASCII text (ASCII texts match byte by byte unfolded).
  const Wildcard::Folded* folded(const Criterion& criterion, std::size_t position) const {
    if (!criterion.matchesPatterns()) return nullptr;
    const std::string* text = values_[position].asText();
    if (!text || Text::isASCII(*text)) return nullptr;
    if (folded_.empty()) folded_.resize(values_.size());
    auto& slot = folded_[position];
    if (!slot) slot = std::make_unique<Wildcard::Folded>(*text);
    return slot.get();
  }

  static constexpr std::size_t maxKeptCriteria = 32;

  std::vector<CellValue> values_;
  mutable std::unique_ptr<Index> index_;
  mutable std::vector<std::unique_ptr<Wildcard::Folded>> folded_;
  mutable std::vector<std::pair<Criterion, std::vector<std::uint32_t>>> matched_;
};

// Below this many cells a range is read directly, without a memo.
constexpr std::int64_t memoThreshold = 64;

// A criteria or sum range read at the shape of the calculation: an area of a
// sheet, read through the run's memo of its values when there is one and cell
// by cell otherwise, or a single value standing for a one-cell range.
class Range {
 public:
  Range(const EvaluationContext& context, Area area) : context_(&context), area_(area) {
    if (area.range.cellCount() >= memoThreshold) {
      static const int tag = 0;
      memo_ = runMemo<AreaValues>(context, &tag, area,
                                  [&] { return std::make_shared<AreaValues>(context, area); });
    }
  }
  explicit Range(CellValue single) : single_(std::move(single)) {}

  // The value at a row-major position of the shape.
  const CellValue& at(std::int64_t position, const Shape& shape) const {
    if (memo_) return memo_->at(position);
    if (!area_) return single_;
    CellAddress origin = area_->range.start();
    return context_->value(area_->sheet, origin.row + static_cast<int>(position / shape.columns),
                           origin.column + static_cast<int>(position % shape.columns));
  }

  // The area behind the range; null for a single value.
  const Area* area() const { return area_ ? &*area_ : nullptr; }
  // Whether the run keeps the area's values (it was read before in this run).
  bool memoized() const { return memo_ != nullptr; }

  // How many positions `matching` would look at for the criterion.
  std::size_t cost(const Criterion& criterion, const Shape& shape) const {
    if (memo_) {
      if (const auto* candidates = memo_->candidates(criterion)) return candidates->size();
    }
    return static_cast<std::size_t>(shape.count());
  }

  // Every position whose value meets the criterion, ascending.
  std::vector<std::uint32_t> matching(const Criterion& criterion, const Shape& shape) const {
    std::vector<std::uint32_t> positions;
    if (memo_) return memo_->matching(criterion);
    if (!area_) {
      if (criterion.matches(single_)) positions.push_back(0);
      return positions;
    }
    CellAddress origin = area_->range.start();
    auto positionOf = [&](CellAddress address) {
      return static_cast<std::uint32_t>((address.row - origin.row) * shape.columns +
                                        (address.column - origin.column));
    };
    if (criterion.matches(CellValue())) {
      // Blank cells match, stored or not: start from every position and
      // strike out the stored cells that fail.
      std::vector<bool> meets(static_cast<std::size_t>(shape.count()), true);
      context_->forEachCell(*area_, [&](CellAddress address, const CellValue& value) {
        meets[positionOf(address)] = criterion.matches(value);
      });
      for (std::size_t i = 0; i < meets.size(); ++i) {
        if (meets[i]) positions.push_back(static_cast<std::uint32_t>(i));
      }
    } else {
      context_->forEachCell(*area_, [&](CellAddress address, const CellValue& value) {
        if (criterion.matches(value)) positions.push_back(positionOf(address));
      });
    }
    return positions;
  }

 private:
  const EvaluationContext* context_ = nullptr;
  std::optional<Area> area_;
  CellValue single_;
  const AreaValues* memo_ = nullptr;
};

// The range of argument `index` at `shape`: an area re-sized from its top-left
// cell; a single value only where the shape is one cell, since a value cannot
// stand for the other positions.
CellResult<Range> rangeAt(const FunctionArguments& arguments, std::size_t index, const Shape& shape) {
  if (arguments.at(index).isArea()) {
    auto view = arguments.view(index, shape.rows, shape.columns);
    if (!view) return Unexpected{view.error()};
    return Range(arguments.context(), *view->area());
  }
  CellValue single = arguments.value(index);
  if (const CellError* error = single.asError()) return Unexpected{*error};
  if (shape.count() > 1) return Unexpected{CellError::value()};
  return Range(std::move(single));
}

// The range of argument `index` cut to its sheet's used range, and its shape.
CellResult<std::pair<Range, Shape>> clippedRange(const FunctionArguments& arguments, std::size_t index) {
  auto view = arguments.view(index);
  if (!view) return Unexpected{view.error()};
  Shape shape{view->rows(), view->columns()};
  if (view->area()) return std::pair{Range(arguments.context(), *view->area()), shape};
  return std::pair{Range(view->at(0, 0)), shape};
}

CellResult<Criterion> criterionAt(const FunctionArguments& arguments, std::size_t index) {
  CellValue value = arguments.value(index);
  if (const CellError* error = value.asError()) return Unexpected{*error};
  return Criterion::parse(value);
}

struct Pair {
  Range range;
  Criterion criterion;
};

// Positions where every pair's criterion holds, ascending: the matches of
// the pair that looks at the fewest positions, narrowed by the others.
std::vector<std::uint32_t> selected(const std::vector<Pair>& pairs, const Shape& shape) {
  std::size_t first = 0;
  std::size_t cheapest = pairs[0].range.cost(pairs[0].criterion, shape);
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    std::size_t cost = pairs[i].range.cost(pairs[i].criterion, shape);
    if (cost < cheapest) {
      first = i;
      cheapest = cost;
    }
  }
  std::vector<std::uint32_t> positions = pairs[first].range.matching(pairs[first].criterion, shape);
  for (std::size_t i = 0; i < pairs.size() && !positions.empty(); ++i) {
    if (i == first) continue;
    const Pair& pair = pairs[i];
    std::erase_if(positions,
                  [&](std::uint32_t p) { return !pair.criterion.matches(pair.range.at(p, shape)); });
  }
  return positions;
}

struct Total {
  Decimal sum;
  std::int64_t count = 0;
};

// The numbers of `range` at the positions: an error there is the result,
// text, truth values and blanks are passed over.
CellResult<Total> total(const Range& range, const Shape& shape, const std::vector<std::uint32_t>& positions) {
  Total result;
  for (std::uint32_t position : positions) {
    const CellValue& value = range.at(position, shape);
    if (const Decimal* number = value.asNumber()) {
      result.sum += *number;
      ++result.count;
    } else if (const CellError* error = value.asError()) {
      return Unexpected{*error};
    }
  }
  if (result.sum.isNaN()) return Unexpected{CellError::num()};
  return result;
}

enum class Aggregate { sum, count, average };

CellValue finish(Aggregate aggregate, const Range& summed, const Shape& shape,
                 const std::vector<std::uint32_t>& positions) {
  if (aggregate == Aggregate::count)
    return CellValue::number(Decimal(static_cast<std::int64_t>(positions.size())));
  auto result = total(summed, shape, positions);
  if (!result) return failure(result.error());
  if (aggregate == Aggregate::sum) return CellValue::number(result->sum);
  if (result->count == 0) return failure(CellError::div0());
  return numberResult(result->sum / Decimal(result->count));
}

// What SUMIF, COUNTIF and AVERAGEIF gather over the positions of a criteria
// range, row-major from its top row: how many match, the sum and count of the
// numbers at the matching positions of the sum range (up to the first error
// there), and that first error.
struct Gathered {
  std::int64_t matches = 0;
  DecimalSum sum;
  std::int64_t numbers = 0;
  std::optional<CellError> error;
};

// Growing ranges (SUMIF($A$1:A2, ...), SUMIF($A$1:A3, ...), ...) with one
// criterion and one sum range anchor: within a run each continues the walk of
// the longest shorter one, as the running totals of SUM do. The positions are
// met in the order the one-off walk meets them, and the sum adds them in that
// order, so the result is the same.
std::optional<Gathered> gatheredGrowing(const EvaluationContext& context, const Area& criteria,
                                        const std::optional<Area>& summed, const Criterion& criterion) {
  static const int tag = 0;
  if (criteria.range.cellCount() < memoThreshold) return std::nullopt;
  const CellAddress start = criteria.range.start();
  const CellAddress end = criteria.range.end();
  Area anchor{criteria.sheet, CellRange(start, CellAddress(start.row, end.column))};
  std::shared_ptr<void>* slot = context.runCache(RunCacheKey{&tag, anchor, 0});
  if (!slot) return std::nullopt;
  struct Walk {
    Criterion criterion;
    std::optional<Area> sumAnchor;  // the sum range's sheet and top-left cell
    GrowingWalk<Gathered> walk;
  };
  using Walks = std::vector<Walk>;
  if (!*slot) *slot = std::make_shared<Walks>();
  Walks& walks = *static_cast<Walks*>(slot->get());
  std::optional<Area> sumAnchor;
  if (summed) sumAnchor = Area{summed->sheet, CellRange(summed->range.start())};
  auto walk = std::find_if(walks.begin(), walks.end(), [&](const Walk& w) {
    return w.criterion == criterion && w.sumAnchor == sumAnchor;
  });
  if (walk == walks.end()) {
    if (walks.size() >= 16) return std::nullopt;  // many criteria on one anchor: walk each afresh
    walks.push_back({criterion, sumAnchor, {}});
    walk = walks.end() - 1;
  }
  const int rowShift = summed ? summed->range.start().row - start.row : 0;
  const int columnShift = summed ? summed->range.start().column - start.column : 0;
  const int sumSheet = summed ? summed->sheet : criteria.sheet;
  return walk->walk.at(start.row, end.row, [&](Gathered& gathered, int from) {
    for (int row = from; row <= end.row; ++row) {
      for (int column = start.column; column <= end.column; ++column) {
        if (!criterion.matches(context.value(criteria.sheet, row, column))) continue;
        ++gathered.matches;
        if (gathered.error) continue;
        const CellValue& value = context.value(sumSheet, row + rowShift, column + columnShift);
        if (const Decimal* number = value.asNumber()) {
          gathered.sum.add(*number);
          ++gathered.numbers;
        } else if (const CellError* error = value.asError()) {
          gathered.error = *error;
        }
      }
    }
  });
}

CellValue finishGathered(Aggregate aggregate, const Gathered& gathered) {
  if (aggregate == Aggregate::count) return CellValue::number(Decimal(gathered.matches));
  if (gathered.error) return failure(*gathered.error);
  Decimal sum = gathered.sum.value();
  if (sum.isNaN()) return failure(CellError::num());
  if (aggregate == Aggregate::sum) return CellValue::number(sum);
  if (gathered.numbers == 0) return failure(CellError::div0());
  return numberResult(sum / Decimal(gathered.numbers));
}

// SUMIF, COUNTIF and AVERAGEIF: one range, one criterion, and a sum range
// read at the criteria range's shape from its own top-left cell.
CellValue singleCriterion(const FunctionArguments& arguments, Aggregate aggregate) {
  auto criteria = clippedRange(arguments, 0);
  if (!criteria) return failure(criteria.error());
  auto& [range, shape] = *criteria;
  std::optional<Range> summed;
  if (aggregate != Aggregate::count && arguments.count() > 2 && !arguments.isMissing(2)) {
    auto sumRange = rangeAt(arguments, 2, shape);
    if (!sumRange) return failure(sumRange.error());
    summed = std::move(*sumRange);
  }
  auto criterion = criterionAt(arguments, 1);
  if (!criterion) return failure(criterion.error());
  // An area new to this run (as every area of a growing range is) continues
  // a walk; an area read before is answered from its kept values.
  if (const Area* area = range.area(); area && !range.memoized() && (!summed || summed->area())) {
    std::optional<Area> sumArea;
    if (summed) sumArea = *summed->area();
    if (auto gathered = gatheredGrowing(arguments.context(), *area, sumArea, *criterion))
      return finishGathered(aggregate, *gathered);
  }
  std::vector<Pair> pairs{{range, std::move(*criterion)}};
  return finish(aggregate, summed ? *summed : range, shape, selected(pairs, shape));
}

// SUMIFS, AVERAGEIFS and COUNTIFS: the shape is that of argument 0 (cut to
// its used range); every criteria range must be written at the same size and
// is read at that shape.
CellValue multipleCriteria(const FunctionArguments& arguments, Aggregate aggregate) {
  auto first = clippedRange(arguments, 0);
  if (!first) return failure(first.error());
  auto& [shapeRange, shape] = *first;
  std::size_t from = aggregate == Aggregate::count ? 0 : 1;
  if ((arguments.count() - from) % 2 != 0) return failure(CellError::value());
  const EvalValue& written = arguments.at(0);
  std::vector<Pair> pairs;
  for (std::size_t i = from; i < arguments.count(); i += 2) {
    const EvalValue& range = arguments.at(i);
    if (written.isArea() && range.isArea() &&
        (written.area().range.rowCount() != range.area().range.rowCount() ||
         written.area().range.columnCount() != range.area().range.columnCount())) {
      return failure(CellError::value());
    }
    auto shaped = rangeAt(arguments, i, shape);
    if (!shaped) return failure(shaped.error());
    auto criterion = criterionAt(arguments, i + 1);
    if (!criterion) return failure(criterion.error());
    pairs.push_back({std::move(*shaped), std::move(*criterion)});
  }
  return finish(aggregate, shapeRange, shape, selected(pairs, shape));
}

CellValue sumIf(const FunctionArguments& arguments) {
  return singleCriterion(arguments, Aggregate::sum);
}
CellValue countIf(const FunctionArguments& arguments) {
  return singleCriterion(arguments, Aggregate::count);
}
CellValue averageIf(const FunctionArguments& arguments) {
  return singleCriterion(arguments, Aggregate::average);
}
CellValue sumIfs(const FunctionArguments& arguments) {
  return multipleCriteria(arguments, Aggregate::sum);
}
CellValue countIfs(const FunctionArguments& arguments) {
  return multipleCriteria(arguments, Aggregate::count);
}
CellValue averageIfs(const FunctionArguments& arguments) {
  return multipleCriteria(arguments, Aggregate::average);
}

}  // namespace

// COUNTIFS reads a range at every even place and a criterion at every odd
// one; SUMIFS and AVERAGEIFS put the range they sum in front of the pairs.
constexpr std::uint64_t evenArgumentsWhole = 0x5555'5555'5555'5555;
constexpr std::uint64_t oddArgumentsWhole = 0xAAAA'AAAA'AAAA'AAAA;

std::span<const FunctionSpec> conditionalFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"SUMIF", 2, 3, sumIf, {.argument = 2, .shapeOf = 0}, wholeArguments({0, 2})},
      {"SUMIFS", 3, FunctionSpec::anyCount, sumIfs, {}, oddArgumentsWhole | 1},
      {"COUNTIF", 2, 2, countIf, {}, wholeArguments({0})},
      {"COUNTIFS", 2, FunctionSpec::anyCount, countIfs, {}, evenArgumentsWhole},
      {"AVERAGEIF", 2, 3, averageIf, {.argument = 2, .shapeOf = 0}, wholeArguments({0, 2})},
      {"AVERAGEIFS", 3, FunctionSpec::anyCount, averageIfs, {}, oddArgumentsWhole | 1},
  };
  return specs;
}

}  // namespace tavlo
