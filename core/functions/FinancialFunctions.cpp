#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> financialFunctions() {
  return {};
}

}  // namespace tavlo
