/*
 * Reads and checks the arguments of AI tool calls. It turns JSON members into strings, numbers,
 * flags, lists, objects and sheet references, and throws AIToolError with a client-facing message
 * when a value has the wrong shape. A missing member and a JSON null both read as absent. The
 * readers accept other types where the meaning is clear: numbers where text is asked for, number
 * text where numbers are, and 0/1 or "true"/"false" where flags are. It also parses A1 ranges,
 * line spans and hex colors, and turns cell values back into JSON.
 */
#include "Tavlo/ai/AIToolArguments.h"

#include <cmath>

#include "Tavlo/ai/AIToolError.h"
#include "core/model/DecimalMath.h"
#include "platform/NumberText.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Builds an error message from the member's name and the rest of the sentence.
std::string named(std::string_view name, std::string_view rest) {
  return std::string(name) + std::string(rest);
}

// The member, or none when it is missing, null, or arguments is not an object.
const JSONValue* member(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = arguments[name];
  return value && !value->isNull() ? value : nullptr;
}

// A whole number within 64 bits as its digits (-0 gives 0); otherwise the
// shortest text that reads back as the same double.
std::string numberText(double value) {
  // The bounds are -2^63 and 2^63, both exact as doubles. -2^63 fits in int64 but 2^63 does not,
  // hence the < on the upper side. Example: 42.0 gives "42", while 2.5 goes to the shortest text.
  if (value == std::trunc(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return NumberText::shortest(value);
}

// The C locale's reading of a whole text: optional sign, digits with "." and an
// optional exponent; infinities and NaN are not numbers here.
std::optional<double> readNumber(std::string_view text) {
  text = Text::trimmed(text);
  // A single leading plus is dropped; a second sign right after it, as in "+-5" or "++5", is
  // refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  std::optional<double> value = NumberText::parseDouble(text);
  // An infinite or NaN result is refused, however the parser reached it.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool isHexDigit(char c) {
  // Only uppercase letters are accepted, which is why parseHexColor uppercases first.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string echoed(std::string_view text) {
  // The cut falls on a grapheme boundary, so no character is split. The ellipsis is added only
  // when something was cut.
  const std::size_t end = Text::graphemeOffset(text, echoLength);
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "\u2026";
}

std::optional<std::string> optionalString(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  if (std::optional<std::string_view> text = value->stringValue()) return std::string(*text);
  // A JSON number given for a text member is turned into text, e.g. 42 gives "42".
  if (std::optional<double> number = value->doubleValue()) return numberText(*number);
  throw AIToolError(named(name, " must be a string."));
}

void requireAbsolutePath(std::string_view name, std::string_view path, std::string_view example) {
  // Only a leading '/', a bare "~" or a leading "~/" pass; relative paths and "~name" forms are
  // refused.
  if (path.starts_with('/') || path == "~" || path.starts_with("~/")) return;
  throw AIToolError(std::string(name) + " must be an absolute path or one starting with ~ (like " +
                    std::string(example) + ").");
}

std::string requiredString(std::string_view name, const JSONValue& arguments) {
  std::optional<std::string> text = optionalString(name, arguments);
  // Whitespace-only text counts as missing, but the returned text keeps its spaces.
  if (!text || Text::trimmed(*text).empty()) throw AIToolError(named(name, " is required."));
  return *text;
}

std::optional<std::vector<std::string>> optionalStringList(std::string_view name,
                                                           const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  const JSONValue::Array* list = value->arrayValue();
  if (!list) throw AIToolError(named(name, " must be a list."));
  std::vector<std::string> texts;
  texts.reserve(list->size());
  for (const JSONValue& entry : *list) {
    std::optional<std::string_view> text = entry.stringValue();
    // Unlike optionalString, entries that are numbers are refused rather than turned into text.
    if (!text) throw AIToolError("Every entry of " + std::string(name) + " must be a string.");
    texts.emplace_back(*text);
  }
  return texts;
}

std::optional<JSONValue::Object> optionalObject(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  if (const JSONValue::Object* object = value->objectValue()) return *object;
  throw AIToolError(named(name, " must be an object."));
}

std::optional<bool> optionalBool(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  if (std::optional<bool> flag = value->boolValue()) return flag;
  // 0 and 1 are the only numbers accepted, e.g. 2 falls through to the error. Text is matched
  // without regard to case.
  if (std::optional<double> number = value->doubleValue()) {
    if (*number == 0) return false;
    if (*number == 1) return true;
  }
  if (std::optional<std::string_view> text = value->stringValue()) {
    if (Text::equalsCaseInsensitive(*text, "true")) return true;
    if (Text::equalsCaseInsensitive(*text, "false")) return false;
  }
  throw AIToolError(named(name, " must be true or false."));
}

std::optional<double> optionalNumber(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  // A finite JSON number is taken first; text goes through readNumber, so " 12.5 " gives 12.5.
  if (std::optional<double> number = value->doubleValue(); number && std::isfinite(*number)) return number;
  if (std::optional<std::string_view> text = value->stringValue()) {
    if (std::optional<double> number = readNumber(*text)) return number;
  }
  throw AIToolError(named(name, " must be a number."));
}

std::optional<std::int64_t> optionalWholeNumber(std::string_view name, const JSONValue& arguments) {
  std::optional<double> number = optionalNumber(name, arguments);
  if (!number) return std::nullopt;
  // The value must be whole and below 1e9 in magnitude, so the cast cannot overflow. Example: 2.0
  // gives 2, while 2.5 and 1e9 are refused.
  if (*number != std::trunc(*number) || std::fabs(*number) >= 1e9) {
    throw AIToolError(named(name, " must be a whole number."));
  }
  return static_cast<std::int64_t>(*number);
}

std::optional<JSONValue::Array> optionalList(std::string_view name, const JSONValue& arguments) {
  const JSONValue* value = member(name, arguments);
  if (!value) return std::nullopt;
  if (const JSONValue::Array* list = value->arrayValue()) return *list;
  throw AIToolError(named(name, " must be a list."));
}

RangeReference parseRangeReference(std::string_view text) {
  std::string_view trimmed = Text::trimmed(text);
  RangeReference reference;
  std::string_view rangePart = trimmed;
  // The last '!' splits sheet from range, so a quoted sheet name holding '!' still works:
  // "'A!B'!C3" gives sheet A!B and range C3.
  if (std::size_t bang = trimmed.rfind('!'); bang != std::string_view::npos) {
    std::string_view sheetPart = trimmed.substr(0, bang);
    rangePart = trimmed.substr(bang + 1);
    std::string sheet(sheetPart);
    // A quoted name is unwrapped and doubled quotes collapse, e.g. "'Q1''s'!A1" gives Q1's. An
    // unquoted name is kept as written.
    if (sheetPart.size() > 1 && sheetPart.front() == '\'' && sheetPart.back() == '\'') {
      sheet.clear();
      std::string_view inner = sheetPart.substr(1, sheetPart.size() - 2);
      for (std::size_t i = 0; i < inner.size(); ++i) {
        sheet += inner[i];
        // Skips the second quote of a doubled pair.
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
      }
    }
    reference.sheet = std::move(sheet);
  }
  std::optional<CellRange> range = CellRange::parse(rangePart);
  // The message echoes the text as given, untrimmed.
  if (!range) throw AIToolError(echoed(text) + " is not a cell or range like B2, A1:C10, C:E or 3:5.");
  reference.range = *range;
  return reference;
}

CellAddress parseCellReference(std::string_view text) {
  std::optional<CellAddress> cell = CellAddress::fromA1(Text::trimmed(text));
  if (!cell) throw AIToolError(echoed(text) + " is not a cell like B2.");
  return *cell;
}

std::string parseHexColor(std::string_view text, std::string_view name) {
  std::string digits(Text::trimmed(text));
  for (char& c : digits) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The '#' is optional and is stripped after uppercasing.
  if (digits.starts_with('#')) digits.erase(0, 1);
  bool valid = digits.size() == 6 || digits.size() == 8;
  for (char c : digits) valid = valid && isHexDigit(c);
  if (!valid) throw AIToolError(named(name, " must be a hex color like #C00000."));
  // Six digits get "FF" in front, so every result has eight: "#c00000" gives "FFC00000".
  return digits.size() == 6 ? "FF" + digits : digits;
}

LineSpan parseLineSpan(std::string_view text, bool columns) {
  std::optional<LineSpan> span = columns ? CellRange::columnSpan(text) : CellRange::rowSpan(text);
  if (!span) {
    throw AIToolError(columns ? "columns must be like \"C\" or \"B:D\"."
                              : "rows must be like \"3\" or \"3:5\".");
  }
  return *span;
}

std::optional<CellRange> clipToUsedRange(const CellRange& range, const std::optional<CellRange>& usedRange) {
  // Ranges that are not whole rows or columns pass unchanged. Whole rows or columns are cut to the
  // block from A1 to the used range's end, and give none on an empty sheet. Example: C:E with a
  // used range ending at D20 gives C1:D20.
  if (!range.coversAllRows() && !range.coversAllColumns()) return range;
  if (!usedRange) return std::nullopt;
  return range.intersection(CellRange(CellAddress(0, 0), usedRange->end()));
}

std::string lineSpanLabel(bool columns, int start, int end) {
  auto name = [columns](int line) {
    // Lines count from 0. Columns are named by letter and rows by their number plus one, so
    // (false, 2, 4) gives "3:5".
    return columns ? CellAddress::columnName(line) : std::to_string(line + 1);
  };
  return start == end ? name(start) : name(start) + ":" + name(end);
}

JSONValue jsonNumber(const Decimal& number) {
  const double value = DecimalMath::toDouble(number);
  // JSON has no infinity, so a decimal that converts to a non-finite double becomes null.
  return std::isfinite(value) ? JSONValue(value) : JSONValue(nullptr);
}

JSONValue jsonValue(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::number:
      return jsonNumber(*value.asNumber());
    case CellValue::Kind::text:
      return JSONValue(*value.asText());
    case CellValue::Kind::boolean:
      return JSONValue(*value.asBoolean());
    case CellValue::Kind::error:
      // An error cell is sent as its code; an empty cell falls through to null.
      return JSONValue(value.asError()->code());
    case CellValue::Kind::empty:
      break;
  }
  return JSONValue(nullptr);
}

}  // namespace tavlo
