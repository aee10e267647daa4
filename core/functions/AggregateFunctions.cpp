#include <algorithm>
#include <optional>
#include <vector>

#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"

namespace tavlo {

namespace {

using functions::failure;
using functions::numberResult;

CellValue sum(const FunctionArguments& arguments) {
  Decimal total;
  if (auto error = arguments.forEachNumber(0, [&](const Decimal& number) { total += number; })) {
    return failure(*error);
  }
  return numberResult(total);
}

CellValue average(const FunctionArguments& arguments) {
  Decimal total;
  std::int64_t count = 0;
  if (auto error = arguments.forEachNumber(0, [&](const Decimal& number) {
        total += number;
        ++count;
      })) {
    return failure(*error);
  }
  if (count == 0) return failure(CellError::div0());
  return numberResult(total / Decimal(count));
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
  return CellValue::number(Decimal(arguments.countNumbers()));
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

// The shape shared by all arrays is compared as written, then every array is
// read at that shape cut to where any of them stores cells: positions beyond
// every used range are blank in all arrays and add nothing. Cutting each
// array on its own instead would make SUMPRODUCT(A1:A10, A2:A11) a shape
// error on a sheet whose data ends in row 10.
CellValue sumProduct(const FunctionArguments& arguments) {
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    if (arguments.at(i).isArea()) continue;
    CellValue value = arguments.value(i);
    if (const CellError* error = value.asError()) return failure(*error);
  }
  const FunctionArguments::Shape written = arguments.writtenShape(0);
  std::vector<std::size_t> all(arguments.count());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
    if (arguments.writtenShape(i) != written) return failure(CellError::value());
  }
  const auto [rows, columns] = arguments.cutShape(all, written);

  std::vector<Grid> grids;
  grids.reserve(arguments.count());
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    auto grid = arguments.grid(i, rows, columns);
    if (!grid) return failure(grid.error());
    grids.push_back(std::move(*grid));
  }
  Decimal total;
  for (std::size_t position = 0; position < static_cast<std::size_t>(rows * columns); ++position) {
    Decimal term(1);
    for (const Grid& grid : grids) {
      const CellValue& value = grid.values[position];
      if (const Decimal* number = value.asNumber()) {
        term *= *number;
      } else if (const CellError* error = value.asError()) {
        return failure(*error);
      } else {
        term = Decimal();
      }
    }
    total += term;
  }
  return numberResult(total);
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
  reference->forEach([&](std::int64_t, std::int64_t, const CellValue& value) {
    if (const Decimal* candidate = value.asNumber()) {
      if (*candidate == *number) present = true;
      if (ascending ? *candidate < *number : *candidate > *number) ++ahead;
    }
    return true;
  });
  if (!present) return failure(CellError::na());
  return CellValue::number(Decimal(ahead + 1));
}

}  // namespace

std::span<const FunctionSpec> aggregateFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"SUM", 1, FunctionSpec::anyCount, sum},
      {"AVERAGE", 1, FunctionSpec::anyCount, average},
      {"MIN", 1, FunctionSpec::anyCount, minimum},
      {"MAX", 1, FunctionSpec::anyCount, maximum},
      {"COUNT", 1, FunctionSpec::anyCount, count},
      {"COUNTA", 1, FunctionSpec::anyCount, countA},
      {"PRODUCT", 1, FunctionSpec::anyCount, product},
      {"SUMPRODUCT", 1, FunctionSpec::anyCount, sumProduct},
      {"RANK", 2, 3, rank},
      {"RANK.EQ", 2, 3, rank},
  };
  return specs;
}

}  // namespace tavlo
