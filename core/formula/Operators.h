#pragma once
// What formula operators do with cell values, and the three conversions most
// functions rest on: a value as a number, as text and as a truth value. All
// arithmetic is decimal; only a power the decimal type cannot compute exactly
// falls back to doubles. Errors are results, never thrown: the conversions
// return the error met, the operators return it as their value.

#include <string>
#include <string_view>

#include "core/formula/Expected.h"
#include "core/formula/FormulaNode.h"
#include "core/model/Cell.h"
#include "platform/Decimal.h"

namespace tavlo {

// Longest text a formula may produce; a longer one is #VALUE!, so a chain of
// cells that each double a text cannot exhaust memory.
inline constexpr std::size_t maxTextLength = 32'767;

// Number: itself; text through the decimal parser (blanks, sign, exponent,
// trailing "%") or #VALUE!; TRUE 1, FALSE 0; empty 0; an error is returned.
Expected<Decimal, CellError> numberValue(const CellValue& value);
// Text: numbers in General with 15 significant digits, "TRUE"/"FALSE",
// empty text for empty; an error is returned.
Expected<std::string, CellError> textValue(const CellValue& value);
// Truth: bool itself; number not zero; empty false; text "TRUE"/"FALSE" in
// any case, other text #VALUE!; an error is returned.
Expected<bool, CellError> truthValue(const CellValue& value);
// Ordering -1, 0 or 1: numbers before texts (case-insensitive) before truth
// values before errors; empty takes the kind of the other side.
int compareValues(const CellValue& left, const CellValue& right);

// A number as the General format shows it with `significantDigits` digits:
// plain digits from 1e-9 to below 1e15, otherwise "1.5E+20" style.
std::string generalText(const Decimal& value, int significantDigits = 15);

CellValue negateValue(const CellValue& operand);
CellValue percentValue(const CellValue& operand);
CellValue binaryOperation(BinaryOperator op, const CellValue& left, const CellValue& right);
// The power rule shared with POWER: exact decimal powers for whole exponents
// up to 1024 where every step is exact, doubles otherwise; #NUM! where no
// finite result exists.
CellValue powerValue(const Decimal& base, const Decimal& exponent);
// Length in UTF-16 code units, the unit of the text limit: it bounds memory
// (a grapheme can hold any number of combining marks; a code unit cannot).
std::size_t textLength(std::string_view text);
// A text result, or #VALUE! when it is longer than maxTextLength.
CellValue textResult(std::string text);

}  // namespace tavlo
