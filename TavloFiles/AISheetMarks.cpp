/*
 * Turns each sheet's AI authorship record into a compact JSON custom property and reads such a
 * value back. writeAuthor and readAuthor map an author onto three keys: a user flag stored as 1,
 * or a client name plus an optional model name, both cut by user-perceived characters. The
 * creation mark uses "cu", "c", "m" and "t", and the last change uses "lu", "l", "lm" and "lt".
 * Dates pass through isoDate and parseISODate as UTC text to the second. On reading, a bad
 * creation mark rejects the whole value, while an incomplete last-change mark is dropped without
 * error.
 */
#include "TavloFiles/AISheetMarks.h"

#include "core/model/Workbook.h"
#include "platform/Clock.h"
#include "platform/JSONValue.h"
#include "platform/Text.h"

namespace tavlo::CustomProperties {

namespace {

// These limits count graphemes through firstCharacters, not bytes.
constexpr std::size_t clientLength = 30;
constexpr std::size_t modelLength = 40;

// The first `count` user-perceived characters.
std::string firstCharacters(std::string_view text, std::size_t count) {
  // graphemeOffset turns a character count into a byte offset, so the cut never splits a
  // character.
  return std::string(text.substr(0, Text::graphemeOffset(text, count)));
}

void writeAuthor(JSONValue::Object& object, const AIAuthorship::Mark::Author& author,
                 std::string_view userKey, std::string_view clientKey, std::string_view modelKey) {
  // A user writes only its flag key with the value 1 and no client or model key; readAuthor checks
  // that flag before anything else.
  if (author.isUser()) {
    insertMember(object, std::string(userKey), 1);
    return;
  }
  insertMember(object, std::string(clientKey), firstCharacters(author.client(), clientLength));
  // The model key is left out when there is no model, and readAuthor reads its absence as no
  // model.
  if (author.model())
    insertMember(object, std::string(modelKey), firstCharacters(*author.model(), modelLength));
}

std::optional<std::string_view> textMember(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member ? member->stringValue() : std::nullopt;
}

bool isOne(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  // Only the number 1 counts as set; a missing flag or any other value falls through to the client
  // lookup.
  return member && member->doubleValue() == 1.0;
}

std::optional<AIAuthorship::Mark::Author> readAuthor(const JSONValue& object, std::string_view userKey,
                                                     std::string_view clientKey, std::string_view modelKey) {
  if (isOne(object, userKey)) return AIAuthorship::Mark::Author::user();
  const auto client = textMember(object, clientKey);
  // A value with neither the user flag nor client text has no readable author.
  if (!client) return std::nullopt;
  const auto model = textMember(object, modelKey);
  return AIAuthorship::Mark::Author::ai(std::string(*client),
                                        model ? std::optional<std::string>(*model) : std::nullopt);
}

void appendDigits(std::string& out, long long value, int width) {
  // The sign is written before the zero padding, so 7 at width 2 gives "07" and -5 at width 4
  // gives "-0005".
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (int(digits.size()) < width) out.append(std::size_t(width) - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string isoDate(AIAuthorship::Date date) {
  using namespace std::chrono;
  // Flooring, rather than truncating, keeps instants before the epoch on the right calendar day,
  // so the time of day always stays between 0 and 86399 seconds.
  const auto seconds = floor<std::chrono::seconds>(date);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day civil{days};
  const hh_mm_ss clock{seconds - days};
  std::string out;
  appendDigits(out, int(civil.year()), 4);
  out += '-';
  appendDigits(out, unsigned(civil.month()), 2);
  out += '-';
  appendDigits(out, unsigned(civil.day()), 2);
  out += 'T';
  appendDigits(out, clock.hours().count(), 2);
  out += ':';
  appendDigits(out, clock.minutes().count(), 2);
  out += ':';
  appendDigits(out, clock.seconds().count(), 2);
  out += 'Z';
  return out;
}

std::optional<AIAuthorship::Date> parseISODate(std::string_view text) {
  // yyyy-mm-ddThh:mm:ssZ
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  // Checking the length first keeps the shape loop and the digit reads inside the text.
  if (text.size() != shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Each 'd' position must be an ASCII digit and every other position must match its literal
    // exactly, so a lower-case 'z' or a space fails.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day civil{year(number(0, 4)), month(unsigned(number(5, 2))), day(unsigned(number(8, 2)))};
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // ok() rejects impossible dates such as February 30, and a leap second of 60 is refused.
  if (!civil.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return Clock::timePoint(sys_days(civil) + hours(hour) + minutes(minute) + seconds(second));
}

std::string authorshipPropertyValue(const AIAuthorship& authorship) {
  JSONValue::Object object;
  writeAuthor(object, authorship.created.author, "cu", "c", "m");
  insertMember(object, "t", isoDate(authorship.created.date));
  if (authorship.lastChanged) {
    writeAuthor(object, authorship.lastChanged->author, "lu", "l", "lm");
    insertMember(object, "lt", isoDate(authorship.lastChanged->date));
  }
  // An encoding failure yields an empty string instead of an exception.
  try {
    return JSONValue(std::move(object)).encodedData();
  } catch (const JSONValue::EncodingError&) {
    return {};
  }
}

std::optional<AIAuthorship> authorship(std::string_view propertyValue) {
  JSONValue value;
  try {
    value = JSONValue::decode(propertyValue);
  } catch (const JSONValue::DecodingError&) {
    return std::nullopt;
  }
  // Well-formed JSON that is not an object is no mark.
  if (value.objectValue() == nullptr) return std::nullopt;
  const auto createdText = textMember(value, "t");
  const auto createdDate = createdText ? parseISODate(*createdText) : std::nullopt;
  // A missing or malformed creation date rejects the whole value.
  if (!createdDate) return std::nullopt;
  auto creator = readAuthor(value, "cu", "c", "m");
  if (!creator) return std::nullopt;

  std::optional<AIAuthorship::Mark> lastChanged;
  const auto changedText = textMember(value, "lt");
  // The last change is kept only when both its date parses and its author reads; otherwise the
  // record keeps only its creation mark.
  if (const auto changedDate = changedText ? parseISODate(*changedText) : std::nullopt) {
    if (auto changer = readAuthor(value, "lu", "l", "lm"))
      lastChanged.emplace(std::move(*changer), *changedDate);
  }
  return AIAuthorship(AIAuthorship::Mark(std::move(*creator), *createdDate), std::move(lastChanged));
}

Properties aiProperties(const Workbook& workbook) {
  Properties marks;
  // Sheets without an authorship record add no property, and each property name is the prefix plus
  // the sheet id.
  for (std::size_t index = 0; index < workbook.sheetCount(); ++index) {
    const Sheet& sheet = workbook.sheet(index);
    if (const auto& record = sheet.role.authorship()) {
      marks.emplace(std::string(aiPropertyPrefix) + std::to_string(sheet.id),
                    authorshipPropertyValue(*record));
    }
  }
  return marks;
}

}  // namespace tavlo::CustomProperties
