#pragma once
// The built-in functions, one table per family. FunctionLibrary concatenates
// them in this order (core/functions/FunctionLibrary.cpp); see
// core/formula/FunctionLibrary.h for how to register.

#include <span>

#include "core/formula/FunctionLibrary.h"

namespace tavlo {

std::span<const FunctionSpec> mathFunctions();
std::span<const FunctionSpec> aggregateFunctions();
std::span<const FunctionSpec> conditionalFunctions();
std::span<const FunctionSpec> logicalFunctions();
std::span<const FunctionSpec> lookupFunctions();
std::span<const FunctionSpec> dateFunctions();
std::span<const FunctionSpec> textFunctions();
std::span<const FunctionSpec> financialFunctions();

}  // namespace tavlo
