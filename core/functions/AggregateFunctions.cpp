#include "core/functions/FunctionFamilies.h"

namespace tavlo {

namespace {

CellValue count(const FunctionArguments& arguments) {
  return CellValue::number(Decimal(arguments.countNumbers()));
}

CellValue countA(const FunctionArguments& arguments) {
  return CellValue::number(Decimal(arguments.countValues()));
}

}  // namespace

std::span<const FunctionSpec> aggregateFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"COUNT", 1, FunctionSpec::anyCount, count},
      {"COUNTA", 1, FunctionSpec::anyCount, countA},
  };
  return specs;
}

}  // namespace tavlo
