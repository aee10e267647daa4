/*
 * Checks how a number-format code is parsed and how a section is chosen for a value. FormatCode
 * splits the code at semicolons into FormatSection objects. Parsing a section yields its kind, its
 * tokens, its color and condition, and its grouping, scale and percent counts. FormatCode then
 * picks a section with numberSection for a number or textSection for text. Small helpers build the
 * expected FormatToken values for the comparisons.
 */
#include <gtest/gtest.h>

#include "core/formats/FormatCode.h"
#include "core/tests/DecimalText.h"

namespace tavlo::FormatCodeTests {
namespace {

using K = DatePart::Kind;
using Kind = FormatSection::Kind;

FormatToken lit(const char* text) {
  return FormatToken::literal(text);
}
FormatToken date(K kind, int count) {
  return FormatToken::date(DatePart::make(kind, count));
}
FormatToken digit(DigitPlaceholder p) {
  return FormatToken::digit(p);
}

TEST(FormatCode, SplitsSections) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(FormatCode::splitSections(""), V{""});
  EXPECT_EQ(FormatCode::splitSections("0;"), (V{"0", ""}));
  EXPECT_EQ(FormatCode::splitSections("0;-0;;@"), (V{"0", "-0", "", "@"}));
  // A semicolon inside quotes, after a backslash or inside brackets does not split the code. After
  // _ or * it is the character those take, so it stays in its section.
  EXPECT_EQ(FormatCode::splitSections("\"a;b\"0"), V{"\"a;b\"0"});
  EXPECT_EQ(FormatCode::splitSections("0\\;0"), V{"0\\;0"});
  EXPECT_EQ(FormatCode::splitSections("[<0;1]0"), V{"[<0;1]0"});
  EXPECT_EQ(FormatCode::splitSections("_;0;*;1"), (V{"_;0", "*;1"}));
  EXPECT_EQ(FormatCode::splitSections("\"\\\";0"), (V{"\"\\\"", "0"}));  // no escapes inside quotes
  // Six empty sections are written, but only four are kept.
  EXPECT_EQ(FormatCode(";;;;;").sections.size(), 4u);
}

TEST(FormatCode, SectionKinds) {
  struct Case {
    const char* code;
    Kind kind;
  } cases[] = {{"", Kind::literal},        {"General", Kind::general}, {"@", Kind::text},
               {"0.00", Kind::number},     {"yyyy", Kind::date},       {"\"abc\"", Kind::literal},
               {"gEnErAl", Kind::general}, {"[h]", Kind::date},        {"0 yy", Kind::date},
               {"@ items", Kind::text},    {"0 @", Kind::text}};
  // An empty code and a code of quoted text alone are literal. "General" is matched without case.
  // One date token makes a code a date even after 0, and one @ makes it text.
  for (const auto& c : cases) {
    const FormatCode code(c.code);
    ASSERT_EQ(code.sections.size(), 1u) << c.code;
    EXPECT_EQ(code.sections[0].kind, c.kind) << c.code;
  }
}

// Apart from quotes, escapes and brackets, everything around "@" is shown as written.
TEST(FormatCode, TextSectionsHoldOnlyLiterals) {
  EXPECT_EQ(FormatSection::parse("@ items").tokens,
            (std::vector<FormatToken>{FormatToken::text(), lit(" items")}));
  // The escaped 0 and the quoted text merge into one literal, and _) becomes a single space. The #
  // after it stays literal, since a text section keeps no digit placeholders.
  const FormatSection s = FormatSection::parse("[Blue]\\0\" x\"@_)#");
  EXPECT_EQ(s.tokens, (std::vector<FormatToken>{lit("0 x"), FormatToken::text(), lit(" #")}));
  EXPECT_EQ(s.color, FormatColor::named("Blue"));
}

TEST(FormatCode, ChineseDateTokens) {
  // Quoted text between date parts becomes literal tokens, and each letter run becomes a date part
  // with its count.
  EXPECT_EQ(FormatSection::parse("yyyy\"年\"m\"月\"d\"日\"").tokens,
            (std::vector<FormatToken>{date(K::year, 4), lit("年"), date(K::month, 1), lit("月"),
                                      date(K::day, 1), lit("日")}));
  // 上午/下午 is read as one AM/PM part in the Chinese style.
  EXPECT_EQ(FormatSection::parse("上午/下午h\"时\"mm\"分\"").tokens,
            (std::vector<FormatToken>{FormatToken::date(DatePart::ampm(AMPMStyle::chinese)), date(K::hour, 1),
                                      lit("时"), date(K::minute, 2), lit("分")}));
  EXPECT_EQ(FormatSection::parse("dddd, mmmm d\",\" yy").tokens,
            (std::vector<FormatToken>{date(K::day, 4), lit(", "), date(K::month, 4), lit(" "),
                                      date(K::day, 1), lit(", "), date(K::year, 2)}));
  // Three or four a's give a weekday part. Two a's stay plain literal text and leave the section
  // literal.
  EXPECT_EQ(FormatSection::parse("aaaa").tokens, std::vector<FormatToken>{date(K::chineseWeekday, 4)});
  EXPECT_EQ(FormatSection::parse("aaa").tokens, std::vector<FormatToken>{date(K::chineseWeekday, 3)});
  EXPECT_EQ(FormatSection::parse("aa").tokens, std::vector<FormatToken>{lit("aa")});
  EXPECT_EQ(FormatSection::parse("aa").kind, Kind::literal);
}

TEST(FormatCode, DateLetterRuns) {
  // Counts are kept within a range per letter. Three y's read as four, six m's as five, five d's
  // as four and three H's as two. H is an hour, and a single Y is a two-digit year.
  EXPECT_EQ(FormatSection::parse("yyymmmmmmdddddHHHss").tokens,
            (std::vector<FormatToken>{date(K::year, 4), date(K::month, 5), date(K::day, 4), date(K::hour, 2),
                                      date(K::second, 2)}));
  EXPECT_EQ(FormatSection::parse("Y").tokens, std::vector<FormatToken>{date(K::year, 2)});
  // a/p gives the letter style, and the mixed-case am/PM gives the upper style.
  EXPECT_EQ(FormatSection::parse("a/p").tokens,
            std::vector<FormatToken>{FormatToken::date(DatePart::ampm(AMPMStyle::letter))});
  EXPECT_EQ(FormatSection::parse("am/PM").tokens,
            std::vector<FormatToken>{FormatToken::date(DatePart::ampm(AMPMStyle::upper))});
}

TEST(FormatCode, MinutesAfterHoursOrBeforeSeconds) {
  struct Case {
    const char* code;
    std::vector<K> dateKinds;
  } cases[] = {
      {"yyyy/m/d h:mm", {K::year, K::month, K::day, K::hour, K::minute}},
      {"mm:ss", {K::minute, K::second}},
      {"[h]:mm", {K::elapsedHours, K::minute}},
      {"[mm]:ss", {K::elapsedMinutes, K::second}},
      {"h:mmm", {K::hour, K::month}},  // "mmm" is always a month name
      {"m:[ss]", {K::minute, K::elapsedSeconds}},
      {"h m m", {K::hour, K::minute, K::month}},  // a converted minute is not an hour
  };
  // Only date tokens are collected, so separators such as : and spaces drop out. An m is a minute
  // right after an hour or right before seconds, and a month otherwise.
  for (const auto& c : cases) {
    std::vector<K> kinds;
    for (const auto& t : FormatSection::parse(c.code).tokens) {
      if (t.kind == FormatToken::Kind::date) kinds.push_back(t.datePart.kind);
    }
    EXPECT_EQ(kinds, c.dateKinds) << c.code;
  }
}

TEST(FormatCode, Subseconds) {
  // A point and zeros right after seconds become one subsecond part, counting the zeros.
  EXPECT_EQ(FormatSection::parse("ss.00").tokens,
            (std::vector<FormatToken>{date(K::second, 2), date(K::subsecond, 2)}));
  EXPECT_EQ(FormatSection::parse("mmss.0").tokens,
            (std::vector<FormatToken>{date(K::minute, 2), date(K::second, 2), date(K::subsecond, 1)}));
  // A point not after seconds stays a point.
  EXPECT_EQ(FormatSection::parse("h.00").tokens.size(), 4u);
  // Only zeros make subseconds. With # the point and the # stay separate tokens, three in all.
  EXPECT_EQ(FormatSection::parse("ss.#").tokens.size(), 3u);
}

TEST(FormatCode, NumberCounts) {
  struct Case {
    const char* code;
    bool groups;
    int scale;
    int percent;
  } cases[] = {
      {"#,##0", true, 0, 0},   {"#,##0,", true, 1, 0},       {"0,,", false, 2, 0},
      {"0.0,", false, 1, 0},   {"0,.00", false, 0, 0},       {",0", false, 0, 0},
      {"0.00%%", false, 0, 2}, {"0!.0,\"万\"", false, 1, 0}, {"#,##0.00,E+0", true, 1, 0},
  };
  // A comma between digit placeholders turns grouping on. Each comma after the last digit
  // placeholder, whether at the end, after decimals or before the exponent, adds one to
  // thousandsScale. A leading comma, or one just before the point, counts for neither. Each % adds
  // one to percentCount.
  for (const auto& c : cases) {
    const FormatSection s = FormatSection::parse(c.code);
    EXPECT_EQ(s.kind, Kind::number) << c.code;
    EXPECT_EQ(s.groupsThousands, c.groups) << c.code;
    EXPECT_EQ(s.thousandsScale, c.scale) << c.code;
    EXPECT_EQ(s.percentCount, c.percent) << c.code;
  }
}

TEST(FormatCode, EscapesQuotesAndFills) {
  // _( and _) each become one space, * with its fill character yields no token, and the grouping
  // comma stays a comma token between the placeholders.
  const FormatSection s = FormatSection::parse("_(* #,##0_)");
  EXPECT_EQ(s.tokens, (std::vector<FormatToken>{lit(" "), digit(DigitPlaceholder::hash), FormatToken::comma(),
                                                digit(DigitPlaceholder::hash), digit(DigitPlaceholder::hash),
                                                digit(DigitPlaceholder::zero), lit(" ")}));
  EXPECT_TRUE(s.groupsThousands);
  // Quoted text and an escaped character next to it merge into one literal.
  EXPECT_EQ(FormatSection::parse("\"¥\"\\-0").tokens,
            (std::vector<FormatToken>{lit("¥-"), digit(DigitPlaceholder::zero)}));
  // An unclosed quote runs to the end, and a trailing backslash with nothing after it yields
  // nothing.
  EXPECT_EQ(FormatSection::parse("\"open").tokens, std::vector<FormatToken>{lit("open")});
  EXPECT_EQ(FormatSection::parse("0\\").tokens, std::vector<FormatToken>{digit(DigitPlaceholder::zero)});
  // A fraction code is a number section, and its slash is kept as a literal.
  EXPECT_EQ(FormatSection::parse("# ?/?").kind, Kind::number);
  EXPECT_EQ(FormatSection::parse("# ?/?").tokens[3], lit("/"));
  // E+ and E- give exponent tokens, true for the plus form. An E with no sign stays a literal E.
  EXPECT_EQ(FormatSection::parse("0.00E+00").tokens[4], FormatToken::exponent(true));
  EXPECT_EQ(FormatSection::parse("0E-0").tokens[1], FormatToken::exponent(false));
  const auto noExponent = FormatSection::parse("0.00E00").tokens;
  EXPECT_EQ(noExponent[4], lit("E"));
  // A grapheme cluster is one character: an escaped base letter keeps its accent.
  EXPECT_EQ(FormatSection::parse("\\e\xCC\x81").tokens, std::vector<FormatToken>{lit("e\xCC\x81")});
}

TEST(FormatCode, BracketItems) {
  // Named colors are matched without case. ColorN takes an index, which may be negative. A space,
  // no digits, two signs or a number too large leaves no color.
  EXPECT_EQ(FormatSection::parse("[RED]0").color, FormatColor::named("Red"));
  EXPECT_EQ(FormatSection::parse("[color5]0").color, FormatColor::indexed(5));
  EXPECT_EQ(FormatSection::parse("[Color10]0").color, FormatColor::indexed(10));
  EXPECT_EQ(FormatSection::parse("[Color 5]0").color, std::nullopt);
  EXPECT_EQ(FormatSection::parse("[Color]0").color, std::nullopt);
  EXPECT_EQ(FormatSection::parse("[Color+-3]0").color, std::nullopt);
  EXPECT_EQ(FormatSection::parse("[COLOR-3]0").color, FormatColor::indexed(-3));
  EXPECT_EQ(FormatSection::parse("[Color99999999999999999999]0").color, std::nullopt);
  // With two colors the last one wins.
  EXPECT_EQ(FormatSection::parse("[Red][Blue]0").color, FormatColor::named("Blue"));
  // The text before the dash in a [$…] item becomes a literal. A bracket holding only a dash part,
  // or [DBNum1], adds no token.
  EXPECT_EQ(FormatSection::parse("[$¥-804]0").tokens[0], lit("¥"));
  EXPECT_EQ(FormatSection::parse("[$-804]0").tokens.size(), 1u);
  EXPECT_EQ(FormatSection::parse("[DBNum1]0").tokens.size(), 1u);
  // A percent sign divides the condition's number by 100, so 50% is 0.5.
  EXPECT_EQ(FormatSection::parse("[>=50%]0").condition,
            (FormatCondition{FormatCondition::Operator::greaterOrEqual, dec("0.5")}));
  EXPECT_EQ(FormatSection::parse("[<10][<x]0").condition, std::nullopt);  // unreadable clears
  // Bracketed s, m or h runs are elapsed-time parts, and upper-case H counts too. [hhh] yields no
  // token at all.
  EXPECT_EQ(FormatSection::parse("[ss]").tokens, std::vector<FormatToken>{date(K::elapsedSeconds, 2)});
  EXPECT_EQ(FormatSection::parse("[H]").tokens, std::vector<FormatToken>{date(K::elapsedHours, 1)});
  EXPECT_EQ(FormatSection::parse("[hhh]").tokens, std::vector<FormatToken>{});
}

TEST(FormatCode, Conditions) {
  using Op = FormatCondition::Operator;
  struct Case {
    const char* text;
    std::optional<FormatCondition> condition;
  } cases[] = {
      {"<=100", FormatCondition{Op::lessOrEqual, dec("100")}},
      {">= 1e2", FormatCondition{Op::greaterOrEqual, dec("100")}},
      {"<>0", FormatCondition{Op::notEqual, dec("0")}},
      {"<-5", FormatCondition{Op::less, dec("-5")}},
      {">5", FormatCondition{Op::greater, dec("5")}},
      {"=5", FormatCondition{Op::equal, dec("5")}},
      {"=", std::nullopt},
      {"5", std::nullopt},
      {"<1,000", std::nullopt},
  };
  // A condition needs an operator and a number. The number may have spaces before it and an
  // exponent, but not a thousands comma.
  for (const auto& c : cases) EXPECT_EQ(FormatCondition::parse(c.text), c.condition) << c.text;
}

TEST(FormatCode, ChoosesNumberSections) {
  struct Case {
    const char* code;
    const char* value;
    std::size_t section;
    bool showsMinus;
  } cases[] = {
      {"0", "-5", 0, true},
      {"0;(0)", "-5", 1, false},
      {"0;(0)", "0", 0, false},
      {"0;-0;;@", "-5", 1, false},
      {"0;-0;;@", "0", 2, false},
      {"0;-0;;@", "7", 0, false},
      {"[Red][<=100]0.00;[Blue]0", "150", 1, false},
      {"[Red][<=100]0.00;[Blue]0", "-5", 0, true},
      {"[>100]0;[>50]0", "10", 0, false},  // no condition holds, all have one: the first
      {"[>100]0;[>50]0", "60", 1, false},
      {"0;0;0;[<0]0", "-1", 1, false},  // a fourth section's condition takes no part
  };
  const FormatCode redBlue("[Red][<=100]0.00;[Blue]0");
  EXPECT_EQ(redBlue.sections[0].color, FormatColor::named("Red"));
  EXPECT_EQ(redBlue.sections[0].condition,
            (FormatCondition{FormatCondition::Operator::lessOrEqual, dec("100")}));
  EXPECT_EQ(redBlue.sections[1].condition, std::nullopt);
  // Without conditions, a negative value takes the second section when there is one, and that
  // section shows no minus. Zero takes the first section with two sections and the third with
  // three or four. Conditions in the leading sections decide when present: 150 fails <=100 and
  // falls to the second section, while -5 passes it and keeps its minus.
  for (const auto& c : cases) {
    const FormatCode code(c.code);
    const auto choice = code.numberSection(dec(c.value));
    EXPECT_EQ(choice.section, &code.sections[c.section]) << c.code << " " << c.value;
    EXPECT_EQ(choice.showsMinus, c.showsMinus) << c.code << " " << c.value;
  }
}

TEST(FormatCode, ChoosesTextSection) {
  // The chosen text section is the one section holding @. With none, or with two, the result is
  // null.
  const FormatCode four("0;-0;;@");
  EXPECT_EQ(four.textSection(), &four.sections[3]);
  const FormatCode one("\"Name: \"@");
  EXPECT_EQ(one.textSection(), &one.sections[0]);
  EXPECT_EQ(FormatCode("0.00").textSection(), nullptr);
  const FormatCode second("0.00;@");
  EXPECT_EQ(second.textSection(), &second.sections[1]);
  const FormatCode third("0;-0;\"<\"@");
  EXPECT_EQ(third.textSection(), &third.sections[2]);
  EXPECT_EQ(FormatCode("@;@").textSection(), nullptr);  // two text sections: none is chosen
  EXPECT_EQ(FormatCode("0;-0").textSection(), nullptr);
}

}  // namespace
}  // namespace tavlo::FormatCodeTests
