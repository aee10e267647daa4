/*
 * Turns a typed text into a CellInput by trying readers in a fixed order: empty text clears, a
 * lone "=" grapheme with more after it makes a formula, and a leading apostrophe forces text.
 * After that the trimmed text is tried as a boolean, a year-first date, a protected digit string,
 * a percentage, a plain decimal and a grouped or yen amount. A text no reader accepts becomes a
 * text value holding the untrimmed input. Each reader returns std::nullopt to pass the text on,
 * and number results carry the format their shape suggests.
 */
#include "core/formats/CellInput.h"

#include <cstdint>
#include <vector>

#include "core/formats/DateSerial.h"
#include "core/model/DecimalMath.h"
#include "core/model/IntegerText.h"
#include "platform/Text.h"

namespace tavlo {
namespace {

// The built-in number formats that typed text suggests.
constexpr int kThousands = 3;       // "#,##0"
constexpr int kThousandsCents = 4;  // "#,##0.00"
constexpr int kPercent = 9;         // "0%"
constexpr int kPercentCents = 10;   // "0.00%"
constexpr int kDate = 14;           // "yyyy/m/d"
constexpr int kDateTime = 22;       // "yyyy/m/d h:mm"
// Custom codes for yen amounts; the quoted sign is a literal to the format scanner, which then
// groups the digits as "#,##0" does.
constexpr std::string_view kYen = "\"\u00A5\"#,##0";
constexpr std::string_view kYenCents = "\"\u00A5\"#,##0.00";

CellInput textValue(std::string_view text) {
  return CellInput::value(CellValue::text(text));
}

// The first character (grapheme cluster) of a non-empty text.
std::string_view firstCharacter(std::string_view text) {
  // Text::graphemeOffset(text, 1) is the byte length of the first grapheme, so a character
  // followed by combining marks comes back whole; isFormula uses this to tell a bare "=" from one
  // joined to a mark.
  return text.substr(0, Text::graphemeOffset(text, 1));
}

// Pieces of `text` between any of the separators, without empty pieces.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The <= lets the piece after the last separator be read. Tracing "2024--01/" with "-/" gives
  // "2024" and "01": the doubled and trailing separators only yield empty pieces, which are
  // dropped.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// serial counts days in the workbook's date system with the time of day as a fraction; hasTime
// picks kDateTime over kDate.
struct TypedDate {
  Decimal serial;
  bool hasTime;
};

// Year-first dates with "-" or "/", optionally followed by one space and h:mm[:ss].
std::optional<TypedDate> readDate(std::string_view text, DateSystem system) {
  if (text.empty()) return std::nullopt;
  const std::size_t space = text.find(' ');
  const std::string_view datePart = text.substr(0, space);
  const auto pieces = splitDroppingEmpty(datePart, "-/");
  // The year must be exactly four graphemes. Because empty pieces are dropped, "2024//5-1" still
  // splits into three pieces and is read.
  if (pieces.size() != 3 || Text::graphemeCount(pieces[0]) != 4) return std::nullopt;
  const auto year = IntegerText::parse(pieces[0]);
  const auto month = IntegerText::parse(pieces[1]);
  const auto day = IntegerText::parse(pieces[2]);
  // The day is checked against its real month, so "2023-2-29" fails because daysInMonth gives 28
  // there.
  if (!year || *year < 1900 || *year > 9999 || !month || *month < 1 || *month > 12 || !day || *day < 1 ||
      *day > DateSerial::daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  const Decimal serial(DateSerial::serial(CivilDate{*year, *month, *day}, system));
  if (space == std::string_view::npos) return TypedDate{serial, false};

  // The time is everything after the first space, split on ":" into two or three pieces.
  const auto time = splitDroppingEmpty(text.substr(space + 1), ":");
  if (time.size() != 2 && time.size() != 3) return std::nullopt;
  const auto hour = IntegerText::parse(time[0]);
  const auto minute = IntegerText::parse(time[1]);
  // A third piece that IntegerText::parse cannot read counts as zero seconds instead of rejecting
  // the text.
  const std::int64_t second = time.size() == 3 ? IntegerText::parse(time[2]).value_or(0) : 0;
  if (!hour || *hour < 0 || *hour > 23 || !minute || *minute < 0 || *minute > 59) return std::nullopt;
  std::int64_t seconds = 0;
  // The seconds piece can be any 64-bit value, so the sum is checked for overflow before use.
  if (__builtin_add_overflow(*hour * 3600 + *minute * 60, second, &seconds)) return std::nullopt;
  // "2024-01-02 6:00" gives 21600 seconds, which adds 0.25 of a day to the date's serial.
  return TypedDate{serial + Decimal(seconds) / Decimal(86400), true};
}

// A character with a Unicode numeric value (ASCII digits among others).
bool isNumericCharacter(std::string_view character) {
  std::size_t offset = 0;
  // Requiring the decoder to consume the whole grapheme rejects a digit carrying a combining mark.
  const char32_t c = Text::decodeNext(character, offset);
  return offset == character.size() && Text::hasNumericType(c);
}

// Leading-zero codes (007) and long digit strings (identity or card numbers)
// stay text: as numbers they would lose their zeros or digits.
bool isDigitString(std::string_view text) {
  // The sign is skipped, so "-007" and "+007" also stay text.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  std::size_t characters = 0, numeric = 0;
  bool allNumeric = true, allNumericOrPoint = true;
  Text::forEachGrapheme(text, [&](std::string_view c) {
    ++characters;
    if (isNumericCharacter(c)) {
      ++numeric;
    } else {
      allNumeric = false;
      if (c != ".") allNumericOrPoint = false;
    }
  });
  // "007" has three characters, starts with "0" and is all numeric, so it stays text; "0" alone
  // and "0.5" do not qualify.
  if (characters > 1 && text.starts_with('0') && !text.starts_with("0.") && allNumeric) return true;
  // Points may appear among the digits, so a text with 16 or more numeric characters and only
  // points besides stays text.
  return numeric >= 16 && allNumericOrPoint;
}

// "1,234.50", "¥1,234", "-¥1,234", "¥-1,234", "￥123.4".
std::optional<CellInput> readGroupedNumber(std::string_view text) {
  bool negative = false, yen = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  // Both the ordinary and the fullwidth yen sign are accepted; at most one is removed.
  for (std::string_view sign : {std::string_view("\u00A5"), std::string_view("\uFFE5")}) {
    if (text.starts_with(sign)) {
      yen = true;
      text.remove_prefix(sign.size());
      break;
    }
  }
  // A minus may also follow the sign. "-¥-1,234" sets negative twice and stays negative; the
  // minuses do not cancel.
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const bool hasPoint = point != std::string_view::npos;
  // The part after the point is never split on commas; the fraction is only checked later by
  // DecimalMath::parse.
  const std::string_view integerPart = text.substr(0, point);

  std::string digits;
  std::size_t pieceCount = 0;
  std::size_t start = 0;
  // The first group takes one to three graphemes and every later group exactly three. "1,234.50"
  // gives groups "1" and "234", digits "1234" plus ".50", and so kThousandsCents; "12,34" fails.
  while (true) {
    const std::size_t comma = integerPart.find(',', start);
    const std::string_view piece =
        integerPart.substr(start, comma == std::string_view::npos ? comma : comma - start);
    std::size_t length = 0;
    bool numeric = true;
    Text::forEachGrapheme(piece, [&](std::string_view c) {
      ++length;
      numeric = numeric && isNumericCharacter(c);
    });
    const bool lengthOK = pieceCount == 0 ? length >= 1 && length <= 3 : length == 3;
    if (!numeric || !lengthOK) return std::nullopt;
    digits.append(piece);
    ++pieceCount;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // A single group without a yen sign means the text has no comma; that shape belongs to the
  // plain-number rule, so it is left alone here. "¥123.4" passes because of the sign.
  if (pieceCount == 1 && !yen) return std::nullopt;
  if (hasPoint) digits.append(text.substr(point));
  auto value = DecimalMath::parse(digits);
  if (!value) return std::nullopt;
  // The sign is applied after parsing the unsigned digits.
  if (negative) *value = -*value;
  if (yen) {
    return CellInput::number(*value,
                             CellInput::SuggestedFormat::custom(std::string(hasPoint ? kYenCents : kYen)));
  }
  return CellInput::number(*value,
                           CellInput::SuggestedFormat::builtin(hasPoint ? kThousandsCents : kThousands));
}

// "TRUE" or "FALSE" in any letter case (full Unicode upper-casing), else none.
std::optional<bool> readBoolean(std::string_view trimmed) {
  // Each letter of either word comes from one to two bytes ("ſ" gives "S"),
  // so a shorter or much longer text cannot become one: skip the case mapping.
  if (trimmed.size() > 10 || trimmed.size() < 4) return std::nullopt;
  const std::string upper = Text::uppercased(trimmed);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  return std::nullopt;
}

}  // namespace

// "=" alone fails the length test, so parse reads it through the later rules instead of as an
// empty formula.
bool CellInput::isFormula(std::string_view text) {
  const std::string_view first = firstCharacter(text);
  return first == "=" && first.size() < text.size();
}

CellInput CellInput::parse(std::string_view text, DateSystem dateSystem) {
  using SF = SuggestedFormat;
  if (text.empty()) return clear();
  // The source keeps everything after "=", untrimmed.
  if (isFormula(text)) return formula(std::string(text.substr(1)));
  // Only the apostrophe is dropped; the rest is kept untrimmed, and "'" alone gives an empty text
  // value.
  if (firstCharacter(text) == "'") return textValue(text.substr(1));

  // The readers see the trimmed text, but every text value built below holds the original,
  // untrimmed input.
  const std::string_view trimmed = Text::trimmed(text);
  if (auto boolean = readBoolean(trimmed)) return value(CellValue::boolean(*boolean));
  if (auto date = readDate(trimmed, dateSystem)) {
    return number(date->serial, SF::builtin(date->hasTime ? kDateTime : kDate));
  }
  // Checked before numeric parsing so "007" is not read as 7.
  if (isDigitString(trimmed)) return textValue(text);
  const bool hasPoint = trimmed.find('.') != std::string_view::npos;
  if (trimmed.ends_with('%')) {
    // A text ending in "%" that DecimalMath::parse reads gets a percent format, with cents when it
    // contains a point: "12.5%" suggests kPercentCents.
    if (auto percent = DecimalMath::parse(trimmed)) {
      return number(*percent, SF::builtin(hasPoint ? kPercentCents : kPercent));
    }
  }
  // A plain decimal suggests no format, so the cell's own format applies.
  if (auto plain = DecimalMath::parse(trimmed)) return number(*plain);
  // Tried after the plain parse, so only texts that parse rejects reach the comma and yen rules.
  if (auto grouped = readGroupedNumber(trimmed)) return *grouped;
  return textValue(text);
}

}  // namespace tavlo
