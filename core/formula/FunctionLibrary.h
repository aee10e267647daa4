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

struct FunctionSpec {
  // An upper bound of 255 stands for "any number".
  static constexpr int anyCount = 255;

  std::string_view name;  // canonical: upper case, no "_xlfn." prefix
  int minArguments = 0;
  int maxArguments = 0;
  FunctionImplementation evaluate = nullptr;
  ResizedArgument resized{};

  bool accepts(std::size_t count) const {
    return count >= static_cast<std::size_t>(minArguments) && count <= static_cast<std::size_t>(maxArguments);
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
