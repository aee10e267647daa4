#pragma once
// Addresses and ranges written the way a person writes them, for tests that
// place cells by their A1 names.

#include "core/model/CellAddress.h"

namespace tavlo {

inline CellAddress at(const char* a1) {
  return *CellAddress::fromA1(a1);
}
inline CellRange range(const char* a1) {
  return *CellRange::fromA1(a1);
}

}  // namespace tavlo
