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
  return numberResult(round(*number, scale));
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
  return numberResult(DecimalMath::floor(*number));
}

CellValue absolute(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  return numberResult(number->isNegative() ? -*number : *number);
}

CellValue modulo(const FunctionArguments& arguments) {
  auto number = arguments.number(0);
  if (!number) return failure(number.error());
  auto divisor = arguments.number(1);
  if (!divisor) return failure(divisor.error());
  if (divisor->isZero()) return failure(CellError::div0());
  Decimal quotient = DecimalMath::floor(*number / *divisor);
  Decimal remainder = *number - *divisor * quotient;
  // A quotient rounded in its last digit leaves the remainder one divisor
  // off; a quotient too long for 38 digits leaves nothing to trust, and a
  // remainder like 1E+62 for MOD(1E+100, 3) would be plainly wrong.
  auto magnitude = [](const Decimal& value) { return value.isNegative() ? -value : value; };
  if (!remainder.isZero() && remainder.isNegative() != divisor->isNegative()) remainder += *divisor;
  if (!remainder.isZero() && magnitude(remainder) >= magnitude(*divisor)) remainder -= *divisor;
  if (remainder.isNaN() || (!remainder.isZero() && (remainder.isNegative() != divisor->isNegative() ||
                                                    magnitude(remainder) >= magnitude(*divisor)))) {
    return failure(CellError::num());
  }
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
      {"ROUND", 2, 2, roundFunction}, {"ROUNDUP", 2, 2, roundUp}, {"ROUNDDOWN", 2, 2, roundDown},
      {"INT", 1, 1, integerPart},     {"ABS", 1, 1, absolute},    {"MOD", 2, 2, modulo},
      {"SQRT", 1, 1, squareRoot},     {"POWER", 2, 2, power},
  };
  return specs;
}

}  // namespace tavlo
