#include "core/functions/FunctionFamilies.h"

namespace tavlo {

std::span<const FunctionSpec> textFunctions() {
  return {};
}

}  // namespace tavlo
