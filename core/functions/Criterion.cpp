/*
 * Turns a criterion value into a comparison and an operand, then tests cell values against it.
 * parse strips a leading sign, and operandFrom reads what follows as a number, TRUE/FALSE, empty
 * or text. The constructor compiles a text operand into a shared wildcard pattern and settles a
 * numeric one. matches dispatches on the operand's kind: empty, boolean and error operands allow
 * only equality tests, numbers go to matchesNumber and texts to matchesText, both ending in
 * ordered.
 */
#include "core/functions/Criterion.h"

#include <array>
#include <utility>

#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using Comparison = Criterion::Comparison;

// A number is tried before TRUE/FALSE. An empty rest gives an empty operand, so "=" alone matches
// blanks and "<>" alone matches non-blanks.
CellValue operandFrom(std::string_view rest) {
  if (rest.empty()) return CellValue();
  if (auto number = DecimalMath::parse(rest)) return CellValue::number(*number);
  if (Text::equalsCaseInsensitive(rest, "TRUE")) return CellValue::boolean(true);
  if (Text::equalsCaseInsensitive(rest, "FALSE")) return CellValue::boolean(false);
  return CellValue::text(rest);
}

}  // namespace

Criterion::Criterion(Comparison comparison, CellValue operand)
    : comparison_(comparison), operand_(std::move(operand)) {
  // pattern_ is set only for text operands; matchesText dereferences it without a check.
  if (const std::string* text = operand_.asText()) {
    pattern_ = std::make_shared<const Wildcard::Pattern>(*text);
  } else if (const Decimal* number = operand_.asNumber()) {
    // Matched as the comparison operators compare (Decimal::settled).
    operand_ = CellValue::number(number->settled());
  }
}

Criterion Criterion::parse(const CellValue& criterion) {
  const std::string* text = criterion.asText();
  // Non-text criteria such as the number 5 or TRUE keep their kind and test equality.
  if (!text) return Criterion(Comparison::equal, criterion);
  // Two-character signs first, so "<=" is not read as "<" followed by "=".
  static constexpr std::array<std::pair<std::string_view, Comparison>, 6> signs{{
      {"<=", Comparison::lessOrEqual},
      {">=", Comparison::greaterOrEqual},
      {"<>", Comparison::notEqual},
      {"<", Comparison::less},
      {">", Comparison::greater},
      {"=", Comparison::equal},
  }};
  std::string_view rest = *text;
  for (const auto& [sign, comparison] : signs) {
    if (rest.starts_with(sign)) return Criterion(comparison, operandFrom(rest.substr(sign.size())));
  }
  // Unsigned text is an equality test, so "5" becomes the number 5 and "app*" a pattern.
  return Criterion(Comparison::equal, operandFrom(rest));
}

bool Criterion::ordered(int order) const {
  switch (comparison_) {
    case Comparison::equal:
      return order == 0;
    case Comparison::notEqual:
      return order != 0;
    case Comparison::less:
      return order < 0;
    case Comparison::lessOrEqual:
      return order <= 0;
    case Comparison::greater:
      return order > 0;
    case Comparison::greaterOrEqual:
      return order >= 0;
  }
  // Reached only if comparison_ holds a value outside the enum.
  return false;
}

bool Criterion::matches(const CellValue& value) const {
  return matches(value, nullptr);
}

bool Criterion::matches(const CellValue& value, const Wildcard::Folded* folded) const {
  bool isEqualityTest = comparison_ == Comparison::equal || comparison_ == Comparison::notEqual;
  switch (operand_.kind()) {
    case CellValue::Kind::empty: {
      if (!isEqualityTest) return false;
      const std::string* text = value.asText();
      // Empty text counts as blank as well, so "=" matches both an empty cell and "".
      bool blank = value.isEmpty() || (text && text->empty());
      return blank == (comparison_ == Comparison::equal);
    }
    case CellValue::Kind::boolean:
    case CellValue::Kind::error:
      // CellValue equality: same kind and same truth value or error.
      if (!isEqualityTest) return false;
      return (value == operand_) == (comparison_ == Comparison::equal);
    case CellValue::Kind::number:
      return matchesNumber(*operand_.asNumber(), value);
    case CellValue::Kind::text:
      return matchesText(*operand_.asText(), value, folded);
  }
  return false;
}

bool Criterion::matchesNumber(const Decimal& operand, const CellValue& value) const {
  if (const Decimal* number = value.asNumber()) {
    // The three-way order is collapsed to -1, 0 or 1. For example, operand 10, cell 12 and ">="
    // give 1, so the cell matches.
    auto order = number->settled() <=> operand;
    return ordered(order < 0 ? -1 : order > 0 ? 1 : 0);
  }
  if (const std::string* text = value.asText()) {
    // Numeric text takes part in equality only, never in ordering.
    if (comparison_ != Comparison::equal && comparison_ != Comparison::notEqual) return false;
    auto number = DecimalMath::parse(*text);
    bool equal = number && number->settled() == operand;
    return equal == (comparison_ == Comparison::equal);
  }
  // Blanks, booleans and errors never equal a number, so only "<>" accepts them.
  return comparison_ == Comparison::notEqual;
}

bool Criterion::matchesText(const std::string& operand, const CellValue& value,
                            const Wildcard::Folded* folded) const {
  const std::string* text = value.asText();
  // A non-text cell never matches a text operand, so only "<>" accepts it.
  if (!text) return comparison_ == Comparison::notEqual;
  auto matchesPattern = [&] {
    return folded ? pattern_->matchesFolded(folded->units) : pattern_->matches(*text);
  };
  switch (comparison_) {
    case Comparison::equal:
      return matchesPattern();
    case Comparison::notEqual:
      return !matchesPattern();
    default:
      // Ordering ignores wildcards and compares case-insensitively, so "<b" matches "Apple".
      return ordered(Text::compareCaseInsensitive(*text, operand));
  }
}

}  // namespace tavlo
