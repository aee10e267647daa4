// The text scanners that stand in for regular expressions, compared with
// ICU's RegexMatcher running the patterns they replace, on generated inputs.
// Attribute patterns match only where they start outside quoted values: text
// inside a value is never an attribute of the tag.

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <random>

#include "TavloFiles/CustomPropertiesPart.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/XMLFragments.h"

namespace tavlo::RegexEquivalenceTests {
namespace {

// Converts ICU's UTF-16 text back to UTF-8 for comparison with the scanners' results.
std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  // Passing the length explicitly means the view need not end in a null character.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
}

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), 0, where, status));
  // A pattern that fails to compile is reported with its text.
  EXPECT_TRUE(U_SUCCESS(status)) << pattern;
  return compiled;
}

// The first match of `pattern` in `subject` that starts outside quoted text:
// a double or single quote opens a run that only the same quote closes.
bool findOutsideQuotes(icu::RegexMatcher& matcher, const icu::UnicodeString& subject) {
  // One slot more than the length, so a match starting at the very end can still be looked up.
  std::vector<bool> outside(std::size_t(subject.length()) + 1, true);
  char16_t quote = 0;
  for (std::int32_t i = 0; i < subject.length(); ++i) {
    const char16_t c = subject.charAt(i);
    // Records the state before this character is read, so an opening quote counts as outside and a
    // closing quote as inside; in a'b'c, a and the first quote are outside, b and the second quote
    // inside, and c outside.
    outside[std::size_t(i)] = quote == 0;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  // After a match that starts inside quotes, the search restarts one character later so
  // overlapping later matches are still tried. The matcher is left on the accepted match, so
  // callers can read its groups.
  for (std::int64_t from = 0; from <= subject.length() && matcher.find(from, status);) {
    const std::int32_t start = matcher.start(status);
    if (outside[std::size_t(start)]) return true;
    from = start + 1;
  }
  return false;
}

// Random text from pieces chosen to sit on the edges of the patterns: every
// kind of white space ICU knows (and some it does not), quotes, names that
// contain each other, escapes and near-escapes.
std::string randomText(std::mt19937& random, const std::vector<std::string_view>& pieces, int length) {
  std::string text;
  // Between zero and length minus one pieces; length must be positive and pieces non-empty.
  const int count = int(random() % unsigned(length));
  for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
  return text;
}

const std::vector<std::string_view> tagPieces = {" ",
                                                 "\t",
                                                 "\n",
                                                 "\r",
                                                 "\v",
                                                 "\f",
                                                 "\xC2\xA0",
                                                 "\xC2\x85",
                                                 "\xE2\x80\xA8",
                                                 "\xE3\x80\x80",
                                                 "\xE1\x9A\x80",
                                                 "\xE2\x80\x8B",
                                                 "\xE2\x80\x8A",
                                                 "=",
                                                 "\"",
                                                 "'",
                                                 "id",
                                                 "r:id",
                                                 "name",
                                                 "x",
                                                 ">",
                                                 "/",
                                                 "&amp;",
                                                 "&lt;",
                                                 "&#65;",
                                                 "\xC3\xA9",
                                                 "1"};

TEST(RegexEquivalence, AttributeLookupAndSetting) {
  // A fixed seed makes every run generate the same inputs.
  std::mt19937 random(20240601);
  for (const std::string name : {"id", "name", "r:id"}) {
    // The name is quoted literally, so the colon in r:id is matched as itself. The value may be in
    // double or single quotes.
    const auto pattern = compile("\\s\\Q" + name + "\\E\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')");
    for (int round = 0; round < 4000; ++round) {
      const std::string tag =
          "<t" + randomText(random, tagPieces, 24) + ">" + randomText(random, tagPieces, 6);
      // The regular expression sees only the part that the scanner treats as the start tag; the
      // text after it must come through settingAttribute unchanged.
      const std::string start = tag.substr(0, XMLFragments::startTagEnd(tag));
      const icu::UnicodeString subject = unicode(start);
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
      const bool found = findOutsideQuotes(*matcher, subject);

      std::optional<std::string> expectedValue;
      std::string expectedSet = start;
      if (found) {
        // Group 1 starts at -1 when the single-quoted alternative matched, so the value is then in
        // group 2.
        const int group = matcher->start(1, status) >= 0 ? 1 : 2;
        expectedValue = XMLFragments::decodeEntities(utf8(matcher->group(group, status)));
        // Setting replaces the whole match, leading white space included, with a single space and
        // the new attribute.
        icu::UnicodeString replaced(subject, 0, matcher->start(status));
        replaced += unicode(" " + name + "=\"v\"");
        replaced += icu::UnicodeString(subject, matcher->end(status));
        expectedSet = utf8(replaced);
      } else if (start.ends_with("/>")) {
        expectedSet.insert(expectedSet.size() - 2, " " + name + "=\"v\"");
      } else {
        expectedSet.insert(expectedSet.size() - 1, " " + name + "=\"v\"");
      }
      ASSERT_EQ(XMLFragments::attribute(name, tag), expectedValue) << tag;
      ASSERT_EQ(XMLFragments::settingAttribute(name, "v", tag), expectedSet + tag.substr(start.size()))
          << tag;
    }
  }
}

const std::vector<std::string_view> escapePieces = {
    "_", "x", "X", "0", "4", "a", "F", "f", "g", "_x", "D8", "00", "5F", "\xC3\xA9", "\xEF\xBC\x90", " "};

TEST(RegexEquivalence, EscapeTextProtectsEscapeLookalikes) {
  std::mt19937 random(77);
  // Only an underscore that begins a _xHHHH_ form is escaped; _x0041_ becomes _x005F_x0041_ and a
  // lone underscore stays.
  const auto pattern = compile("_(?=x[0-9A-Fa-f]{4}_)");
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomText(random, escapePieces, 16);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = unicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    const std::string expected = utf8(matcher->replaceAll(u"_x005F_", status));
    ASSERT_EQ(XMLFragments::escapeText(text), expected) << text;
  }
}

TEST(RegexEquivalence, DecodeHexEscapes) {
  std::mt19937 random(99);
  const auto pattern = compile("_x([0-9A-Fa-f]{4})_");
  for (int round = 0; round < 20000; ++round) {
    const std::string text = randomText(random, escapePieces, 16);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = unicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    icu::UnicodeString expected;
    std::int32_t copied = 0;
    while (matcher->find(status)) {
      // Copies the text between the previous match and this one unchanged.
      expected += icu::UnicodeString(subject, copied, matcher->start(status) - copied);
      const std::string digits = utf8(matcher->group(1, status));
      const auto code = UChar32(std::stoul(digits, nullptr, 16));
      // Code points in the surrogate range cannot stand alone in UTF-8, so their escape is kept as
      // written.
      if (code >= 0xD800 && code <= 0xDFFF) {
        expected += matcher->group(status);
      } else {
        // Any other escape becomes its code point, so _x0041_ becomes A.
        expected.append(code);
      }
      copied = matcher->end(status);
    }
    // Appends the text after the last match.
    expected += icu::UnicodeString(subject, copied);
    ASSERT_EQ(XMLFragments::decodeHexEscapes(text), utf8(expected)) << text;
  }
}

TEST(RegexEquivalence, VariantTypesPrefixSearch) {
  const std::string ns = std::string(OOXML::variantTypesNamespace);
  const std::string quotedNamespace = "\"" + ns + "\"";
  // A declaration inside another attribute's value, which declares nothing.
  const std::string inValue = "'a xmlns:q=" + quotedNamespace + "'";
  const std::vector<std::string_view> pieces = {" ",
                                                "\xC2\xA0",
                                                "\xE2\x80\xA8",
                                                "\t",
                                                "xmlns:",
                                                "xmlns",
                                                ":",
                                                "vt",
                                                "t",
                                                "_",
                                                ".",
                                                "-",
                                                "\xC3\xA9",
                                                "\xCC\x81",
                                                "1",
                                                "=",
                                                quotedNamespace,
                                                "\"urn:x\"",
                                                "a",
                                                "\xD9\xA3",
                                                inValue};
  // The prefix must start with an ASCII letter or an underscore, and only a double-quoted
  // namespace value counts. The non-ASCII pieces check that the scanner ends the prefix where
  // ICU's \w does.
  const auto pattern = compile("\\sxmlns:([A-Za-z_][\\w.\\-]*)\\s*=\\s*\"\\Q" + ns + "\\E\"");
  std::mt19937 random(5);
  for (int round = 0; round < 6000; ++round) {
    const std::string rootStart = "<Properties" + randomText(random, pieces, 14) + ">";
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = unicode(rootStart);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    const std::string expected =
        findOutsideQuotes(*matcher, subject) ? utf8(matcher->group(1, status)) : "vt";

    const std::string part = rootStart + "</Properties>";
    // Merges one property into a part whose root carries the random declarations.
    const auto merged = CustomProperties::mergingAIProperties(
        {{"Tavlo.AI.1", "v"}}, std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
    ASSERT_TRUE(merged.has_value()) << rootStart;
    const std::string text(merged->begin(), merged->end());
    // The property's value element must use exactly the prefix the regular expression found.
    ASSERT_NE(text.find("<" + expected + ":lpwstr>v</" + expected + ":lpwstr>"), std::string::npos)
        << rootStart << "\n"
        << text;
  }
}

}  // namespace
}  // namespace tavlo::RegexEquivalenceTests
