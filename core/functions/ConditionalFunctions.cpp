#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> conditionalFunctions() {
  return {};
}

}  // namespace tavlo
