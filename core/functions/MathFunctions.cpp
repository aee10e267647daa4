#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> mathFunctions() {
  return {};
}

}  // namespace tavlo
