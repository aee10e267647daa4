#include <algorithm>
#include <cmath>

#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/model/DecimalMath.h"

namespace tavlo {

namespace {

using functions::failure;
using functions::numberResult;

// Any digit count beyond the decimal type's reach rounds like the nearest one
// inside it (every digit kept, or everything rounded away), so clamping first
// keeps an enormous count from overflowing the scale arithmetic.
constexpr std::int64_t digitLimit = Decimal::maxExponent + 2 * Decimal::maxDigits + 10;

template <class Round>
CellValue roundWith(const FunctionArguments& arguments, Round round) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  auto digits = arguments.integer(1);
  if (!digits) return failure(digits.error());
  std::int64_t scale = std::clamp(*digits, -digitLimit, digitLimit);
  return numberResult(round(number->settled(scale), scale));
}

CellValue roundFunction(const FunctionArguments& arguments) {
  return roundWith(arguments, [](const Decimal& value, std::int64_t scale) {
    return DecimalMath::round(value, scale, RoundingMode::plain);
  });
}

CellValue roundUp(const FunctionArguments& arguments) {
  return roundWith(arguments, DecimalMath::roundAwayFromZero);
}

CellValue roundDown(const FunctionArguments& arguments) {
  return roundWith(arguments, DecimalMath::truncate);
}

CellValue integerPart(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  return numberResult(DecimalMath::floor(number->settled(0)));
}

CellValue absolute(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  return numberResult(number->isNegative() ? -*number : *number);
}

// The remainder n − d × floor(n ÷ d), worked out on the coefficients as whole
// numbers: both values scaled to the smaller of their exponents, the
// remainder of those integers, rounded to 38 digits only at the end. Working
// in decimals instead, d × floor(n ÷ d) is rounded to 38 digits and may cancel
// against n into a wrong remainder (0 for MOD(1.234E+50, 7), which is 3).
// The caller has made sure the quotient has at most 38 digits, which bounds
// the scaling loop.
Decimal exactRemainder(const Decimal& n, const Decimal& d) {
  using Coefficient = Decimal::Coefficient;
  constexpr Coefficient most = ~Coefficient{0};
  int exponent = std::min(n.exponent(), d.exponent());
  // The divisor at the common exponent. Beyond 128 bits it exceeds the
  // number's coefficient: |n| is then the remainder itself, or across signs
  // |d| − |n|, which is d + n.
  Coefficient divisor = d.coefficient();
  for (int i = exponent; i < d.exponent(); ++i) {
    if (divisor > most / 10) return n.isNegative() == d.isNegative() ? n : d + n;
    divisor *= 10;
  }
  auto addModulo = [divisor](Coefficient a, Coefficient b) {
    return a >= divisor - b ? a - (divisor - b) : a + b;
  };
  Coefficient remainder = n.coefficient() % divisor;
  for (int i = exponent; i < n.exponent(); ++i) {
    Coefficient times10 = 0;
    for (int k = 0; k < 10; ++k) times10 = addModulo(times10, remainder);
    remainder = times10;
  }
  if (remainder == 0) return Decimal();
  // The remainder takes the divisor's sign: across signs it is |d| − r.
  if (n.isNegative() != d.isNegative()) remainder = divisor - remainder;
  return Decimal::make(d.isNegative(), remainder, exponent);
}

CellValue modulo(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  auto divisor = arguments.number(1);
  if (!divisor) return failure(divisor.error());
  if (divisor->isZero()) return failure(CellError::div0());
  // A quotient beyond 38 digits is refused: the decimal division cannot even
  // state it (MOD(1E+100, 3)).
  Decimal quotient = *number / *divisor;
  if (quotient.isNaN() || !(quotient.magnitude() < DecimalMath::powerOfTen(Decimal::maxDigits))) {
    return failure(CellError::num());
  }
  // The quotient is what MOD cuts to a whole number. When it settles to one,
  // the number is a multiple of the divisor but for a residue (MOD(1/3*3, 1),
  // MOD(1, 1/3)): no remainder. With 34 or more integer digits it keeps no
  // fraction among its settled digits, and the remainder is the exact one;
  // so too where the number has 34 or more: its digits down to the units
  // are its own, and what the quotient would settle away is the remainder,
  // as a cut of the number to tens or hundreds reads it.
  if (DecimalMath::exponent10(quotient) < Decimal::settledDigits - 1 &&
      DecimalMath::exponent10(*number) < Decimal::settledDigits - 1 &&
      DecimalMath::isInteger(quotient.settled(0)))
    return CellValue::number(Decimal());
  Decimal remainder = exactRemainder(*number, *divisor);
  if (remainder.isNaN()) return failure(CellError::num());
  return CellValue::number(remainder);
}

// Square roots are one of the few places where binary floating point is the
// rule: the root of the double, written back through its shortest text.
CellValue squareRoot(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  if (number->isNegative() && !number->isZero()) return failure(CellError::num());
  auto root = DecimalMath::fromDouble(std::sqrt(DecimalMath::toDouble(*number)));
  if (!root) return failure(CellError::num());
  return numberResult(*root);
}

CellValue power(const FunctionArguments& arguments) {
  auto base = arguments.number(0);
  if (!base) return failure(base.error());
  auto exponent = arguments.number(1);
  if (!exponent) return failure(exponent.error());
  return powerValue(*base, *exponent);
}

}  // namespace

std::span<const FunctionSpec> mathFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"ROUND", 2, 2, roundFunction, {}, 0, PositionRead::none, false, NumberFailures::places},
      {"ROUNDUP", 2, 2, roundUp, {}, 0, PositionRead::none, false, NumberFailures::places},
      {"ROUNDDOWN", 2, 2, roundDown, {}, 0, PositionRead::none, false, NumberFailures::places},
      {"INT", 1, 1, integerPart, {}, 0, PositionRead::none, false, NumberFailures::never},
      {"ABS", 1, 1, absolute, {}, 0, PositionRead::none, false, NumberFailures::never},
      {"MOD", 2, 2, modulo, {}, 0, PositionRead::none, false, NumberFailures::divisor},
      {"SQRT", 1, 1, squareRoot},     {"POWER", 2, 2, power},
  };
  return specs;
}

}  // namespace tavlo
