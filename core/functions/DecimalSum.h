#pragma once
// A running sum of decimals that adds exactly in a wide integer at one
// exponent and makes one normalised Decimal at the end, instead of
// normalising after every addition. Its value is always the one adding the
// same numbers one by one with Decimal gives: while every partial sum is held
// exactly both agree, and once one would not be (more than 38 digits at the
// common exponent, or past the largest decimal) the sum continues with
// Decimal addition from the last exact partial sum, as the one-by-one
// addition does.

#include <cstdint>
#include <optional>

#include "platform/Decimal.h"

namespace tavlo {

class DecimalSum {
 public:
  void add(const Decimal& x) noexcept {
    if (rounded_) {
      *rounded_ += x;
      return;
    }
    if (x.isZero()) return;  // s + 0 is s exactly
    if (x.isNaN()) {
      fallBack(x);
      return;
    }
    const Wide c = x.isNegative() ? -static_cast<Wide>(x.coefficient()) : static_cast<Wide>(x.coefficient());
    if (!started_) {
      coefficient_ = c;
      exponent_ = x.exponent();
      started_ = true;
      return;
    }
    Wide sum = coefficient_;
    int exponent = exponent_;
    Wide term = c;
    if (x.exponent() > exponent) {
      if (!scale(term, x.exponent() - exponent)) return fallBack(x);
    } else if (x.exponent() < exponent) {
      if (!scale(sum, exponent - x.exponent())) return fallBack(x);
      exponent = x.exponent();
    }
    // Both are below 10^38 in magnitude, but two such add up past 2^127:
    // the addition is checked, never left to overflow.
    if (__builtin_add_overflow(sum, term, &sum)) return fallBack(x);
    if (sum >= limit || sum <= -limit || pastLargest(sum, exponent)) return fallBack(x);
    coefficient_ = sum;
    exponent_ = exponent;
  }

  // True while nothing but zeros was added: the sum is then exactly 0, and
  // continuing it is the same as starting another sum.
  bool isFresh() const noexcept { return !started_ && !rounded_; }

  Decimal value() const noexcept {
    if (rounded_) return *rounded_;
    if (!started_ || coefficient_ == 0) return Decimal();
    bool negative = coefficient_ < 0;
    return Decimal::make(negative, static_cast<Decimal::Coefficient>(negative ? -coefficient_ : coefficient_),
                         exponent_);
  }

 private:
  using Wide = __int128;

  // 10^38, made once at compile time: computed at each use it would cost
  // more than the addition.
  static constexpr Wide limit = [] {
    Wide p = 1;
    for (int i = 0; i < Decimal::maxDigits; ++i) p *= 10;
    return p;
  }();

  // value * 10^n while it stays below 10^38 in magnitude.
  static bool scale(Wide& value, int n) noexcept {
    for (; n > 0; --n) {
      if (value >= limit / 10 || value <= -limit / 10) return false;
      value *= 10;
    }
    return true;
  }

  // Whether coefficient * 10^exponent is beyond the largest decimal, where
  // the one-by-one sum has overflowed and stays so.
  static bool pastLargest(Wide coefficient, int exponent) noexcept {
    if (exponent <= Decimal::maxExponent - Decimal::maxDigits + 1) return false;
    Wide bound = 1;  // 10^(digits the leading one may stand past the exponent)
    for (int i = exponent; i <= Decimal::maxExponent; ++i) bound *= 10;
    return coefficient >= bound || coefficient <= -bound;
  }

  void fallBack(const Decimal& x) noexcept { rounded_ = value() + x; }

  Wide coefficient_ = 0;
  int exponent_ = 0;
  bool started_ = false;
  std::optional<Decimal> rounded_;
};

}  // namespace tavlo
