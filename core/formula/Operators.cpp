/*
 * Implements the value conversions and formula operators declared in the header, with every
 * failure returned as an error value. binaryOperation is the entry point for operators. It returns
 * the first error operand unchanged. Arithmetic reads numbers, truth values and blanks directly
 * and converts other operands through numberValue. Concatenation goes through textValue and is
 * capped by textResult. Comparisons reduce to the -1, 0 or 1 of compareValues. A power goes to
 * powerValue, which tries an exact decimal power before falling back to doubles.
 */
#include "core/formula/Operators.h"

#include <cmath>
#include <cstdint>

#include "core/formats/ValueFormatter.h"
#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

CellValue errorValue(CellError::Kind kind) {
  return CellValue::error(CellError(kind));
}

// A decimal result, or #NUM! when the decimal type overflowed.
CellValue numberResult(const Decimal& value) {
  // A NaN decimal is turned into #NUM! here, so arithmetic and percent results do not carry it
  // into a cell.
  if (value.isNaN()) return errorValue(CellError::Kind::num);
  return CellValue::number(value);
}

// Byte-wise uppercasing that truthValue uses when Text::isASCII holds; any other text goes through
// Text::uppercased.
std::string asciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Rank of a kind in the order numbers < texts < bools < errors.
int kindRank(CellValue::Kind kind) {
  switch (kind) {
    case CellValue::Kind::number:
      return 0;
    case CellValue::Kind::text:
      return 1;
    case CellValue::Kind::boolean:
      return 2;
    case CellValue::Kind::error:
      return 3;
    // compareValues replaces blanks before it ranks anything, so it never asks for this rank.
    case CellValue::Kind::empty:
      return 0;
  }
  return 0;
}

int sign(int comparison) {
  return comparison < 0 ? -1 : comparison > 0 ? 1 : 0;
}

// Static constants, so directNumber can return pointers to them that stay valid after it returns.
constexpr Decimal zeroNumber;
constexpr Decimal oneNumber{1};

// The number that numberValue gives for a number, a truth value or a blank,
// which need no reading; none for the rest.
const Decimal* directNumber(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::number:
      return value.asNumber();
    case CellValue::Kind::boolean:
      return *value.asBoolean() ? &oneNumber : &zeroNumber;
    case CellValue::Kind::empty:
      return &zeroNumber;
    default:
      // Texts and errors need parsing or propagating, which numberValue does after this returns
      // null.
      return nullptr;
  }
}

int compareNumbers(const Decimal& left, const Decimal& right) {
  // Compares the settled forms and folds the three-way ordering into exactly -1, 0 or 1, which
  // binaryOperation's comparisons rely on.
  auto order = left.settled() <=> right.settled();
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

CellValue arithmetic(BinaryOperator op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case BinaryOperator::add:
      return numberResult(a + b);
    case BinaryOperator::subtract:
      return numberResult(a - b);
    case BinaryOperator::multiply:
      return numberResult(a * b);
    case BinaryOperator::divide:
      // The divisor is tested before dividing, so 5/0 gives #DIV/0! rather than whatever the
      // decimal division would give.
      if (b.isZero()) return errorValue(CellError::Kind::div0);
      return numberResult(a / b);
    default:
      // binaryOperation calls this only for the five arithmetic operators, so every other case
      // here is power.
      return powerValue(a, b);
  }
}

}  // namespace

Expected<Decimal, CellError> numberValue(const CellValue& value) {
  // Order matters: after the direct kinds and errors, text is the only kind left, so asText is
  // never null on the next line.
  if (const Decimal* number = directNumber(value)) return *number;
  if (const CellError* error = value.asError()) return Unexpected{*error};
  // A text the parser rejects, such as "abc", falls through to #VALUE!.
  if (auto number = DecimalMath::parse(*value.asText())) return *number;
  return Unexpected{CellError(CellError::Kind::value)};
}

Expected<std::string, CellError> textValue(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::number:
      return generalText(*value.asNumber());
    case CellValue::Kind::text:
      return *value.asText();
    case CellValue::Kind::boolean:
      return std::string(*value.asBoolean() ? "TRUE" : "FALSE");
    case CellValue::Kind::empty:
      return std::string();
    case CellValue::Kind::error:
      return Unexpected{*value.asError()};
  }
  // Reached only for a kind outside the enumeration, since every case above returns.
  return std::string();
}

Expected<bool, CellError> truthValue(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::boolean:
      return *value.asBoolean();
    case CellValue::Kind::number:
      return !value.asNumber()->isZero();
    case CellValue::Kind::empty:
      return false;
    case CellValue::Kind::text: {
      const std::string& text = *value.asText();
      // Uppercasing first makes "true", "True" and "TRUE" all read as true.
      std::string upper = Text::isASCII(text) ? asciiUpper(text) : Text::uppercased(text);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      return Unexpected{CellError(CellError::Kind::value)};
    }
    case CellValue::Kind::error:
      return Unexpected{*value.asError()};
  }
  return false;
}

int compareValues(const CellValue& left, const CellValue& right) {
  using Kind = CellValue::Kind;
  // Two numbers or two texts, as conditions mostly compare, need none of the
  // conversions below.
  if (left.kind() == right.kind()) {
    if (left.isNumber()) return compareNumbers(*left.asNumber(), *right.asNumber());
    // The case-insensitive comparer may return any magnitude, so sign folds it to -1, 0 or 1.
    if (left.isText()) return sign(Text::compareCaseInsensitive(*left.asText(), *right.asText()));
  }
  static const CellValue emptyText = CellValue::text("");
  static const CellValue zero = CellValue::number(Decimal());
  static const CellValue falseValue = CellValue::boolean(false);
  const CellValue* l = &left;
  const CellValue* r = &right;
  // A blank on the left takes the right side's kind. Against text it is "", and against TRUE it is
  // less. Against FALSE it is equal, and against anything else it is 0.
  if (l->isEmpty()) {
    switch (r->kind()) {
      case Kind::text:
        l = &emptyText;
        break;
      case Kind::boolean:
        return *r->asBoolean() ? -1 : 0;
      default:
        l = &zero;
        break;
    }
  }
  if (r->isEmpty()) {
    // This switches on the caller's left, not on l. If both sides are blank, l is already zero and
    // r becomes zero too, so the two blanks compare equal.
    switch (left.kind()) {
      case Kind::text:
        r = &emptyText;
        break;
      case Kind::boolean:
        r = &falseValue;
        break;
      default:
        r = &zero;
        break;
    }
  }
  int leftRank = kindRank(l->kind());
  int rightRank = kindRank(r->kind());
  // Different kinds order by rank alone: 5 against "a" gives -1, and "a" against TRUE gives -1.
  if (leftRank != rightRank) return leftRank < rightRank ? -1 : 1;
  switch (l->kind()) {
    case Kind::number:
      return compareNumbers(*l->asNumber(), *r->asNumber());
    case Kind::text:
      return sign(Text::compareCaseInsensitive(*l->asText(), *r->asText()));
    case Kind::boolean:
      // FALSE orders before TRUE.
      return *l->asBoolean() == *r->asBoolean() ? 0 : *l->asBoolean() ? 1 : -1;
    default:
      // Two errors compare equal whatever their kinds.
      return 0;
  }
}

std::string generalText(const Decimal& value, int significantDigits) {
  return ValueFormatter::general(value, significantDigits);
}

std::size_t textLength(std::string_view text) {
  std::size_t units = 0;
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    // Continuation bytes have the pattern 10xxxxxx and are skipped, so each character counts once.
    if ((byte & 0xC0) != 0x80) ++units;  // a UTF-8 lead or ASCII byte starts a character
    // A lead byte of 0xF0 or more starts a four-byte sequence, which is one surrogate pair. For
    // example, "a€" followed by one emoji is 8 bytes but 4 units.
    if (byte >= 0xF0) ++units;           // beyond the basic plane: two units
  }
  return units;
}

CellValue textResult(std::string text) {
  // The byte length bounds the count from above, so most texts need no count.
  if (text.size() > maxTextLength && textLength(text) > maxTextLength)
    return errorValue(CellError::Kind::value);
  return CellValue::text(std::move(text));
}

CellValue negateValue(const CellValue& operand) {
  auto number = numberValue(operand);
  if (!number) return CellValue::error(number.error());
  // Negation does not pass through numberResult.
  return CellValue::number(-*number);
}

CellValue percentValue(const CellValue& operand) {
  auto number = numberValue(operand);
  if (!number) return CellValue::error(number.error());
  // 50 becomes 0.5. The division can only fail by overflow, which numberResult turns into #NUM!.
  return numberResult(*number / Decimal(100));
}

CellValue powerValue(const Decimal& base, const Decimal& exponent) {
  // A zero base is settled without any power: 0^0 is #NUM!, 0^-1 is #DIV/0!, and 0^2 is 0.
  if (base.isZero()) {
    if (exponent.isZero()) return errorValue(CellError::Kind::num);
    if (exponent.isNegative()) return errorValue(CellError::Kind::div0);
    return CellValue::number(Decimal());
  }
  bool whole = DecimalMath::isInteger(exponent);
  if (whole) {
    // toInt64 may give none for a whole number too large for it; such exponents, like those beyond
    // ±1024, skip the exact path.
    if (auto n = DecimalMath::toInt64(exponent); n && *n >= -1024 && *n <= 1024) {
      // Exact whenever the decimal type can hold every step; otherwise (1.05^30
      // needs 61 digits) the floating-point power below, as for larger exponents.
      auto power = Decimal::power(base, *n);
      if (!power.lost && !power.value.isNaN()) return CellValue::number(power.value);
    }
  }
  // A negative base with a fractional exponent, such as (-8)^0.5, has no real result and is #NUM!.
  // That also happens when fromDouble gives no decimal for the double result.
  if (!base.isNegative() || whole) {
    double result = std::pow(DecimalMath::toDouble(base), DecimalMath::toDouble(exponent));
    if (auto decimal = DecimalMath::fromDouble(result)) return CellValue::number(*decimal);
  }
  return errorValue(CellError::Kind::num);
}

CellValue binaryOperation(BinaryOperator op, const CellValue& left, const CellValue& right) {
  // The left error wins when both sides are errors. This holds for comparisons as well, so =A1=B1
  // with an error in A1 yields that error, not a truth value.
  if (left.kind() == CellValue::Kind::error) return left;
  if (right.kind() == CellValue::Kind::error) return right;
  switch (op) {
    case BinaryOperator::add:
    case BinaryOperator::subtract:
    case BinaryOperator::multiply:
    case BinaryOperator::divide:
    case BinaryOperator::power: {
      // Numbers and truth values, the common case, need no conversion.
      const Decimal* directLeft = directNumber(left);
      const Decimal* directRight = directNumber(right);
      if (directLeft && directRight) return arithmetic(op, *directLeft, *directRight);
      // Left is converted first, so when both sides fail to convert, the left side's error is the
      // one reported.
      auto a = numberValue(left);
      if (!a) return CellValue::error(a.error());
      auto b = numberValue(right);
      if (!b) return CellValue::error(b.error());
      return arithmetic(op, *a, *b);
    }
    case BinaryOperator::concat: {
      auto a = textValue(left);
      if (!a) return CellValue::error(a.error());
      auto b = textValue(right);
      if (!b) return CellValue::error(b.error());
      *a += *b;
      return textResult(std::move(*a));
    }
    default:
      break;
  }
  // Only comparison operators reach this point. compareValues yields exactly -1, 0 or 1, so the
  // equality tests below cover every order.
  int order = compareValues(left, right);
  bool result = false;
  switch (op) {
    case BinaryOperator::equal:
      result = order == 0;
      break;
    case BinaryOperator::notEqual:
      result = order != 0;
      break;
    case BinaryOperator::less:
      result = order == -1;
      break;
    case BinaryOperator::greater:
      result = order == 1;
      break;
    case BinaryOperator::lessOrEqual:
      result = order != 1;
      break;
    case BinaryOperator::greaterOrEqual:
      result = order != -1;
      break;
    // An operator with no case here yields FALSE.
    default:
      break;
  }
  return CellValue::boolean(result);
}

}  // namespace tavlo
