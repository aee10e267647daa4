#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> dateFunctions() {
  return {};
}

}  // namespace tavlo
