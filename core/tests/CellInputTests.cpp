/*
 * Tests CellInput::parse, which reads typed text under a date system and returns a clear, a
 * formula, a plain value, or a number with a suggested format. The tables compare parse results
 * with expected inputs. One test checks that isFormula agrees with parse. The last test feeds 5000
 * pseudo-random texts to parse and checks every text it returns unread.
 */
#include <gtest/gtest.h>

#include "core/formats/CellInput.h"
#include "core/tests/DecimalText.h"

namespace tavlo::CellInputTests {
namespace {

using SF = CellInput::SuggestedFormat;
constexpr auto k1900 = DateSystem::from1900;
constexpr auto k1904 = DateSystem::from1904;

CellInput text(const char* t) {
  return CellInput::value(CellValue::text(t));
}
// The suggestion defaults to none, so number("5") means a number entered with no format change.
CellInput number(const char* v, std::optional<SF> format = std::nullopt) {
  return CellInput::number(dec(v), std::move(format));
}
// The suggested custom code has no decimals unless the typed amount has a fractional part, as with
// 123.4.
const std::string kYen = "\"\u00A5\"#,##0";
const std::string kYenCents = "\"\u00A5\"#,##0.00";

struct Case {
  const char* typed;
  CellInput expected;
};

TEST(CellInput, Rules) {
  // Empty text clears and spaces alone stay text. A leading "=" makes a formula only when text
  // follows it and nothing stands before it, and a leading apostrophe keeps the rest as text.
  // Leading zeros keep text, except before a decimal point or as a lone 0. Sixteen or more integer
  // digits stay text while 15 parse. Percentages are divided by 100 and suggest 9, or 10 with
  // decimals. Grouping needs groups of three and suggests 3, or 4 with decimals.
  const Case cases[] = {
      {"", CellInput::clear()},
      {"   ", text("   ")},
      {"=SUM(A1:A3)", CellInput::formula("SUM(A1:A3)")},
      {"= A1", CellInput::formula(" A1")},
      {"==1", CellInput::formula("=1")},
      {"=", text("=")},
      {" =A1", text(" =A1")},
      {"'007", text("007")},
      {"'", text("")},
      {"'=1", text("=1")},
      {"true", CellInput::value(CellValue::boolean(true))},
      {"TRUE", CellInput::value(CellValue::boolean(true))},
      {" False\u3000", CellInput::value(CellValue::boolean(false))},
      {"TRUE1", text("TRUE1")},
      {"fal\u017Fe", CellInput::value(CellValue::boolean(false))},  // long s upper-cases to S
      {"#N/A", text("#N/A")},
      {"007", text("007")},
      {"-007", text("-007")},
      {"00", text("00")},
      {"0123", text("0123")},
      {"0.5", number("0.5")},
      {"0", number("0")},
      {" 42 ", number("42")},
      {"1e3", number("1000")},
      {"1234567890123456", text("1234567890123456")},
      {"123456789012345", number("123456789012345")},
      {"1234567890123456.5", text("1234567890123456.5")},
      {"50%", number("0.5", SF::builtin(9))},
      {"12.5%", number("0.125", SF::builtin(10))},
      {"1,234", number("1234", SF::builtin(3))},
      {"-1,234.50", number("-1234.5", SF::builtin(4))},
      {"1,234,567", number("1234567", SF::builtin(3))},
      {"1,23", text("1,23")},
      {"1,2345", text("1,2345")},
      {",123", text(",123")},
      {"1,,234", text("1,,234")},
      {"\u00A51,234", number("1234", SF::custom(kYen))},
      {"\uFFE51,234", number("1234", SF::custom(kYen))},
      {"\u00A5123.4", number("123.4", SF::custom(kYenCents))},
      {"\u00A51234", text("\u00A51234")},
      {"\u00A5123", number("123", SF::custom(kYen))},
      {"-\u00A51,234", number("-1234", SF::custom(kYen))},
      {"\u00A5-1,234", number("-1234", SF::custom(kYen))},
      {"$100", text("$100")},
      {"(100)", text("(100)")},
      {"1 234", text("1 234")},
      {"1.234,56", text("1.234,56")},
  };
  // The brackets in the message make leading and trailing spaces visible.
  for (const auto& c : cases) {
    EXPECT_EQ(CellInput::parse(c.typed, k1900), c.expected) << "typed: [" << c.typed << "]";
  }
}

TEST(CellInput, DatesAndTimes) {
  // Dates are year first with "-" or "/" and get 14, or 22 with a time. Times add a fraction of a
  // day: 10:30 is 630/1440 = 0.4375. Seconds of 75 carry into minutes (10:31:15 is 37875/86400).
  // Bad seconds are ignored. Serial 60 is skipped between 1900-02-28 (59) and 1900-03-01 (61).
  const Case cases[] = {
      {"2024-01-02", number("45293", SF::builtin(14))},
      {"2024/1/2", number("45293", SF::builtin(14))},
      {"2024--01-02", number("45293", SF::builtin(14))},
      {"/2024/1/2/", number("45293", SF::builtin(14))},
      {"2024-01-02 10:30", number("45293.4375", SF::builtin(22))},
      {"2024-01-02 12:00:00", number("45293.5", SF::builtin(22))},
      {"2024-01-02 10:30:75", number("45293.438368055555555555555555555555556", SF::builtin(22))},
      {"2024-01-02 10:30:xx", number("45293.4375", SF::builtin(22))},
      {"2024-02-29", number("45351", SF::builtin(14))},
      {"1900-02-28", number("59", SF::builtin(14))},
      {"1900-03-01", number("61", SF::builtin(14))},
      {"2023-02-29", text("2023-02-29")},
      {"1899-12-31", text("1899-12-31")},
      {"24-01-02", text("24-01-02")},
      {"2024-13-01", text("2024-13-01")},
      {"2024-01", text("2024-01")},
      {"2024-01-02 10:30 PM", text("2024-01-02 10:30 PM")},
      {"2024-01-02  10:30", text("2024-01-02  10:30")},
      {"2024-01-02 24:00", text("2024-01-02 24:00")},
      {"2024-01-02 10", text("2024-01-02 10")},
      {"2024-01-02 10:30:99999999999999999999", number("45293.4375", SF::builtin(22))},
      {"2024-01-02 1:1:9223372036854775807", text("2024-01-02 1:1:9223372036854775807")},
      {"10:30", text("10:30")},
      {"2024.01.02", text("2024.01.02")},
      {"02/01/2024", text("02/01/2024")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellInput::parse(c.typed, k1900), c.expected) << "typed: [" << c.typed << "]";
  }
  // In the 1904 system the same date is 1462 less than its 1900 serial 45351.
  EXPECT_EQ(CellInput::parse("2024-02-29", k1904), number("43889", SF::builtin(14)));
  // 1904-01-01 is serial 0, the start of that system.
  EXPECT_EQ(CellInput::parse("1904-01-01", k1904), number("0", SF::builtin(14)));
}

// Every text gives some input, and a text that no rule reads comes back unchanged.
// Whether a text is a formula has one answer, the one parse gives: an "="
// joined to a mark that follows it is no "=" of its own.
TEST(CellInput, IsFormulaAnswersAsParseReads) {
  // "=é" is a formula because the precomposed letter is a character of its own, while "=" followed
  // by U+0301 forms one character with the mark.
  const struct {
    const char* text;
    bool formula;
  } cases[] = {
      {"=1", true},          {"=A1+B2", true},      {"==", true},       {"=\u00e9", true},
      {"=", false},          {"", false},           {"'=1", false},     {" =1", false},
      {"=\u0345+A3", false}, {"=\u0903+A5", false}, {"=\u0301", false}, {"1", false},
  };
  // Each case is checked by both paths so that isFormula and parse cannot disagree.
  for (const auto& c : cases) {
    EXPECT_EQ(CellInput::isFormula(c.text), c.formula) << c.text;
    EXPECT_EQ(CellInput::parse(c.text, DateSystem::from1900).asFormula() != nullptr, c.formula) << c.text;
  }
}

TEST(CellInput, AnyTextGivesAnInput) {
  // The pieces mix digits, signs, separators, date and percent marks, non-ASCII characters, a lone
  // 0xFF byte that is not valid UTF-8, and a letter with a combining mark.
  const std::vector<std::string> pieces = {"0",
                                           "1",
                                           "9",
                                           "-",
                                           "+",
                                           "/",
                                           ":",
                                           " ",
                                           "\u00A5",
                                           "\uFFE5",
                                           ",",
                                           ".",
                                           "%",
                                           "e",
                                           "=",
                                           "'",
                                           "\uFF10",
                                           "\u3000",
                                           "\t",
                                           "\n",
                                           "true",
                                           "2024",
                                           "99999999999999999999",
                                           "\xFF",
                                           "e\xCC\x81"};
  // A fixed seed gives the same 5000 texts on every run, so a failure can be repeated.
  std::uint64_t state = 99;
  auto next = [&state] {
    // A 64-bit linear congruential step; unsigned overflow wraps modulo 2^64.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Only the high bits are used, since the low bits of such a generator repeat with short
    // periods.
    return static_cast<std::size_t>(state >> 33);
  };
  for (int i = 0; i < 5000; ++i) {
    std::string typed;
    // Lengths run from 0 to 7 pieces, so the empty text is among the inputs.
    const std::size_t length = next() % 8;
    for (std::size_t k = 0; k < length; ++k) typed += pieces[next() % pieces.size()];
    // Odd and even rounds switch the date system, so both are exercised.
    const CellInput input = CellInput::parse(typed, i % 2 ? k1900 : k1904);
    // Only text results are checked; texts starting with an apostrophe are skipped because parse
    // drops that mark.
    if (const CellValue* value = input.asValue(); value && value->isText() && !typed.starts_with('\'')) {
      EXPECT_EQ(*value->asText(), typed);
    }
  }
}

}  // namespace
}  // namespace tavlo::CellInputTests
