#pragma once
// One product of a sum of products, as SUMPRODUCT forms it from the
// elements at one position: the first error is the product (later factors
// are not read), a number multiplies, and any other value (text, truth
// value, blank) makes it 0. Shared by the road that reads the positions
// within the used cells and the one that sums the positions past them, so
// that both form a product alike.

#include <optional>

#include "core/model/Cell.h"
#include "platform/Decimal.h"

namespace tavlo {

struct ProductTerm {
  Decimal product{1};
  bool started = false;  // product is no longer the 1 it starts at, which needs no multiplying
  std::optional<CellError> error;

  void multiply(const CellValue& factor) {
    if (error) return;
    if (const Decimal* number = factor.asNumber()) {
      product = started ? product * *number : *number;
    } else if (const CellError* failed = factor.asError()) {
      error = *failed;
    } else {
      product = Decimal();
    }
    started = true;
  }
};

}  // namespace tavlo
