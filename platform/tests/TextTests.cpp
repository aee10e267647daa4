/*
 * Exercises the Unicode helpers in Text against fixed cases and against ICU used directly as a
 * reference. Canonical (NFC) and case-insensitive equality are checked with both argument orders,
 * and hashes must agree whenever values compare equal. Grapheme splitting is compared with ICU's
 * character break iterator over exhaustive pairs and triples of break classes and over
 * pseudo-random texts from fixed seeds, so every run sees the same inputs. The remaining tests
 * cover trimming, character properties, UTF-8 validation and repair, code point decoding, strict
 * UTF-16 and GB18030 conversion, and quoted literals.
 */
#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/Text.h"

namespace tavlo::TextTests {
namespace {

// Precomposed and decomposed spellings of the same texts.
const std::string eAcute = "\xC3\xA9";                // U+00E9
// Each pair here (eAcute and eCombining, angstromSign and aRing) differs byte for byte yet is
// canonically equivalent, which the equality and normalization cases below rely on.
const std::string eCombining = "e\xCC\x81";           // e + U+0301
const std::string angstromSign = "\xE2\x84\xAB";      // U+212B, canonically Å
const std::string aRing = "\xC3\x85";                 // U+00C5
const std::string kelvinSign = "\xE2\x84\xAA";        // U+212A, canonically K
const std::string sharpS = "\xC3\x9F";                // ß
const std::string noBreakSpace = "\xC2\xA0";          // U+00A0
const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000

TEST(Text, CanonicalEquality) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"", "", true},
      {"caf" + eAcute, "caf" + eCombining, true},
      {angstromSign, aRing, true},
      {kelvinSign, "K", true},  // non-ASCII text whose NFC form is ASCII
      {"caf" + eAcute, "cafe", false},
      {"a" + eCombining, "A" + eCombining, false},  // case still matters
  };
  // Each case runs in both argument orders so an asymmetric comparison would show. Hashes are
  // compared only for equal pairs, because unequal texts may share a hash.
  for (const auto& c : cases) {
    EXPECT_EQ(Text::canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(Text::canonicallyEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    if (c.equal) {
      EXPECT_EQ(Text::canonicalHash(c.a), Text::canonicalHash(c.b)) << c.a;
    }
  }
  // nfc returns the composed spelling: e followed by U+0301 becomes U+00E9, and the Kelvin sign
  // turns into plain ASCII K.
  EXPECT_EQ(Text::nfc("caf" + eCombining), "caf" + eAcute);
  EXPECT_EQ(Text::nfc(kelvinSign), "K");
  EXPECT_EQ(Text::nfc("plain"), "plain");
  EXPECT_TRUE(Text::isNFC("caf" + eAcute));
  EXPECT_FALSE(Text::isNFC("caf" + eCombining));
  // A string containing an ill-formed byte is not reported as NFC, even though the other byte is
  // ASCII.
  EXPECT_FALSE(Text::isNFC("a\xFF"));
}

TEST(Text, CaseInsensitiveComparison) {
  struct Case {
    std::string a, b;
    int order;
  } cases[] = {
      {"a", "A", 0},
      {"a", "B", -1},
      {"B", "a", 1},
      {"Sheet1", "SHEET1", 0},
      {"abc", "abcd", -1},
      {"_", "a", -1},                         // folding goes to lower case, so "_" sorts before letters
      {"stra" + sharpS + "e", "STRASSE", 0},  // full folding: ß is ss
      {"\xC3\x89"
       "cole",
       eCombining + "COLE", 0},  // É vs e + combining acute, different case
      {kelvinSign, "k", 0},
      {"\xCE\xA3", "\xCF\x83", 0},  // Σ and σ
      {"\xCF\x82", "\xCF\x83", 0},  // final sigma folds to σ
      {eAcute, "f", -1},            // decomposed order: é sorts with e
      {"\xC3\x89", "e", 1},         // É after e, as e + accent after e
      {"I", "\xC4\xB1", -1},        // no Turkish rules: dotless ı is its own letter, after i
  };
  // compareCaseInsensitive must return exactly -1, 0 or 1, and swapping the arguments must negate
  // it. equalsCaseInsensitive, caseFold and caseInsensitiveHash must all agree with the zero case.
  for (const auto& c : cases) {
    EXPECT_EQ(Text::compareCaseInsensitive(c.a, c.b), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(Text::compareCaseInsensitive(c.b, c.a), -c.order) << c.b << " / " << c.a;
    EXPECT_EQ(Text::equalsCaseInsensitive(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
    if (c.order == 0) {
      EXPECT_EQ(Text::caseFold(c.a), Text::caseFold(c.b)) << c.a;
      EXPECT_EQ(Text::caseInsensitiveHash(c.a), Text::caseInsensitiveHash(c.b)) << c.a;
    }
  }
  EXPECT_EQ(Text::caseFold("MiXeD"), "mixed");

  // Both sides are folded, so the sharp s in the haystack matches SS in the needle even though the
  // byte lengths differ. An empty needle counts as contained, and a needle longer than the text
  // never is.
  EXPECT_TRUE(Text::containsCaseInsensitive("=SUM('My Sheet'!A1)", "'MY SHEET'"));
  EXPECT_TRUE(Text::containsCaseInsensitive("=Stra" + sharpS + "e!A1", "STRASSE"));
  EXPECT_TRUE(Text::containsCaseInsensitive("abc", ""));
  EXPECT_FALSE(Text::containsCaseInsensitive("abc", "abd"));
  EXPECT_FALSE(Text::containsCaseInsensitive("ab", "abc"));

  // With the case-insensitive hash and equality as the set's policies, the six spellings collapse
  // to three keys: Sheet1 in two cases, the two spellings of strasse, and the Kelvin sign with k.
  std::unordered_set<std::string, Text::CaseInsensitiveHash, Text::CaseInsensitiveEqual> names{
      "Sheet1", "SHEET1", "stra" + sharpS + "e", "STRASSE", kelvinSign, "k"};
  EXPECT_EQ(names.size(), 3u);
}

// NFD(fold(NFD(text))) through ICU's string classes: the order that
// compareCaseInsensitive must follow, built the slow, obvious way.
std::string foldedDecomposition(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // Decompose first so folding sees base letters and marks apart, then decompose again because
  // folding can yield composed characters.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString folded = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  std::string result;
  nfd->normalize(folded, status).toUTF8String(result);
  // status carries through both normalize calls, so this one check catches an error from either.
  EXPECT_TRUE(U_SUCCESS(status));
  return result;
}

TEST(Text, CaseInsensitiveAgreesWithFoldedDecomposition) {
  const std::vector<std::string> pool = {"a",
                                         "A",
                                         "e",
                                         "E",
                                         eAcute,
                                         "\xC3\x89",
                                         eCombining,
                                         "E\xCC\x81",
                                         sharpS,
                                         "s",
                                         "S",
                                         "\xE1\xBA\x9E",  // ẞ
                                         "k",
                                         "K",
                                         kelvinSign,
                                         "\xCE\xA3",
                                         "\xCF\x83",
                                         "\xCF\x82",
                                         "\xC7\x85",
                                         "\xEF\xAC\x81",
                                         "f",
                                         "i",
                                         "I",
                                         "\xC4\xB0",
                                         "\xC4\xB1",
                                         "\xCD\x85",
                                         "\xE1\xBE\xB3",
                                         aRing,
                                         angstromSign,
                                         "\xC3\xA5",
                                         "z",
                                         "\xCC\x87",
                                         "\xCC\xA3",
                                         "\xE2\x84\xA6",
                                         "\xCF\x89",
                                         "\xE4\xB8\xAD",
                                         " ",
                                         "_"};
  // Fixed seed, so every run draws the same 20000 pairs and any mismatch reproduces exactly.
  std::uint32_t seed = 24680;
  const auto randomText = [&] {
    std::string text;
    // The bound is re-read from the seed on every pass, after the body has changed it. So a text
    // stops as soon as k reaches 1 + seed % 4 for the current seed: at least one pool entry, at
    // most four.
    for (int k = 0; k < 1 + static_cast<int>(seed % 4); ++k) {
      // Linear congruential step. The index uses seed >> 16 because the lowest bits of such a
      // generator cycle with short periods.
      seed = seed * 1103515245u + 12345u;
      text += pool[(seed >> 16) % pool.size()];
    }
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = randomText(), b = randomText();
    // Identical byte strings are equal without consulting ICU. Otherwise the expected order is the
    // byte comparison of the two folded decompositions. std::string compares bytes as unsigned,
    // which for UTF-8 is code point order.
    const int expected = a == b ? 0 : foldedDecomposition(a).compare(foldedDecomposition(b));
    // std::string::compare may return any negative or positive value, so it is squeezed to -1, 0
    // or 1 to match compareCaseInsensitive.
    const int order = expected < 0 ? -1 : (expected > 0 ? 1 : 0);
    ASSERT_EQ(Text::compareCaseInsensitive(a, b), order) << a << " / " << b;
    ASSERT_EQ(Text::equalsCaseInsensitive(a, b), order == 0) << a << " / " << b;
    ASSERT_EQ(Text::caseFold(a) == Text::caseFold(b), order == 0) << a << " / " << b;
    if (order == 0) {
      ASSERT_EQ(Text::caseInsensitiveHash(a), Text::caseInsensitiveHash(b)) << a << " / " << b;
    }
  }
}

TEST(Text, CaseMappingUsesRootLocaleAndFullMappings) {
  struct Case {
    std::string text, upper, lower;
  } cases[] = {
      {"abc", "ABC", "abc"},
      {"Stra" + sharpS + "e", "STRASSE", "stra" + sharpS + "e"},
      {"#div/0!", "#DIV/0!", "#div/0!"},
      {"i", "I", "i"},  // root locale: no dotted capital I
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},  // ligature ﬁ upper-cases to two letters
      {"", "", ""},
  };
  // Upper and lower mappings are checked separately because full mappings are not inverses.
  // STRASSE lowercased would give strasse, not the sharp-s spelling the case starts from.
  for (const auto& c : cases) {
    EXPECT_EQ(Text::uppercased(c.text), c.upper) << c.text;
    EXPECT_EQ(Text::lowercased(c.text), c.lower) << c.text;
  }
}

TEST(Text, GraphemeClusters) {
  struct Case {
    std::string text;
    std::vector<std::string> clusters;
  } cases[] = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\n\r", {"\n", "\r"}},
      {eCombining + "x", {eCombining, "x"}},
      {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA",
       {"\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA"}},  // flag: two regional indicators
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!",
       {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},  // emoji with skin tone
      {"\xE4\xB8\xAD\xE6\x96\x87", {"\xE4\xB8\xAD", "\xE6\x96\x87"}},
      {"a\xFF"
       "b",
       {"a", "\xFF", "b"}},  // an ill-formed byte stays one cluster of its own
  };
  // graphemes yields pieces that are turned into strings here for comparison, and graphemeCount
  // must agree with how many there are.
  for (const auto& c : cases) {
    const auto clusters = Text::graphemes(c.text);
    EXPECT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), c.clusters) << c.text;
    EXPECT_EQ(Text::graphemeCount(c.text), c.clusters.size()) << c.text;
  }
  // graphemeOffset(text, n) is the byte offset where cluster n starts. In a, CR LF, b, cluster 2
  // is b at byte 3, because CR LF is one cluster. An index past the end clamps to the text size,
  // as 5 on "ab" gives 2.
  EXPECT_EQ(Text::graphemeOffset("a\r\nb", 2), 3u);
  EXPECT_EQ(Text::graphemeOffset(eCombining + "x", 1), eCombining.size());
  EXPECT_EQ(Text::graphemeOffset("ab", 5), 2u);
  EXPECT_EQ(Text::graphemeOffset("ab", 0), 0u);
}

// Texts made of whole clusters that never merge with their neighbours must
// split back into exactly those clusters, wherever ASCII and other characters meet.
TEST(Text, GraphemesOfMixedTexts) {
  const std::vector<std::string> pieces = {
      "a",
      "Z",
      " ",
      "\r\n",
      "\n",
      "\t",
      eAcute,
      eCombining,
      "a\xCC\x81\xCC\xA3",                             // a + two marks
      "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA",              // flag
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",              // emoji + skin tone
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",  // man ZWJ woman
      "\xE4\xB8\xAD",
      "#\xEF\xB8\x8F\xE2\x83\xA3",  // CJK, keycap #
      "\xE1\x84\x80\xE1\x85\xA1",   // Hangul L + V
  };
  std::uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::vector<std::string> expected;
    // Lengths cycle from 1 to 12 pieces with the round, so both short and long mixes appear across
    // the 300 rounds.
    const int length = 1 + round % 12;
    for (int k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      const std::string& piece = pieces[(seed >> 16) % pieces.size()];
      text += piece;
      expected.push_back(piece);
    }
    const auto clusters = Text::graphemes(text);
    ASSERT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), expected) << text;
    ASSERT_EQ(Text::graphemeCount(text), expected.size()) << text;
  }
}

// ICU's own break iterator, the reference for the cluster rules.
std::vector<std::string> icuClusters(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText utext = UTEXT_INITIALIZER;
  // Wrapping the UTF-8 bytes in a UText makes the iterator's boundaries byte offsets into text,
  // which the substr calls below depend on.
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  iterator->setText(&utext, status);
  utext_close(&utext);
  EXPECT_TRUE(U_SUCCESS(status));
  std::vector<std::string> clusters;
  // Each boundary after the first closes one cluster that starts at the previous boundary. An
  // empty text gives first() and then DONE, so no clusters.
  int32_t start = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
    clusters.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  return clusters;
}

TEST(Text, GraphemesAgreeWithICUBreakIterator) {
  // The rules take Latin letters and CJK ideographs as plain Other characters
  // without asking ICU.
  for (char32_t c = 0xA0; c <= 0x9FFF; ++c) {
    // Code points from U+0250 to U+33FF and three Latin-1 ones are skipped. Every other code point
    // from U+00A0 to U+9FFF must have break class Other, must not be Extended_Pictographic, and
    // must be neither an Indic consonant nor a virama, so that Text may treat them as plain
    // characters.
    if ((c > 0x24F && c < 0x3400) || c == 0xA9 || c == 0xAD || c == 0xAE) continue;
    ASSERT_EQ(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK), U_GCB_OTHER)
        << static_cast<unsigned>(c);
    ASSERT_FALSE(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC))
        << static_cast<unsigned>(c);
    const auto indic = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_INDIC_SYLLABIC_CATEGORY);
    ASSERT_TRUE(indic != U_INSC_CONSONANT && indic != U_INSC_VIRAMA) << static_cast<unsigned>(c);
  }

  // Every ASCII character next to a combining mark, a joiner and a pictograph.
  for (char c = 0; c >= 0; ++c) {
    // The ASCII character stands both before and after the follower, so the break on each side is
    // compared with ICU, control characters included.
    for (const char* next : {"\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x91\x8D", "\n"}) {
      const std::string text = std::string(1, c) + next + std::string(1, c);
      const auto clusters = Text::graphemes(text);
      ASSERT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), icuClusters(text)) << int(c);
    }
  }

  // One character of every grapheme-break class and of Extended_Pictographic.
  std::vector<std::string> pool;
  for (char32_t c :
       {U'a',      U' ',      U'\r',         U'\n',         U'\t',         U'\x7F',   U'#',
        U'\u0301', U'\u200D', U'\u0903',     U'\u0600',     U'\u1100',     U'\u1161', U'\u11A8',
        U'\uAC00', U'\uAC01', U'\U0001F1E6', U'\U0001F1FA', U'\U0001F44D', U'\u00A9', U'\U0001F3FD',
        U'\u200B', U'\uFE0F', U'\u0E33',     U'\u00AD',     U'\u4E2D',     U'\uFFFD', U'\u0915',
        U'\u094D', U'\u0930', U'\u093C',     U'\u0A15',     U'\u0A4D',     U'\u0995', U'\u09CD',
        U'\u0D15', U'\u0D4D', U'\U000E0020', U'\u2764',     U'\u20E3'}) {
    std::string piece;
    // The pool's bytes come from appendUTF8 itself, whose output is checked separately in
    // CodePoints.
    Text::appendUTF8(piece, c);
    pool.push_back(piece);
  }
  pool.push_back("\xFF");  // ill-formed

  // Every pair and triple, then longer random texts.
  const auto check = [](const std::string& text) {
    const auto clusters = Text::graphemes(text);
    ASSERT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), icuClusters(text)) << text;
  };
  // With 41 pieces in the pool this compares 1681 pairs and 68921 triples, covering every
  // adjacency of two classes and every three-piece context.
  for (const auto& a : pool) {
    for (const auto& b : pool) {
      check(a + b);
      for (const auto& c : pool) check(a + b + c);
    }
  }
  std::uint32_t seed = 987654321;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 4 to 12 pieces, cycling with the round, to reach sequences longer than a
    // triple.
    for (int k = 0; k < 4 + round % 9; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += pool[(seed >> 16) % pool.size()];
    }
    check(text);
  }
  // Arbitrary code points, mostly from the scripts, marks and symbols below U+3000.
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int k = 0; k < 2 + round % 6; ++k) {
      seed = seed * 1103515245u + 12345u;
      // One round in four draws below U+20000, the others below U+3000. Surrogate values have no
      // UTF-8 form, so they are swapped for a before encoding.
      char32_t c = (seed >> 8) % (round % 4 == 0 ? 0x20000u : 0x3000u);
      if (c >= 0xD800 && c <= 0xDFFF) c = U'a';
      Text::appendUTF8(text, c);
    }
    check(text);
  }
}

TEST(Text, GraphemeWalkStopsAndNests) {
  const std::string text = eCombining + eCombining + eCombining;
  int visited = 0;
  std::size_t inner = 0;
  // The callback returns true after the first cluster and false after the second, so the walk
  // stops early and visits two of the three clusters.
  Text::forEachGrapheme(text, [&](std::string_view) {
    // Each nested count of e, mark, y is 2, and it runs once per visit, giving 4. This shows a
    // walk may start another walk inside its callback on the same thread.
    inner += Text::graphemeCount(eCombining + "y");  // nested walk on the same thread
    return ++visited < 2;
  });
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(inner, 4u);
}

TEST(Text, TrimsTabsAndSpaceSeparatorsOnly) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\tx\t", "x"},
      {noBreakSpace + ideographicSpace + "12" + ideographicSpace, "12"},
      {"\n5\n", "\n5\n"},  // line breaks stay
      {"7" + ideographicSpace, "7"},
      {noBreakSpace + "x", "x"},
      {" \r\n", "\r\n"},
      {"   ", ""},
      {"", ""},
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},  // zero-width space is not Zs
  };
  // Only tabs and Zs characters are removed from either end, so trimming stops at a line break: "
  // \r\n" loses just the leading space.
  for (const auto& c : cases) EXPECT_EQ(Text::trimmed(c.text), c.trimmed) << c.text;
}

TEST(Text, CharacterProperties) {
  EXPECT_TRUE(Text::isAlphabetic(U'a'));
  EXPECT_TRUE(Text::isAlphabetic(U'\u00E9'));
  EXPECT_TRUE(Text::isAlphabetic(U'\u4E2D'));
  EXPECT_FALSE(Text::isAlphabetic(U'1'));
  EXPECT_FALSE(Text::isAlphabetic(U'_'));

  struct Case {
    char32_t c;
    Text::NumericType type;
  } cases[] = {
      {U'7', Text::NumericType::decimal},      {U'\u0663', Text::NumericType::decimal},  // Arabic-Indic three
      {U'\u00B2', Text::NumericType::digit},   {U'\u00BD', Text::NumericType::numeric},
      {U'\u4E09', Text::NumericType::numeric},  // 三
      {U'a', Text::NumericType::none},         {U'-', Text::NumericType::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text::numericType(c.c), c.type) << static_cast<unsigned>(c.c);
    // hasNumericType must be true exactly when numericType is anything other than none.
    EXPECT_EQ(Text::hasNumericType(c.c), c.type != Text::NumericType::none);
  }

  EXPECT_TRUE(Text::isSpaceSeparator(U' '));
  EXPECT_TRUE(Text::isSpaceSeparator(U'\u3000'));
  EXPECT_FALSE(Text::isSpaceSeparator(U'\t'));
  EXPECT_FALSE(Text::isSpaceSeparator(U'\n'));
}

TEST(Text, UTF8ValidationAndRepair) {
  struct Case {
    std::string bytes, repaired;
  } cases[] = {
      {"plain ascii text", "plain ascii text"},
      {eAcute + "\xE4\xB8\xAD\xF0\x9F\x91\x8D", eAcute + "\xE4\xB8\xAD\xF0\x9F\x91\x8D"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xE4\xB8", "\xEF\xBF\xBD"},                                              // truncated: one replacement
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {"12345678\x80", "12345678\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // Validity is checked through the repair table: a text counts as valid exactly when repair
    // leaves it unchanged. The last case puts the bad byte after eight ASCII bytes, which must
    // still be found.
    EXPECT_EQ(Text::isValidUTF8(c.bytes), c.bytes == c.repaired) << c.bytes;
    // How many replacements are written depends on the error, as the cases show. The overlong
    // pair, the surrogate and the out-of-range sequence get one per byte, while a truncated
    // sequence that could still have been completed gets a single one.
    EXPECT_EQ(Text::repairUTF8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(Text, CodePoints) {
  const std::string text = "a" + eAcute + "\xF0\x9F\x91\x8D\xFF";
  std::size_t offset = 0;
  std::vector<char32_t> decoded;
  while (offset < text.size()) decoded.push_back(Text::decodeNext(text, offset));
  EXPECT_EQ(decoded, (std::vector<char32_t>{U'a', U'\u00E9', U'\U0001F44D', U'\uFFFD'}));

  std::string out;
  for (char32_t c : {U'a', U'\u00E9', U'\u4E2D', U'\U0001F44D'}) Text::appendUTF8(out, c);
  EXPECT_EQ(out, "a" + eAcute + "\xE4\xB8\xAD\xF0\x9F\x91\x8D");
  std::string bad;
  // A surrogate value has no UTF-8 encoding, so appendUTF8 writes the three bytes of U+FFFD in its
  // place.
  Text::appendUTF8(bad, 0xD800);
  EXPECT_EQ(bad, "\xEF\xBF\xBD");
}

TEST(Text, StrictDecoders) {
  using namespace std::string_literals;
  // The s suffix makes std::string literals that keep their embedded NUL bytes, which every UTF-16
  // input here needs.
  EXPECT_EQ(Text::decodeUTF16LE("A\0\xE9\0"s), "A" + eAcute);
  EXPECT_EQ(Text::decodeUTF16BE("\0A\0\xE9"s), "A" + eAcute);
  EXPECT_EQ(Text::decodeUTF16LE("\x3D\xD8\x4D\xDC"s), "\xF0\x9F\x91\x8D");  // surrogate pair
  EXPECT_EQ(Text::decodeUTF16LE(""), "");
  EXPECT_EQ(Text::decodeUTF16LE("\xFF\xFE"
                                "A\0"s),
            "\xEF\xBB\xBF"
            "A");                                          // a byte order mark is kept
  EXPECT_FALSE(Text::decodeUTF16LE("A\0B"s).has_value());  // odd length
  EXPECT_FALSE(Text::decodeUTF16LE("\x3D\xD8"
                                   "A\0"s)
                   .has_value());                              // lone high surrogate
  EXPECT_FALSE(Text::decodeUTF16BE("\xDC\x4D"s).has_value());  // lone low surrogate

  EXPECT_EQ(Text::decodeGB18030("\xD6\xD0\xCE\xC4"
                                "abc"),
            "\xE4\xB8\xAD\xE6\x96\x87"
            "abc");                                                // 中文
  EXPECT_EQ(Text::decodeGB18030("\x81\x30\x81\x30"), "\xC2\x80");  // four-byte form
  EXPECT_FALSE(Text::decodeGB18030("\xD6").has_value());           // truncated
  EXPECT_FALSE(Text::decodeGB18030("\xD6\x7F").has_value());       // bad trail byte
  EXPECT_FALSE(Text::decodeGB18030("\xFF").has_value());

  // Long input crosses the converter's internal buffers.
  std::string wide;
  // Each two-byte unit becomes three UTF-8 bytes, so 100000 units must give exactly 300000 bytes,
  // with nothing lost or doubled where the converter's buffers meet.
  for (int i = 0; i < 100000; ++i) wide += "\x2D\x4E"s;  // 中 in UTF-16LE
  const auto decoded = Text::decodeUTF16LE(wide);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 300000u);
}

TEST(Text, StrictEncoders) {
  using namespace std::string_literals;
  // Unlike repairUTF8, the encoders return an empty result for input that is not valid UTF-8
  // instead of substituting replacements.
  EXPECT_EQ(Text::encodeUTF16LE("A" + eAcute), "A\0\xE9\0"s);
  EXPECT_EQ(Text::encodeUTF16BE("\xF0\x9F\x91\x8D"), "\xD8\x3D\xDC\x4D"s);  // no mark, surrogate pair
  EXPECT_EQ(Text::encodeGB18030("\xE4\xB8\xAD\xE6\x96\x87"
                                "abc"),
            "\xD6\xD0\xCE\xC4"
            "abc");
  EXPECT_EQ(Text::encodeGB18030("\xF0\x9F\x91\x8D"), "\x94\x39\xD1\x31"s);  // every code point has a form
  EXPECT_FALSE(Text::encodeUTF16LE("\xC3").has_value());                    // not UTF-8
  EXPECT_FALSE(Text::encodeGB18030("a\x80").has_value());
}

// Every byte that would end or break the literal is escaped; other text,
// non-ASCII included, stays as it is.
TEST(Text, QuotedLiteral) {
  EXPECT_EQ(Text::quotedLiteral(""), "\"\"");
  EXPECT_EQ(Text::quotedLiteral("a\"b\\c'd"), "\"a\\\"b\\\\c\\'d\"");
  EXPECT_EQ(Text::quotedLiteral(std::string("\n\r\t\0\x1f\x7f", 6)), "\"\\n\\r\\t\\0\\u{1f}\\u{7f}\"");
  EXPECT_EQ(Text::quotedLiteral("日本 é"), "\"日本 é\"");
  // Inside a sentence an apostrophe stays as typed and NUL is one more control character.
  EXPECT_EQ(Text::quotedLiteral(std::string("it's\\\"\n\0\x7f", 9), Text::QuotedIn::sentence),
            "\"it's\\\\\\\"\\n\\u{0}\\u{7f}\"");
}

}  // namespace
}  // namespace tavlo::TextTests
