#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> logicalFunctions() {
  return {};
}

}  // namespace tavlo
