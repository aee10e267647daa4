#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/FormatCodeCache.h"
#include "core/formats/ValueFormatter.h"
#include "core/model/BuiltinFormats.h"
#include "core/model/DecimalMath.h"
#include "core/model/FormatPreset.h"
#include "core/tests/DecimalText.h"

namespace tavlo::ValueFormatterTests {
namespace {

constexpr auto k1900 = DateSystem::from1900;
constexpr auto k1904 = DateSystem::from1904;

CellValue num(const char* text) {
  return CellValue::number(dec(text));
}
std::string show(const char* code, const char* value, DateSystem system = k1900) {
  return ValueFormatter::format(num(value), code, system).text;
}

struct Case {
  const char* code;
  const char* value;
  const char* text;
};

void expectAll(const std::vector<Case>& cases, DateSystem system = k1900) {
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.code, c.value, system), c.text) << "code " << c.code << " value " << c.value;
  }
}

TEST(ValueFormatter, Numbers) {
  expectAll({
      {"#,##0.00", "1234.567", "1,234.57"},
      {"#,##0.00", "-1234.567", "-1,234.57"},
      {"#,##0.00", "0.5", "0.50"},
      {"#,##0.00", "0", "0.00"},
      {"#,##0", "1234567", "1,234,567"},
      {"#,##0", "999.5", "1,000"},
      {"#,##0", "0.4", "0"},
      {"#,###", "0", ""},
      {"0.00%", "0.1234", "12.34%"},
      {"0%", "1", "100%"},
      {"0!.0,\"万\"", "489000", "48.9万"},
      {"0!.0000\"万\"", "489000", "48.9000万"},
      {"0.0#", "2", "2.0"},
      {"0.0#", "2.25", "2.25"},
      {"0.??", "2.5", "2.5 "},
      {"0", "123456", "123456"},
      {"000", "7", "007"},
      {"???", "7", "  7"},
      {"?,??0", "1234567", "1,234,567"},
      {"?,??0", "5", "   5"},
      {".00", "12.5", "12.50"},
      {"#,##0,", "1234567", "1,235"},
      {"0,,", "1234567890", "1235"},
      {"\"¥\"#,##0", "-5", "-¥5"},
      {"#,##0;(#,##0)", "-1234", "(1,234)"},
      {"0;-0;\"zero\"", "0", "zero"},
      {"0;-0;", "0", ""},
      {"General", "1234.5", "1234.5"},
      {"General", "-1.5", "-1.5"},
      {"\"Total \"General", "2", "Total 2"},
      {"@", "5", "5"},
      {"@", "-5", "-5"},
      {"0;@", "-5", "5"},  // an explicit second section shows the magnitude
      {"", "5", ""},
  });
}

// Each text is what LibreOffice shows for the value under the code: the
// integer part when the code has one, the closest fraction whose denominator
// fits the placeholders (or the denominator the code names), "?" padded
// with spaces, and a whole number's fraction blanked.
TEST(ValueFormatter, Fractions) {
  expectAll({
      {"# ?/?", "1.5", "1 1/2"},
      {"# ?/?", "0.5", " 1/2"},
      {"# ?/?", "0", "0    "},
      {"# ?/?", "2", "2    "},
      {"# ?/?", "0.99", "1    "},
      {"# ?/?", "-1.5", "-1 1/2"},
      {"# ?/?", "3.14159", "3 1/7"},
      {"# ??/??", "1.5", "1  1/2 "},
      {"# ??/??", "0.99", " 98/99"},
      {"# ??/??", "2", "2      "},
      {"# ??/??", "123.456", "123 31/68"},
      {"# ???/???", "0.333", " 332/997"},
      {"# ???/???", "0.001", "   1/999"},
      {"# ???/???", "3.14159", "3  16/113"},
      {"?/?", "0.333", "1/3"},
      {"?/?", "1.5", "3/2"},
      {"?/?", "0", "0/1"},
      {"??/??", "0", " 0/1 "},
      {"??/??", "3.14159", "311/99"},
      {"# ?/8", "2.75", "2 6/8"},
      {"# ?/8", "0.1875", " 1/8"},  // 1.5 eighths: a half goes down
      {"# ?/8", "10.0625", "10   "},
      {"# ??/16", "10.0625", "10  1/16"},
      {"# ?/2", "2.75", "2 1/2"},
      {"# ?/2", "-0.25", "0   "},  // nothing left to show a sign for
      {"?/4", "123.456", "494/4"},
      {"0 ?/?", "0.5", "0 1/2"},
      {"#,##0 ?/?", "1234.5", "1,234 1/2"},
      {"\"x\"# ?/?\"y\"", "0", "x0    y"},
      {"\"x\"# ?/?\"y\"", "-1.5", "-x1 1/2y"},
      {"?/?\" cups\"", "2.75", "11/4 cups"},
      {"# ?/?;(# ?/?)", "-0.25", "( 1/4)"},
      {"# 0/0", "0", "00/1"},
      {"# 0/0", "0.5", "1/2"},
      {"#0 00/00", "0.5", "0 01/02"},
      {"# ?/0", "0.05", "0 0/1"},
      {"# #/?", "2", "2   "},
      {"# #/?", "0.5", "1/2"},
      {"# ?/#", "2", "2   "},
      {"# #/#", "2", "2"},
  });
  // The built-in fraction formats of a cell and TEXT read the same codes.
  EXPECT_EQ(show(std::string(*BuiltinFormats::code(12)).c_str(), "1.5"), "1 1/2");
  EXPECT_EQ(show(std::string(*BuiltinFormats::code(13)).c_str(), "1.5"), "1  1/2 ");
}

// A section with "@" shows text; a number shown through a code with only
// such a section reads as General, and its letters are never dates.
TEST(ValueFormatter, TextSectionsShowNumbersAsGeneral) {
  expectAll({
      {"@ items", "12", "12"},
      {"@ items", "-12", "-12"},
      {"@", "0.5", "0.5"},
  });
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "@ items", k1900).text, "abc items");
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "[Red]\"<\"@ mm/dd", k1900),
            (FormattedValue{"<abc mm/dd", FormatColor::named("Red")}));
}

TEST(ValueFormatter, Scientific) {
  expectAll({
      {"0.00E+00", "12345", "1.23E+04"},
      {"0.00E+00", "0.000123", "1.23E-04"},
      {"0.00E+00", "0", "0.00E+00"},
      {"0.00E+00", "9.999", "1.00E+01"},
      {"0.00E+00", "-12345", "-1.23E+04"},
      {"##0.0E+0", "12345", "12.3E+3"},
      {"##0.0E+0", "0.00012345", "123.5E-6"},
      {"0E-0", "1000", "1E3"},
      {"0.0E+0\"x\"", "5", "5.0E+0"},  // tokens after the exponent add nothing
  });
}

TEST(ValueFormatter, General) {
  struct G {
    const char* value;
    const char* text;
  } cases[] = {
      {"1234.5", "1234.5"},
      {"1e15", "1E+15"},
      {"123456789012345678", "1.23456789012346E+17"},
      {"0.000000001", "0.000000001"},
      {"0.0000000001", "1E-10"},
      {"-0.00000000025", "-2.5E-10"},
      {"-1.5", "-1.5"},
      {"0", "0"},
      {"0.1", "0.1"},
      {"999999999999999.9", "1E+15"},
      {"1e300", "1E+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueFormatter::general(dec(c.value), 15), c.text) << c.value;
}

TEST(ValueFormatter, Colours) {
  const char* code = "\"¥\"#,##0.00_);[Red](\"¥\"#,##0.00)";
  EXPECT_EQ(ValueFormatter::format(num("1234.56"), code, k1900),
            (FormattedValue{"¥1,234.56 ", std::nullopt}));
  EXPECT_EQ(ValueFormatter::format(num("-1234.56"), code, k1900),
            (FormattedValue{"(¥1,234.56)", FormatColor::named("Red")}));
  EXPECT_EQ(ValueFormatter::format(CellValue::text("x"), "[Blue]@", k1900),
            (FormattedValue{"x", FormatColor::named("Blue")}));
  EXPECT_EQ(ValueFormatter::format(CellValue::boolean(true), "[Red]0", k1900),
            (FormattedValue{"TRUE", std::nullopt}));
}

// What the format menu and the AI's format tool promise for each preset:
// yuan amounts with a trailing space or in red parentheses, amounts in units
// of 10,000, Chinese dates.
TEST(ValueFormatter, Presets) {
  const std::optional<FormatColor> red = FormatColor::named("Red");
  struct P {
    FormatPreset preset;
    const char* value;
    FormattedValue shown;
  } cases[] = {
      {FormatPreset::general, "1234.5", {"1234.5", std::nullopt}},
      {FormatPreset::number, "-1234.567", {"-1,234.57", std::nullopt}},
      {FormatPreset::cny, "1234.565", {"¥1,234.57 ", std::nullopt}},
      {FormatPreset::cny, "-0.5", {"(¥0.50)", red}},
      {FormatPreset::cny, "0", {"¥0.00 ", std::nullopt}},
      {FormatPreset::cnyInteger, "1234.5", {"¥1,235 ", std::nullopt}},
      {FormatPreset::cnyInteger, "-1234567", {"(¥1,234,567)", red}},
      {FormatPreset::wan, "489000", {"48.9万", std::nullopt}},
      {FormatPreset::wan, "12345678", {"1234.6万", std::nullopt}},
      {FormatPreset::wan, "5000", {"0.5万", std::nullopt}},
      {FormatPreset::wan, "489999", {"49.0万", std::nullopt}},
      {FormatPreset::wan, "-489000", {"-48.9万", std::nullopt}},
      {FormatPreset::wanExact, "489000", {"48.9000万", std::nullopt}},
      {FormatPreset::wanExact, "12", {"0.0012万", std::nullopt}},
      {FormatPreset::wanExact, "1234.5", {"0.1235万", std::nullopt}},
      {FormatPreset::percent, "0.1234", {"12.34%", std::nullopt}},
      {FormatPreset::dateChinese, "45992.75", {"2025年12月1日", std::nullopt}},
      {FormatPreset::date, "45992", {"2025/12/1", std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueFormatter::format(num(c.value), FormatPresets::code(c.preset), k1900), c.shown)
        << FormatPresets::rawValue(c.preset) << " " << c.value;
  }
  EXPECT_EQ(ValueFormatter::format(num("44530"), FormatPresets::code(FormatPreset::dateChinese), k1904).text,
            "2025年12月1日");
}

TEST(ValueFormatter, Dates) {
  expectAll({
      {"yyyy/m/d", "45992", "2025/12/1"},
      {"yyyy\"年\"m\"月\"d\"日\"", "45992", "2025年12月1日"},
      {"aaaa", "45992", "星期一"},
      {"aaa", "45992", "一"},
      {"ddd", "45992", "Mon"},
      {"dddd", "45992", "Monday"},
      {"dddd, mmmm d, yyyy", "45292", "Monday, January 1, 2024"},
      {"d,m,yy", "45292", "1,1,24"},
      {"mmmmm", "45992", "D"},
      {"mmm", "45992", "Dec"},
      {"mmmm", "45992", "December"},
      {"yy-mm-dd", "45992", "25-12-01"},
      {"h:mm AM/PM", "45992.75", "6:00 PM"},
      {"hh:mm a/p", "45992.25", "06:00 A"},
      {"h:mm AM/PM", "45992", "12:00 AM"},
      {"上午/下午h\"时\"mm\"分\"", "45992.75", "下午6时00分"},
      {"[h]:mm:ss", "1.5", "36:00:00"},
      {"[mm]:ss", "0.5", "720:00"},
      {"[ss]", "1", "86400"},
      {"ss.00", "0.000005787037037037037", "00.50"},
      {"yyyy/m/d h:mm", "45992.9999999", "2025/12/2 0:00"},  // rounds up to the next midnight
      {"yyyy/m/d h:mm:ss", "45992.770833333333", "2025/12/1 18:30:00"},
      {"mmss.0", "0.0006", "0051.8"},
      {"yyyy/m/d", "-1", "########"},
      {"yyyy/m/d", "3000000", "########"},
      {"yyyy/m/d", "1e30", "########"},
      {"yyyy/m/d", "60", "1900/2/29"},
      {"yyyy/m/d", "0", "1900/1/0"},
      {"ss.000000000000000", "1", "########"},  // 15 subsecond digits cannot be counted in 64 bits
      {"0;yyyy", "-45992", "########"},         // dates take the signed value
  });
  expectAll({{"yyyy/m/d", "0", "1904/1/1"}, {"dddd", "0", "Friday"}, {"yyyy/m/d", "44530", "2025/12/1"}},
            k1904);
}

// Equal displayed values hash alike, and the colour is part of the value.
TEST(ValueFormatter, FormattedValuesHashByTextAndColour) {
  const std::hash<FormattedValue> hash;
  const FormattedValue red{"(1)", FormatColor::named("Red")};
  EXPECT_EQ(hash(red), hash(FormattedValue{"(1)", FormatColor::named("Red")}));
  EXPECT_NE(hash(red), hash(FormattedValue{"(1)", std::nullopt}));
  EXPECT_NE(hash(red), hash(FormattedValue{"(1)", FormatColor::indexed(3)}));
  EXPECT_EQ(std::hash<FormatColor>{}(FormatColor::indexed(3)),
            std::hash<FormatColor>{}(FormatColor::indexed(3)));
}

TEST(ValueFormatter, Texts) {
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "\"Name: \"@", k1900).text, "Name: abc");
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "0.00", k1900).text, "abc");
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "0;0;0;\"<\"@@\">\"", k1900).text, "<abcabc>");
  EXPECT_EQ(ValueFormatter::format(CellValue::text("abc"), "0.00;[Blue]\"<\"@\">\"", k1900),
            (FormattedValue{"<abc>", FormatColor::named("Blue")}));
  EXPECT_EQ(ValueFormatter::format(CellValue::boolean(false), "0.00", k1900).text, "FALSE");
  EXPECT_EQ(ValueFormatter::format(CellValue::error(CellError::div0()), "0", k1900).text, "#DIV/0!");
  EXPECT_EQ(ValueFormatter::format(CellValue::error(CellError::other("#GETTING_DATA")), "0", k1900).text,
            "#GETTING_DATA");
  EXPECT_EQ(ValueFormatter::format(CellValue(), "0", k1900), FormattedValue{});
}

TEST(ValueFormatter, DateAndPercentQueries) {
  EXPECT_TRUE(ValueFormatter::isDateFormat("yyyy/m/d"));
  EXPECT_TRUE(ValueFormatter::isDateFormat("[h]:mm"));
  EXPECT_FALSE(ValueFormatter::isDateFormat("General"));
  EXPECT_FALSE(ValueFormatter::isDateFormat("0.00;yyyy"));
  EXPECT_EQ(ValueFormatter::percentCount("0.00%%"), 2);
  EXPECT_EQ(ValueFormatter::percentCount("@"), 0);
  EXPECT_EQ(ValueFormatter::percentCount("\"%\"@%"), 0);
}

TEST(FormatCodeCache, ParsesOnceAndSharesEntries) {
  auto& cache = FormatCodeCache::shared();
  const auto a = cache.sections("0.000\"cache test\"");
  const auto b = cache.sections(std::string("0.000\"cache test\""));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->sections[0].kind, FormatSection::Kind::number);
}

TEST(FormatCodeCache, CapKeepsHandedOutCodesValid) {
  auto& cache = FormatCodeCache::shared();
  const auto kept = cache.sections("#,##0.0\"kept\"");
  for (std::size_t i = 0; i <= FormatCodeCache::capacity; ++i) {
    (void)cache.sections("0\"" + std::to_string(i) + "\"");
  }
  EXPECT_LE(cache.size(), FormatCodeCache::capacity);
  ASSERT_EQ(kept->sections.size(), 1u);
  EXPECT_TRUE(kept->sections[0].groupsThousands);
}

// Eight threads format through the shared cache at once, with misses on new
// codes racing against hits; run under the sanitizer build as well.
TEST(FormatCodeCache, EightThreadsShareTheCache) {
  const std::vector<std::pair<const char*, std::string>> work = {
      {"#,##0.00", "1,234.57"},
      {"0.00%", "123456.70%"},
      {"yyyy/m/d h:mm", "1903/5/18 13:36"},
      {"\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00", "¥1,234.57"},
      {"General", "1234.567"},
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const CellValue value = num("1234.567");
      for (int i = 0; i < 2000; ++i) {
        const auto& [code, expected] = work[static_cast<std::size_t>(i + t) % work.size()];
        if (ValueFormatter::format(value, code, k1900).text != expected) ++failures;
        const std::string fresh = "0.0\"" + std::to_string(i % 300) + "\"";
        if (FormatCodeCache::shared().sections(fresh)->sections[0].kind != FormatSection::Kind::number) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tavlo::ValueFormatterTests

namespace tavlo::ValueFormatterTests {
namespace {

// Any code text formats any value without failing: random codes built from
// the characters that mean something in a code, under the sanitizers too.
TEST(ValueFormatter, AnyCodeFormatsAnyValue) {
  const std::vector<std::string> pieces = {
      "0",     "#",         "?",      ".",    ",",         "%",        "@",        "E+", "e-",    "E",
      "\"",    "\\",        "!",      "_",    "*",         "[",        "]",        ";",  "[Red]", "[<=5]",
      "[>-1]", "[h]",       "[mm]",   "[ss]", "[$¥-804]",  "[Color7]", "y",        "m",  "d",     "h",
      "s",     "a",         "AM/PM",  "A/P",  "上午/下午", "General",  "万",       " ",  "-",     "/",
      ":",     "e\xCC\x81", "ss.000", "yyyy", "mmmmm",     "\xFF",     "\xE4\xB8",
  };
  const std::vector<const char*> values = {
      "0",      "-1",     "1234.5678", "0.5",
      "1e30",   "-1e-30", "45992.75",  "99999999999999999999999999999999999999",
      "1e-300", "3000000"};
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int i = 0; i < 3000; ++i) {
    std::string code;
    const std::size_t length = next() % 12;
    for (std::size_t k = 0; k < length; ++k) code += pieces[next() % pieces.size()];
    const FormatCode parsed(code);
    ASSERT_GE(parsed.sections.size(), 1u);
    ASSERT_LE(parsed.sections.size(), 4u);
    for (const char* v : values) {
      for (DateSystem system : {DateSystem::from1900, DateSystem::from1904}) {
        (void)ValueFormatter::format(CellValue::number(*DecimalMath::parse(v)), parsed, system);
      }
    }
    (void)ValueFormatter::format(CellValue::text("abc"), parsed, DateSystem::from1900);
  }
}

}  // namespace
}  // namespace tavlo::ValueFormatterTests
