#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/functions/RunMemo.h"
#include "core/functions/Wildcard.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using functions::failure;

// Only numbers, texts and truth values are ever compared with a lookup
// value, and only with one of their own kind.
bool comparable(const CellValue& candidate, const CellValue& value) {
  return candidate.kind() == value.kind() && !value.isEmpty() && !value.isError();
}

// A lookup array: one row or one column of an area, or a single value, as a
// sequence of candidates. Searches visit only the stored cells: blanks never
// match and never stop a walk.
class Line {
 public:
  Line(const EvaluationContext& context, Area area) : context_(&context), area_(area) {}
  explicit Line(CellValue single) : single_(std::move(single)) {}

  const std::optional<Area>& area() const { return area_; }
  std::int64_t length() const { return area_ ? area_->range.cellCount() : 1; }

  // Each stored candidate with its index, in array order; false stops.
  template <class F>
  void forEach(F&& visit) const {
    if (!area_) {
      if (!single_.isEmpty()) visit(std::int64_t{0}, single_);
      return;
    }
    CellAddress origin = area_->range.start();
    context_->forEachCell(*area_, [&](CellAddress address, const CellValue& value) -> bool {
      return visit(std::int64_t{address.row - origin.row} + (address.column - origin.column), value);
    });
  }

 private:
  const EvaluationContext* context_ = nullptr;
  std::optional<Area> area_;
  CellValue single_;
};

// An index of a lookup array for exact searches: for each distinct value the
// first and last position holding it. Kept for the recalculation run, so
// repeated exact lookups into one table cost a hash probe each.
class LineIndex {
 public:
  explicit LineIndex(const Line& line) {
    line.forEach([&](std::int64_t index, const CellValue& value) {
      if (const Decimal* number = value.asNumber()) {
        note(numbers_[number->settled()], index);
      } else if (const std::string* text = value.asText()) {
        note(texts_[Text::caseFold(*text)], index);
      } else if (const bool* truth = value.asBoolean()) {
        note(truths_[*truth ? 1 : 0], index);
      }
      return true;
    });
  }

  std::optional<std::int64_t> find(const CellValue& value, bool last) const {
    const Span* span = nullptr;
    if (const Decimal* number = value.asNumber()) {
      auto found = numbers_.find(number->settled());
      if (found != numbers_.end()) span = &found->second;
    } else if (const std::string* text = value.asText()) {
      auto found = texts_.find(Text::caseFold(*text));
      if (found != texts_.end()) span = &found->second;
    } else if (const bool* truth = value.asBoolean()) {
      span = &truths_[*truth ? 1 : 0];
    }
    if (!span || span->first < 0) return std::nullopt;
    return last ? span->last : span->first;
  }

 private:
  struct Span {
    std::int64_t first = -1;
    std::int64_t last = -1;
  };
  static void note(Span& span, std::int64_t index) {
    if (span.first < 0) span.first = index;
    span.last = index;
  }

  std::unordered_map<Decimal, Span> numbers_;
  std::unordered_map<std::string, Span> texts_;
  Span truths_[2];
};

// Below this many cells a walk is cheaper than building an index.
constexpr std::int64_t indexThreshold = 32;

const LineIndex* indexFor(const EvaluationContext& context, const Line& line) {
  if (!line.area() || line.length() < indexThreshold) return nullptr;
  static const int tag = 0;
  return runMemo<LineIndex>(context, &tag, *line.area(), [&] { return std::make_shared<LineIndex>(line); });
}

// The first (or, searching backwards, the last) candidate equal to the
// value; with wildcards allowed a text holding "*", "?" or "~" is a pattern.
std::optional<std::int64_t> exactSearch(const EvaluationContext& context, const CellValue& value,
                                        const Line& line, bool wildcards, bool backwards = false) {
  std::optional<std::int64_t> found;
  const std::string* text = value.asText();
  if (wildcards && text && Wildcard::hasWildcardCharacters(*text)) {
    Wildcard::Pattern pattern(*text);
    line.forEach([&](std::int64_t index, const CellValue& candidate) {
      const std::string* candidateText = candidate.asText();
      if (candidateText && pattern.matches(*candidateText)) found = index;
      return backwards || !found;
    });
    return found;
  }
  if (value.isEmpty() || value.isError()) return std::nullopt;
  if (const LineIndex* index = indexFor(context, line)) return index->find(value, backwards);
  line.forEach([&](std::int64_t index, const CellValue& candidate) {
    if (comparable(candidate, value) && compareValues(candidate, value) == 0) found = index;
    return backwards || !found;
  });
  return found;
}

// For sorted data: the last candidate before the first one that passes the
// value (greater for ascending data, smaller for descending).
std::optional<std::int64_t> approximateSearch(const CellValue& value, const Line& line, bool descending) {
  std::optional<std::int64_t> found;
  line.forEach([&](std::int64_t index, const CellValue& candidate) {
    if (!comparable(candidate, value)) return true;
    int order = compareValues(candidate, value);
    if (descending ? order < 0 : order > 0) return false;
    found = index;
    return true;
  });
  return found;
}

// The candidate closest to the value among those below it (or above it),
// the first in search order among equally close ones.
std::optional<std::int64_t> nearestSearch(const CellValue& value, const Line& line, bool larger,
                                          bool backwards) {
  std::optional<std::int64_t> found;
  CellValue best;
  line.forEach([&](std::int64_t index, const CellValue& candidate) {
    if (!comparable(candidate, value)) return true;
    int order = compareValues(candidate, value);
    if (larger ? order <= 0 : order >= 0) return true;
    if (found) {
      int closer = compareValues(candidate, best);
      if (larger ? closer > 0 : closer < 0) return true;
      // Walking forwards the earlier of two equals stays; backwards the later
      // one comes first in search order.
      if (closer == 0 && !backwards) return true;
    }
    found = index;
    best = candidate;
    return true;
  });
  return found;
}

CellResult<CellValue> lookupValue(const FunctionArguments& arguments) {
  CellValue value = arguments.value(0);
  if (const CellError* error = value.asError()) return Unexpected{*error};
  return value;
}

// Whether an optional argument was written with something in it.
bool given(const FunctionArguments& arguments, std::size_t index) {
  return index < arguments.count() && !arguments.isMissing(index);
}

// Whether an optional argument was written at all, even empty. A written but
// empty match argument ("VLOOKUP(6,J1:K10,2,)") reads as FALSE or 0, an exact
// match, as files from other programs mean it; only a truly absent one keeps
// the approximate default.
bool written(const FunctionArguments& arguments, std::size_t index) {
  return index < arguments.count();
}

Line lineOf(const FunctionArguments& arguments, const GridView& view) {
  if (view.area()) return Line(arguments.context(), *view.area());
  return Line(view.at(0, 0));
}

CellValue vLookup(const FunctionArguments& arguments) {
  auto value = lookupValue(arguments);
  if (!value) return failure(value.error());
  auto table = arguments.view(1);
  if (!table) return failure(table.error());
  auto column = arguments.integer(2);
  if (!column) return failure(column.error());
  if (*column <= 0) return failure(CellError::value());
  if (*column > table->columns()) return failure(CellError::ref());
  bool approximate = true;
  if (written(arguments, 3)) {
    auto truth = truthValue(arguments.value(3));
    if (!truth) return failure(truth.error());
    approximate = *truth;
  }
  Line firstColumn =
      table->area()
          ? Line(arguments.context(),
                 Area{table->area()->sheet, CellRange(table->area()->range.start(),
                                                      CellAddress(table->area()->range.end().row,
                                                                  table->area()->range.start().column))})
          : Line(table->at(0, 0));
  auto row = approximate ? approximateSearch(*value, firstColumn, false)
                         : exactSearch(arguments.context(), *value, firstColumn, true);
  if (!row) return failure(CellError::na());
  return table->at(*row, *column - 1);
}

CellValue match(const FunctionArguments& arguments) {
  auto value = lookupValue(arguments);
  if (!value) return failure(value.error());
  auto array = arguments.view(1);
  if (!array) return failure(array.error());
  if (array->rows() > 1 && array->columns() > 1) return failure(CellError::na());
  std::int64_t type = 1;
  if (written(arguments, 2)) {
    auto written = arguments.integer(2);
    if (!written) return failure(written.error());
    type = *written;
  }
  Line line = lineOf(arguments, *array);
  auto found = type == 0 ? exactSearch(arguments.context(), *value, line, true)
                         : approximateSearch(*value, line, type < 0);
  if (!found) return failure(CellError::na());
  return CellValue::number(Decimal(*found + 1));
}

CellValue index(const FunctionArguments& arguments) {
  auto row = arguments.integer(1);
  if (!row) return failure(row.error());
  std::int64_t column = 1;
  bool columnOmitted = !given(arguments, 2);
  if (!columnOmitted) {
    auto written = arguments.integer(2);
    if (!written) return failure(written.error());
    column = *written;
  }
  const EvalValue& array = arguments.at(0);
  if (!array.isArea()) {
    if (*row <= 1 && column <= 1) return arguments.value(0);
    return failure(CellError::ref());
  }
  const CellRange& range = array.area().range;
  std::int64_t r = *row;
  std::int64_t c = column;
  if (columnOmitted && range.rowCount() > 1) {
    if (range.columnCount() != 1 || r <= 0) return failure(CellError::value());
  } else if (columnOmitted) {
    // A one-row area: the second argument counts along the row.
    if (r <= 0) return failure(CellError::value());
    c = r;
    r = 1;
  } else if (r <= 0 || c <= 0) {
    return failure(CellError::value());
  }
  if (r > range.rowCount() || c > range.columnCount()) return failure(CellError::ref());
  return arguments.context().value(array.area().sheet, range.start().row + static_cast<int>(r - 1),
                                   range.start().column + static_cast<int>(c - 1));
}

CellValue xLookup(const FunctionArguments& arguments) {
  auto value = lookupValue(arguments);
  if (!value) return failure(value.error());
  auto lookup = arguments.view(1);
  if (!lookup) return failure(lookup.error());
  if (lookup->rows() != 1 && lookup->columns() != 1) return failure(CellError::value());
  auto results = arguments.view(2, lookup->rows(), lookup->columns());
  if (!results) return failure(results.error());
  std::int64_t matchMode = 0;
  if (given(arguments, 4)) {
    auto written = arguments.integer(4);
    if (!written) return failure(written.error());
    matchMode = *written;
  }
  bool backwards = false;
  if (given(arguments, 5)) {
    auto written = arguments.integer(5);
    if (!written) return failure(written.error());
    backwards = *written < 0;
  }
  Line line = lineOf(arguments, *lookup);
  auto found = exactSearch(arguments.context(), *value, line, matchMode == 2, backwards);
  if (!found && (matchMode == -1 || matchMode == 1))
    found = nearestSearch(*value, line, matchMode == 1, backwards);
  if (found) {
    std::int64_t row = *found / lookup->columns();
    std::int64_t column = *found % lookup->columns();
    // A single value is a one-by-one return array: it answers the first
    // position, and a later one has nothing to return.
    if (row >= results->rows() || column >= results->columns()) return failure(CellError::value());
    return results->at(row, column);
  }
  if (given(arguments, 3)) return arguments.value(3);
  return failure(CellError::na());
}

// ROW and COLUMN: the formula's own position without an argument, else the
// first row or column of the area.
template <bool rows>
CellValue position(const FunctionArguments& arguments) {
  CellAddress address;
  if (!given(arguments, 0)) {
    address = arguments.context().currentCell();
  } else if (arguments.at(0).isArea()) {
    // Taken element by element (ROW(A2:A9) inside SUMPRODUCT), each
    // element's own row.
    const Area& area = arguments.at(0).area();
    address = arguments.evaluator().elementCell(area).value_or(area.range.start());
  } else {
    return failure(CellError::value());
  }
  return CellValue::number(Decimal(std::int64_t{rows ? address.row : address.column} + 1));
}

template <bool rows>
CellValue extent(const FunctionArguments& arguments) {
  const EvalValue& array = arguments.at(0);
  if (!array.isArea()) return CellValue::number(Decimal(1));
  const CellRange& range = array.area().range;
  return CellValue::number(Decimal(rows ? range.rowCount() : range.columnCount()));
}

}  // namespace

std::span<const FunctionSpec> lookupFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"VLOOKUP", 3, 4, vLookup, {}, wholeArguments({1})},    {"MATCH", 2, 3, match, {}, wholeArguments({1})},
      {"INDEX", 2, 3, index, {}, wholeArguments({0})},        {"XLOOKUP", 3, 6, xLookup, {.argument = 2, .shapeOf = 1}, wholeArguments({1, 2})},
      {"ROW", 0, 1, position<true>, {}, 0, PositionRead::row},
      {"COLUMN", 0, 1, position<false>, {}, 0, PositionRead::column},
      {"ROWS", 1, 1, extent<true>, {}, everyArgumentWhole},  {"COLUMNS", 1, 1, extent<false>, {}, everyArgumentWhole},
  };
  return specs;
}

}  // namespace tavlo
