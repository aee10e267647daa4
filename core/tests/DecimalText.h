#pragma once
// Decimals written as text, for tests that compare exact values.

#include "core/model/DecimalMath.h"

namespace tavlo {

inline Decimal dec(const char* text) {
  return *DecimalMath::parse(text);
}

}  // namespace tavlo
