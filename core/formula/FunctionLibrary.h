#pragma once
// The registry of built-in functions: canonical name, accepted argument
// counts and implementation. The evaluator finds functions here; the
// recalculation plan uses the same registry to refuse unknown functions and
// wrong argument counts before evaluating anything.
//
// Registering functions: each family has one function in
// core/functions/FunctionFamilies.h returning a static table, e.g.
//
//   std::span<const FunctionSpec> mathFunctions() {
//     static constexpr FunctionSpec specs[] = {
//         {"ROUND", 2, 2, round},
//         {"SUMIF", 2, 3, sumIf, {.argument = 2, .shapeOf = 0}},
//     };
//     return specs;
//   }
//
// The library concatenates the families in the order math, aggregate,
// conditional, logical, lookup, date, text, financial, and refuses a name
// registered twice. The registry's table is defined beside the families, in
// core/functions/, so that nothing here includes the layer above.
//
// An implementation returns its CellValue; a failure is returned as
// CellValue::error(...) (throwing a CellError also works, but
// costs a throw per failing cell). The evaluator turns a number result that
// is the decimal NaN into #NUM!, and a text longer than maxTextLength into
// #VALUE!, whichever function made it.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formula/FunctionArguments.h"

namespace tavlo {

using FunctionImplementation = CellValue (*)(const FunctionArguments& arguments);

// An argument that a function reads at another shape than written: argument
// `argument` is read from its own top-left cell at the shape of argument
// `shapeOf` (SUMIF's sum range at the shape of its criteria range). The
// recalculation plan makes the formula depend on that rectangle, so the
// formula never reads a cell that is computed after it.
struct ResizedArgument {
  int argument = -1;
  int shapeOf = -1;
};

// The arguments a function reads whole, a range as a range (SUM's, a
// lookup's table), as bits: bit i for argument i; an argument from 64 on
// reads like argument 62 + i % 2, which fits every list that repeats (the
// range and criterion pairs of SUMIFS). Every other argument is read as one
// value. Inside SUMPRODUCT that decides how a range is taken: one given
// where one value is read is taken element by element, MONTH(Dates) giving
// one month per date; one read whole stays whole.
inline constexpr std::uint64_t everyArgumentWhole = ~std::uint64_t{0};
constexpr std::uint64_t wholeArguments(std::initializer_list<int> indices) {
  std::uint64_t bits = 0;
  for (int index : indices) bits |= std::uint64_t{1} << index;
  return bits;
}

// Where a positional function reads its range (ROW down the rows, COLUMN
// across the columns): its value differs from element to element only
// along that way.
enum class PositionRead : std::uint8_t { none, row, column };

// Where a function of numbers can give an error when every argument is a
// number, so that a sum over many positions can tell that it cannot there
// without computing each: `never` (its value is then a number of at most
// one digit more than its first argument: ABS, INT); only on its second
// argument, a count of places, outside 64 bits or moving the value out of
// range (`places`: ROUND); only on its second argument, a divisor, at 0 or
// with a quotient beyond 38 digits, its value below the divisor
// (`divisor`: MOD). `unknown` for every other function.
enum class NumberFailures : std::uint8_t { unknown, never, places, divisor };

struct FunctionSpec {
  // An upper bound of 255 stands for "any number".
  static constexpr int anyCount = 255;

  std::string_view name;  // canonical: upper case, no "_xlfn." prefix
  int minArguments = 0;
  int maxArguments = 0;
  FunctionImplementation evaluate = nullptr;
  ResizedArgument resized{};
  std::uint64_t whole = 0;  // see wholeArguments
  // Its value is where its argument stands (ROW, COLUMN), so taken element
  // by element it differs at every element along the way it reads, stored
  // cells or not.
  PositionRead positional = PositionRead::none;
  // It reads its arguments as arrays (SUMPRODUCT): an argument computed from
  // ranges, (Qty>20)*Amount, is computed element by element.
  bool readsArrays = false;
  NumberFailures onNumbers = NumberFailures::unknown;

  bool accepts(std::size_t count) const {
    return count >= static_cast<std::size_t>(minArguments) && count <= static_cast<std::size_t>(maxArguments);
  }
  bool readsWhole(std::size_t index) const {
    if (index >= 64) index = 62 + index % 2;
    return (whole >> index) & 1U;
  }
};

namespace FunctionLibrary {

// The function of that canonical name (exact, case-sensitive), or null.
const FunctionSpec* spec(std::string_view name);
// Every registered name, ascending.
std::vector<std::string_view> names();
// Upper case without the "_XLFN.", "_XLWS." and "_XLL." prefixes.
std::string canonicalName(std::string_view name);

}  // namespace FunctionLibrary

}  // namespace tavlo
