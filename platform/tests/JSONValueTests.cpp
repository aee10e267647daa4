/*
 * Pins down JSONValue's behaviour: building objects and arrays, writing them compact or indented,
 * typed accessors that return empty instead of converting, decoding with its optional leniencies,
 * depth limits, equality and hashing, and copies that share storage. Most tests check a value
 * against literal text or against another JSONValue, so encodedData, decode and operator== vouch
 * for one another. encodedData throws on a value it cannot write, and encodedString gives "null"
 * for it instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/JSONValue.h"

namespace tavlo::JSONValueTests {
namespace {

// A repeated key collapses to one entry and the later pair wins: "a" is listed twice, so the size
// is 2 and "a" reads 3.
TEST(JSONValue, ObjectFromPairsKeepsLastOfRepeatedKey) {
  JSONValue value = JSONValue::object({{"a", 1}, {"b", 2}, {"a", 3}});
  ASSERT_NE(value.objectValue(), nullptr);
  EXPECT_EQ(value.objectValue()->size(), 2u);
  EXPECT_EQ(value["a"]->intValue(), 3);
}

TEST(JSONValue, WritesCompactSortedWithPlainSlash) {
  struct Case {
    JSONValue value;
    const char* text;
  } cases[] = {
      {JSONValue::object({{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})"},
      {JSONValue::array({1, 2.5, "x/y"}), R"([1,2.5,"x/y"])"},
      {JSONValue::object({{"z", JSONValue::object({{"y", 1}, {"x", nullptr}})}, {"m", JSONValue::array({})}}),
       R"({"m":[],"z":{"x":null,"y":1}})"},
      {JSONValue(5.0), "5"},
      {JSONValue(-0.0), "0"},
      {JSONValue(0.5), "0.5"},
      {JSONValue(-9007199254740991.0), "-9007199254740991"},
      {JSONValue(9007199254740992.0), "9007199254740992"},
      {JSONValue(1e300), "1e+300"},
      {JSONValue(0.1), "0.1"},
      {JSONValue(true), "true"},
      {JSONValue(), "null"},
      {JSONValue("a\"b\\c\nd\te\x01\x1f"), R"("a\"b\\c\nd\te\u0001\u001f")"},
      {JSONValue("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      // Ill-formed UTF-8 cannot reach the output: each bad byte becomes U+FFFD.
      {JSONValue(std::string("a\xFF"
                             "b\xC3")),
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.encodedData(), c.text);
    EXPECT_EQ(c.value.encodedString(), c.text);
  }
}

// Two spaces per level and ": " after keys; empty containers stay on one line as [] or {}, and "a"
// still comes first though listed second.
TEST(JSONValue, IndentedLayout) {
  JSONValue value = JSONValue::object(
      {{"b", JSONValue::array({1, JSONValue::object({})})}, {"a", "x"}, {"c", JSONValue::array({})}});
  EXPECT_EQ(value.encodedData(JSONValue::Layout::indented),
            "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {}\n  ],\n  \"c\": []\n}");
}

// One bad number two levels down spoils the whole value: encodedData throws, and encodedString
// gives "null" for all of it rather than partial text.
TEST(JSONValue, UnwritableNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {inf, -inf, std::nan("")}) {
    JSONValue value = JSONValue::array({1, JSONValue::object({{"k", bad}})});
    EXPECT_THROW(value.encodedData(), JSONValue::EncodingError);
    EXPECT_EQ(value.encodedString(), "null");
  }
}

// Only whole doubles below 2^53 in magnitude give a number: 9007199254740991 passes,
// 9007199254740992 does not, and -0.0 gives 0.
TEST(JSONValue, IntValue) {
  struct Case {
    JSONValue value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {3.0, 3},
      {3.5, std::nullopt},
      {"3", std::nullopt},
      {true, std::nullopt},
      {9007199254740992.0, std::nullopt},
      {9007199254740991.0, 9007199254740991},
      {-9007199254740991.0, -9007199254740991},
      {-0.0, 0},
      {-2.5, std::nullopt},
      {JSONValue(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.intValue(), c.expected) << c.value.encodedString();
}

// A subscript on anything but an object returns nullptr, even for the empty key.
TEST(JSONValue, AccessorsNeverConvert) {
  JSONValue number(1);
  EXPECT_FALSE(number.boolValue());
  EXPECT_FALSE(number.stringValue());
  EXPECT_FALSE(JSONValue(true).doubleValue());
  EXPECT_FALSE(JSONValue("1").doubleValue());
  EXPECT_EQ(JSONValue("x").arrayValue(), nullptr);
  EXPECT_EQ(JSONValue::array({}).objectValue(), nullptr);
  EXPECT_TRUE(JSONValue(nullptr).isNull());
  EXPECT_FALSE(JSONValue(0).isNull());
  for (const JSONValue& value : {JSONValue::array({1}), JSONValue("a"), JSONValue::object({})}) {
    EXPECT_EQ(value["a"], nullptr);
    EXPECT_EQ(value[""], nullptr);
  }
}

TEST(JSONValue, DecodesEveryKindAtTopLevel) {
  struct Case {
    const char* text;
    JSONValue expected;
  } cases[] = {
      {"7", 7},
      {R"("x")", "x"},
      {" null ", nullptr},
      {"true", true},
      {"-0", -0.0},
      {"1e2", 100},
      {"-1.25E-2", -0.0125},
      {R"(["a\/b","\u00e9\ud83d\ude00"])", JSONValue::array({"a/b", "\xC3\xA9\xF0\x9F\x98\x80"})},
      {R"({"a":1,"a":2})", JSONValue::object({{"a", 2}})},
      {"\t{ \"k\" : [ ] ,\r\n\"j\":{}}\n",
       JSONValue::object({{"k", JSONValue::array({})}, {"j", JSONValue::object({})}})},
  };
  for (const auto& c : cases) {
    JSONValue value = JSONValue::decode(c.text);
    EXPECT_EQ(value, c.expected) << c.text;
    EXPECT_EQ(value.kind(), c.expected.kind()) << c.text;
  }
  // 1e2 decodes to the whole number 100, so it is written back as "100", not in exponent form.
  JSONValue hundred = JSONValue::decode("1e2");
  EXPECT_EQ(hundred.intValue(), 100);
  EXPECT_EQ(hundred.encodedData(), "100");
}

// Each text must throw DecodingError, including a leading zero, a bare dot, a leading plus, an
// empty exponent, two top-level values, a lone surrogate escape, ill-formed UTF-8, a number
// overflowing a double, and a byte order mark when not asked to skip it.
TEST(JSONValue, RejectsMalformedText) {
  const char* cases[] = {
      "",
      "[1,",
      "[1",
      "[1,]",
      "{\"a\":1,}",
      "{a:1}",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "-",
      "NaN",
      "Infinity",
      "tru",
      "nul",
      "\"abc",
      "\"a\nb\"",
      "\"\\x\"",
      "\"\\u12G4\"",
      "[] []",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\xFF\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "1e400",
      "-1e400",
      "\xEF\xBB\xBF"
      "1",
  };
  for (const char* text : cases) {
    EXPECT_THROW(JSONValue::decode(text), JSONValue::DecodingError) << text;
  }
}

// A JavaScript string cut inside an emoji holds half a surrogate pair; read on
// request as U+FFFD, like ill-formed UTF-8, with the character after it kept.
TEST(JSONValue, LoneSurrogatesReadAsReplacementCharacterOnlyWhenAsked) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";
  const std::pair<std::string, std::string> cases[] = {
      {R"("cut \ud83d")", "cut " + replacement},
      {R"("\ude00x")", replacement + "x"},
      {R"("\ud83dx")", replacement + "x"},
      {R"("\ud83d\u0041")", replacement + "A"},
      {R"("\ud83d\ud83d\ude00")", replacement + grin},
      {R"("\ud83d\n")", replacement + "\n"},
      {R"("\ud83d\ude00")", grin},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(JSONValue::decode(text, {.replaceLoneSurrogates = true}), JSONValue(expected)) << text;
    // The well-formed pair decodes with or without the option, so only the other cases must throw
    // by default.
    if (expected != grin) EXPECT_THROW(JSONValue::decode(text), JSONValue::DecodingError) << text;
  }
  // A broken escape is still refused.
  EXPECT_THROW(JSONValue::decode(R"("\ud83d\u00")", {.replaceLoneSurrogates = true}),
               JSONValue::DecodingError);
}

TEST(JSONValue, ByteOrderMarkSkippedOnlyWhenAsked) {
  EXPECT_EQ(JSONValue::decode("\xEF\xBB\xBF[1]", {.skipByteOrderMark = true}), JSONValue::array({1}));
  // The option skips a mark but does not require one.
  EXPECT_EQ(JSONValue::decode("[1]", {.skipByteOrderMark = true}), JSONValue::array({1}));
  EXPECT_THROW(JSONValue::decode("\xEF\xBB\xBF[1]"), JSONValue::DecodingError);
}

// decode accepts exactly maxDepth nested arrays and refuses one more; encoding keeps the same
// limit.
TEST(JSONValue, NestingLimit) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(JSONValue::decode(nested(JSONValue::maxDepth)));
  EXPECT_THROW(JSONValue::decode(nested(JSONValue::maxDepth + 1)), JSONValue::DecodingError);
  // Far beyond the limit: refused without exhausting the stack.
  EXPECT_THROW(JSONValue::decode(std::string(1000000, '[')), JSONValue::DecodingError);
  EXPECT_THROW(JSONValue::decode(std::string(100000, '{')), JSONValue::DecodingError);

  JSONValue deep = JSONValue::array({});
  // deep starts at one level and each pass wraps it once more, so it ends holding exactly maxDepth
  // levels.
  for (int i = 1; i < JSONValue::maxDepth; ++i) deep = JSONValue::array({deep});
  EXPECT_EQ(deep.encodedData(), nested(JSONValue::maxDepth));
  JSONValue tooDeep = JSONValue::array({deep});
  EXPECT_THROW(tooDeep.encodedData(), JSONValue::EncodingError);
  EXPECT_EQ(tooDeep.encodedString(), "null");
}

TEST(JSONValue, RoundTrip) {
  JSONValue value =
      JSONValue::object({{"text", "line\nbreak \"quoted\" \xE2\x80\xA8 / \\"},
                         {"numbers", JSONValue::array({0.1, -1e-7, 1e21, 123456789012.5, 2e-308})},
                         {"nested", JSONValue::object({{"", JSONValue::array({nullptr, false})}})}});
  std::string text = value.encodedData();
  // The \n inside the text is escaped, so compact output holds no raw newline.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(JSONValue::decode(text), value);
  // Re-encoding the decoded value gives the same text, so sorting and number formatting are
  // stable.
  EXPECT_EQ(JSONValue::decode(text).encodedData(), text);
  EXPECT_EQ(JSONValue::decode(value.encodedData(JSONValue::Layout::indented)), value);
}

// 0.0 equals -0.0, NaN equals nothing, a number never equals a bool or a string, array order
// matters and object order does not. Equal pairs must also hash and encode alike.
TEST(JSONValue, EqualityAndHash) {
  struct Case {
    JSONValue a, b;
    bool equal;
  } cases[] = {
      {0.0, -0.0, true},
      {1, true, false},
      {1, "1", false},
      {JSONValue(), JSONValue::object({}), false},
      {std::nan(""), std::nan(""), false},
      {JSONValue::array({1, 2}), JSONValue::array({2, 1}), false},
      {JSONValue::array({1}), JSONValue::array({1, 1}), false},
      {JSONValue::object({{"a", 1}, {"b", JSONValue::array({"x"})}}),
       JSONValue::object({{"b", JSONValue::array({"x"})}, {"a", 1}}), true},
      {JSONValue::object({{"a", 1}}), JSONValue::object({{"a", 2}}), false},
      {JSONValue::object({{"a", 1}}), JSONValue::object({{"b", 1}}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.encodedString() << " vs " << c.b.encodedString();
    if (c.equal) {
      EXPECT_EQ(c.a.hashValue(), c.b.hashValue());
      EXPECT_EQ(c.a.encodedData(), c.b.encodedData());
    }
  }
  // 0.0 and -0.0 are one entry, while false and "0" stay apart from it, giving 3.
  std::unordered_set<JSONValue> set{JSONValue(0.0), JSONValue(-0.0), JSONValue(false), JSONValue("0")};
  EXPECT_EQ(set.size(), 3u);
}

TEST(JSONValue, StringsAndKeysCompareByCanonicalEquivalence) {
  const char* composed = "caf\xC3\xA9";     // é as one code point
  const char* decomposed = "cafe\xCC\x81";  // e + combining acute accent
  EXPECT_EQ(JSONValue(composed), JSONValue(decomposed));
  EXPECT_EQ(JSONValue(composed).hashValue(), JSONValue(decomposed).hashValue());
  EXPECT_NE(JSONValue(composed), JSONValue("cafe"));

  // Both spellings are one key, so the object keeps one entry holding the later value 2, and
  // either spelling finds it.
  JSONValue object = JSONValue::object({{composed, 1}, {decomposed, 2}});
  EXPECT_EQ(object.objectValue()->size(), 1u);
  ASSERT_NE(object[composed], nullptr);
  ASSERT_NE(object[decomposed], nullptr);
  EXPECT_EQ(object[decomposed]->intValue(), 2);
  EXPECT_EQ(JSONValue::object({{decomposed, 1}}), JSONValue::object({{composed, 1}}));
  EXPECT_EQ(JSONValue::decode("{\"cafe\xCC\x81\":true}")[composed]->boolValue(), true);
}

// A copy points at the same Array; building a changed Array for the copy leaves the original's
// 1000 cells untouched, and a copied string shares its character buffer.
TEST(JSONValue, CopiesShareNodes) {
  JSONValue::Array big(1000, JSONValue("cell"));
  JSONValue original(std::move(big));
  JSONValue copy = original;
  EXPECT_EQ(copy.arrayValue(), original.arrayValue());
  JSONValue::Array changed = *copy.arrayValue();
  changed.push_back(1);
  copy = JSONValue(std::move(changed));
  EXPECT_EQ(original.arrayValue()->size(), 1000u);
  EXPECT_EQ(copy.arrayValue()->size(), 1001u);

  JSONValue text(std::string(100000, 't'));
  JSONValue textCopy = text;
  EXPECT_EQ(textCopy.stringValue()->data(), text.stringValue()->data());
}

}  // namespace
}  // namespace tavlo::JSONValueTests
