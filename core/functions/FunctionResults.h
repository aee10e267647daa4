#pragma once
// Result builders shared by the built-in function families (internal to
// core/functions: each family's .cpp includes this after FunctionFamilies.h).

#include <utility>

#include "core/model/Cell.h"

namespace tavlo::functions {

// The error value a function gives back.
inline CellValue failure(CellError error) {
  return CellValue::error(std::move(error));
}

// A computed number, or #NUM! where the arithmetic could not give one.
inline CellValue numberResult(const Decimal& value) {
  return value.isNaN() ? failure(CellError::num()) : CellValue::number(value);
}

}  // namespace tavlo::functions
