// Text functions. A character is an extended grapheme cluster: LEN counts
// them and LEFT, RIGHT and MID cut only between them, so an accented letter,
// a flag or an emoji sequence is never split. Results are bounded by the
// formula text limit (#VALUE! beyond it), also while CONCAT joins an area.

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/formats/ValueFormatter.h"
#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/functions/Wildcard.h"
#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using functions::failure;

// Collects a joined text while keeping count of its length in the limit's
// unit, so that a join over a whole column stops as soon as it is too long.
class TextJoiner {
 public:
  // False once the text is longer than the limit.
  bool append(std::string_view piece) {
    units_ += textLength(piece);
    if (units_ > maxTextLength) return false;
    text_.append(piece);
    return true;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t units_ = 0;
};

CellValue textFormat(const FunctionArguments& arguments) {
  CellValue value = arguments.value(0);
  if (const CellError* error = value.asError()) return failure(*error);
  if (const std::string* text = value.asText()) {
    if (auto number = DecimalMath::parse(*text)) value = CellValue::number(*number);
  }
  auto code = arguments.text(1);
  if (!code) return failure(code.error());
  return textResult(ValueFormatter::format(value, *code, arguments.context().dateSystem()).text);
}

CellValue concat(const FunctionArguments& arguments) {
  TextJoiner joined;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    const EvalValue& argument = arguments.at(i);
    if (argument.isMissing()) continue;
    if (argument.isArea()) {
      std::optional<CellError> error;
      arguments.context().forEachCell(argument.area(), [&](CellAddress, const CellValue& cell) {
        auto text = textValue(cell);
        if (!text) {
          error = text.error();
        } else if (!joined.append(*text)) {
          error = CellError::value();
        }
        return !error;
      });
      if (error) return failure(*error);
      continue;
    }
    auto text = textValue(argument.value());
    if (!text) return failure(text.error());
    if (!joined.append(*text)) return failure(CellError::value());
  }
  return CellValue::text(joined.take());
}

CellValue concatenate(const FunctionArguments& arguments) {
  TextJoiner joined;
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    auto text = textValue(arguments.value(i));
    if (!text) return failure(text.error());
    if (!joined.append(*text)) return failure(CellError::value());
  }
  return CellValue::text(joined.take());
}

// The character count of LEFT and RIGHT: 1 unless given; below 0 #VALUE!.
CellResult<std::size_t> sideCount(const FunctionArguments& arguments) {
  if (arguments.count() < 2 || arguments.isMissing(1)) return std::size_t{1};
  auto count = arguments.integer(1);
  if (!count) return Unexpected{count.error()};
  if (*count < 0) return Unexpected{CellError::value()};
  return static_cast<std::size_t>(*count);
}

CellValue left(const FunctionArguments& arguments) {
  auto count = sideCount(arguments);
  if (!count) return failure(count.error());
  auto text = arguments.text(0);
  if (!text) return failure(text.error());
  return CellValue::text(text->substr(0, Text::graphemeOffset(*text, *count)));
}

CellValue right(const FunctionArguments& arguments) {
  auto count = sideCount(arguments);
  if (!count) return failure(count.error());
  auto text = arguments.text(0);
  if (!text) return failure(text.error());
  std::size_t length = Text::graphemeCount(*text);
  if (*count >= length) return CellValue::text(std::move(*text));
  return CellValue::text(text->substr(Text::graphemeOffset(*text, length - *count)));
}

CellValue mid(const FunctionArguments& arguments) {
  auto start = arguments.integer(1);
  if (!start) return failure(start.error());
  auto count = arguments.integer(2);
  if (!count) return failure(count.error());
  if (*start < 1 || *count < 0) return failure(CellError::value());
  auto text = arguments.text(0);
  if (!text) return failure(text.error());
  std::string_view rest(*text);
  rest.remove_prefix(Text::graphemeOffset(rest, static_cast<std::size_t>(*start - 1)));
  return CellValue::text(rest.substr(0, Text::graphemeOffset(rest, static_cast<std::size_t>(*count))));
}

CellValue len(const FunctionArguments& arguments) {
  auto text = arguments.text(0);
  if (!text) return failure(text.error());
  return CellValue::number(Decimal(static_cast<std::uint64_t>(Text::graphemeCount(*text))));
}

// SEARCH(find, within, start): the character at which `find` first occurs
// in `within` from character `start` (1 unless given) on, ignoring case,
// with "?", "*" and "~" as in criteria; #VALUE! when it does not occur.
CellValue search(const FunctionArguments& arguments) {
  auto find = arguments.text(0);
  if (!find) return failure(find.error());
  auto within = arguments.text(1);
  if (!within) return failure(within.error());
  std::int64_t start = 1;
  if (arguments.count() > 2 && !arguments.isMissing(2)) {
    auto given = arguments.integer(2);
    if (!given) return failure(given.error());
    start = *given;
  }
  const auto length = static_cast<std::int64_t>(Text::graphemeCount(*within));
  if (find->empty()) {
    if (start < 1 || start > length + 1) return failure(CellError::value());
    return CellValue::number(Decimal(start));
  }
  if (start < 1 || start > length) return failure(CellError::value());
  // A match of the pattern at the start of the rest; a "~" left at the end
  // of `find` is a "~" of its own, not the escape of the appended "*".
  std::string pattern = *find;
  std::size_t tildes = 0;
  while (tildes < pattern.size() && pattern[pattern.size() - 1 - tildes] == '~') ++tildes;
  if (tildes % 2 == 1) pattern += '~';
  const Wildcard::Pattern prefix(pattern + "*");
  std::string_view rest(*within);
  rest.remove_prefix(Text::graphemeOffset(rest, static_cast<std::size_t>(start - 1)));
  for (std::int64_t position = start; !rest.empty(); ++position) {
    if (prefix.matches(rest)) return CellValue::number(Decimal(position));
    rest.remove_prefix(Text::graphemeOffset(rest, 1));
  }
  return failure(CellError::value());
}

}  // namespace

std::span<const FunctionSpec> textFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"TEXT", 2, 2, textFormat},
      {"CONCAT", 1, FunctionSpec::anyCount, concat, {}, everyArgumentWhole},
      {"CONCATENATE", 1, FunctionSpec::anyCount, concatenate},
      {"LEFT", 1, 2, left},
      {"RIGHT", 1, 2, right},
      {"MID", 3, 3, mid},
      {"LEN", 1, 1, len},
      {"SEARCH", 2, 3, search},
  };
  return specs;
}

}  // namespace tavlo
