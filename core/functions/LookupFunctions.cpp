#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> lookupFunctions() {
  return {};
}

}  // namespace tavlo
