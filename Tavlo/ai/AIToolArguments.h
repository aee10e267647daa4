#pragma once
// Reading a tool call's arguments: typed readers that accept a few loose forms
// (numbers given as text, booleans as 0/1 or text in any case) and refuse the
// rest with a sentence naming the argument; the reference grammars tools take
// (a range with an optional sheet, a cell, a colour, a span of rows or
// columns); span labels; and a cell value as JSON. An arguments value that is
// not an object reads as if every argument were missing; JSON null counts as
// missing for every optional reader. Everything throws AIToolError only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "platform/JSONValue.h"

namespace tavlo {

// Text: a string as given; a number as its integer digits when whole and within
// 64 bits, else as its shortest decimal text. "<name> must be a string."
std::optional<std::string> optionalString(std::string_view name, const JSONValue& arguments);
// What optionalString takes, not blank after trimming; returned untrimmed.
// "<name> is required." when missing, null or blank.
std::string requiredString(std::string_view name, const JSONValue& arguments);
// Throws unless the path is absolute or starts with ~: a relative one would be
// taken from the application's working folder, which the AI cannot know (often
// "/"). `example` shows a good one in the message.
void requireAbsolutePath(std::string_view name, std::string_view path, std::string_view example);
// A list of strings. "Every entry of <name> must be a string." / "<name> must be a list."
std::optional<std::vector<std::string>> optionalStringList(std::string_view name, const JSONValue& arguments);
// "<name> must be an object."
std::optional<JSONValue::Object> optionalObject(std::string_view name, const JSONValue& arguments);
// true/false, the numbers 0 and 1, the texts true and false in any case.
// "<name> must be true or false."
std::optional<bool> optionalBool(std::string_view name, const JSONValue& arguments);
// A finite number, or a text that trimmed reads in full as one. "<name> must be a number."
std::optional<double> optionalNumber(std::string_view name, const JSONValue& arguments);
// What optionalNumber takes, whole and of magnitude below 1,000,000,000.
// "<name> must be a whole number."
std::optional<std::int64_t> optionalWholeNumber(std::string_view name, const JSONValue& arguments);
// "<name> must be a list."
std::optional<JSONValue::Array> optionalList(std::string_view name, const JSONValue& arguments);

// An argument's text as a refusal repeats it: at most echoLength characters,
// then "…", so that an argument of any size comes back at a readable length.
inline constexpr std::size_t echoLength = 100;
std::string echoed(std::string_view text);

// A range with an optional sheet part before the last "!" ('Q1 ''23'!A1:B2
// names the sheet Q1 '23). "<text> is not a cell or range like B2, A1:C10, C:E or 3:5."
struct RangeReference {
  std::optional<std::string> sheet;
  CellRange range;
  friend bool operator==(const RangeReference&, const RangeReference&) = default;
};
RangeReference parseRangeReference(std::string_view text);
// One cell, trimmed. "<text> is not a cell like B2."
CellAddress parseCellReference(std::string_view text);
// Six or eight hex digits, optional "#", as eight upper-case ARGB digits (six
// get "FF" in front). "<name> must be a hex color like #C00000."
std::string parseHexColor(std::string_view text, std::string_view name);
// "C" or "B:D" for columns, "3" or "3:5" for rows, as 0-based lines.
LineSpan parseLineSpan(std::string_view text, bool columns);

// Whole columns or rows cut to A1 through the bottom-right of the used range
// (none when the sheet is empty or they do not meet); any other range as it is.
std::optional<CellRange> clipToUsedRange(const CellRange& range, const std::optional<CellRange>& usedRange);
// "B:D", "C", "3:5" or "3" for 0-based lines.
std::string lineSpanLabel(bool columns, int start, int end);
// number -> number (as a double), text -> string, boolean -> boolean, error ->
// its code text, empty -> null.
JSONValue jsonValue(const CellValue& value);
// The number as a double; null when it is beyond what a double holds (the
// decimal type reaches 10^400), since JSON cannot carry an infinity.
JSONValue jsonNumber(const Decimal& number);

}  // namespace tavlo
