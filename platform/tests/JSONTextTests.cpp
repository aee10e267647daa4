/*
 * Tests JSONText, which parses JSON bytes into a tree that keeps each value's byte offsets, kind
 * and decoded text, and JSONNewValue, which builds values to insert. Parsing checks structure only
 * and limits nesting; layout() takes the newline, indent unit and colon spelling from the existing
 * text, or defaults. The edit methods read a parsed text and return a new byte string in which
 * only the changed region differs, matching the surrounding layout, while the parsed text itself
 * stays as it was. The supporting tests pin down the whitespace helpers the edits build on.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/JSONText.h"

namespace tavlo::JSONTextTests {
namespace {

// On a failed parse the EXPECT records the failure and an empty object is returned, so the calling
// test can go on without dereferencing an empty optional.
JSONText parsed(const std::string& bytes) {
  auto text = JSONText::parse(bytes);
  EXPECT_TRUE(text.has_value()) << bytes;
  return text ? *text : *JSONText::parse("{}");
}

JSONNewValue str(const char* text) {
  return JSONNewValue::makeString(text);
}

TEST(JSONTextTest, ParsesStructureOnly) {
  const std::string valid[] = {"{}",      " { } ",          "[]",
                               "\n[ ]\n", "{\"a\": tru}",   "\"s\"",
                               "-1.5e3",  "\xEF\xBB\xBF{}", "{\"a\":[1,{\"b\":null}],\"c\":\"\\\"\"}"};
  // Scalars are not checked: tru is accepted, and a leading byte-order mark or a bare string or
  // number as the root is allowed.
  for (const auto& text : valid) EXPECT_TRUE(JSONText::parse(text).has_value()) << text;

  const std::string invalid[] = {"",         "   ",         "{\"a\": 1,}", "[1,]",
                                 "{} x",     "{}}",         "{a: 1}",      "{\"a\" 1}",
                                 "[1 2]",    "{\"a\": \"x", "[",           "{\"a\": \"\\q\"}",
                                 "{\"a\":}", "[,1]",        "\xEF\xBB\xBF"};
  // Trailing commas, extra content after the root, unquoted keys, unknown escapes and a byte-order
  // mark with nothing after it are refused.
  for (const auto& text : invalid) EXPECT_FALSE(JSONText::parse(text).has_value()) << text;
}

TEST(JSONTextTest, RecordsOffsetsKindsAndDecodedTexts) {
  JSONText text = parsed("{ \"k\\u0065y\" : [\"a\\nb\", 7],\"\xff\": x }");
  const JSONTextValue& root = text.root();
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(root.start, 0u);
  // end is one past the last byte, so the root spans the whole input.
  EXPECT_EQ(root.end, text.bytes().size());
  const JSONTextMember& first = root.members[0];
  EXPECT_EQ(first.key, "key");
  EXPECT_EQ(first.start, 2u);
  EXPECT_EQ(first.keyEnd, 12u);
  EXPECT_EQ(text.bytes().substr(first.value.start, first.value.end - first.value.start), "[\"a\\nb\", 7]");
  EXPECT_EQ(first.value.elements[0].text, "a\nb");
  // Numbers, like other non-container values, have kind scalar.
  EXPECT_EQ(first.value.elements[1].kind, JSONTextValue::Kind::scalar);
  EXPECT_EQ(root.members[1].key, "\xEF\xBF\xBD");  // invalid UTF-8 is replaced, not refused
  EXPECT_EQ(root.member("key"), &first);
  EXPECT_EQ(root.member("missing"), nullptr);
  EXPECT_EQ(first.value.member("key"), nullptr);  // not an object
}

TEST(JSONTextTest, TheLastOfDuplicateKeysCounts) {
  JSONText text = parsed("{\"a\": 1, \"a\": 2}");
  // Both members are kept in order, but lookups by key resolve to the later one at index 1.
  EXPECT_EQ(text.root().memberIndex("a"), 1u);
  EXPECT_EQ(text.bytes()[text.root().member("a")->value.start], '2');
}

TEST(JSONTextTest, NestingIsLimitedTo512Levels) {
  EXPECT_TRUE(JSONText::parse(std::string(512, '[') + std::string(512, ']')).has_value());
  // 512 nested arrays parse, one more is refused, and a deep unclosed input is refused as well.
  EXPECT_FALSE(JSONText::parse(std::string(513, '[') + std::string(513, ']')).has_value());
  EXPECT_FALSE(JSONText::parse(std::string(100000, '[')).has_value());
}

TEST(JSONTextTest, DetectsTheLayout) {
  struct Case {
    std::string text, newline, indentUnit, colon;
  };
  const Case cases[] = {
      {"{\n\t\"a\": 1\n}", "\n", "\t", ": "},
      {"{\"a\": 1}", "\n", "  ", ": "},
      {"{\r\n    \"a\" : 1}", "\r\n", "    ", " : "},
      {"{\"a\":1,\n \"b\":2}", "\n", "  ", ":"},  // only the first member is looked at
      {"[1,\r\n2]", "\r\n", "  ", ": "},
      {"{}", "\n", "  ", ": "},
      {"{\n\n}", "\n", "  ", ": "},
  };
  for (const auto& c : cases) {
    JSONLayout layout = parsed(c.text).layout();
    EXPECT_EQ(layout.newline, c.newline) << c.text;
    EXPECT_EQ(layout.indentUnit, c.indentUnit) << c.text;
    EXPECT_EQ(layout.colon, c.colon) << c.text;
  }
}

TEST(JSONTextTest, QuotesOnlyWhatMustBeEscaped) {
  EXPECT_EQ(JSONText::quoted("\t\"\xC3\xA9/\x7f\\\n"), "\"\\u0009\\\"\xC3\xA9/\x7f\\\\\\u000a\"");
  EXPECT_EQ(JSONText::quoted(""), "\"\"");
  EXPECT_EQ(JSONText::quoted("a\xff"), "\"a\xEF\xBF\xBD\"");
}

TEST(JSONTextTest, SerializesNewValuesInTheLayout) {
  JSONNewValue value = JSONNewValue::makeObject({{"k", JSONNewValue::makeArray({str("v")})}});
  JSONLayout standard = JSONLayout::standard();
  EXPECT_EQ(value.text(std::string(), standard), "{\n  \"k\": [\n    \"v\"\n  ]\n}");
  // A nullopt indent writes the value on one line; an indent string, even an empty one, writes one
  // member or element per line starting at that indent.
  EXPECT_EQ(value.text(std::nullopt, standard), "{\"k\": [\"v\"]}");
  JSONLayout tight{"\r\n", "\t", ":"};
  // The starting indent "\t" sets the closing brace's line, and each level inside adds the
  // layout's indent unit to it.
  EXPECT_EQ(value.text(std::string("\t"), tight), "{\r\n\t\t\"k\":[\r\n\t\t\t\"v\"\r\n\t\t]\r\n\t}");
  JSONNewValue two = JSONNewValue::makeArray({str("a"), JSONNewValue::makeObject({})});
  // In one-line mode the separator follows the layout's colon: a bare ":" gives "," alone, while
  // ": " gives ", ".
  EXPECT_EQ(two.text(std::nullopt, tight), "[\"a\",{}]");
  EXPECT_EQ(two.text(std::nullopt, standard), "[\"a\", {}]");
  // An empty array stays "[]" even when multi-line output is asked for.
  EXPECT_EQ(JSONNewValue::makeArray({}).text(std::string("  "), standard), "[]");
}

// Each edit must give exactly the expected file: everything outside the change
// keeps its bytes.
TEST(JSONTextTest, EditsChangeOnlyTheBytesTheyNeed) {
  using Edit = std::function<std::string(const JSONText&)>;
  auto addToRoot = [](const char* key, JSONNewValue value) -> Edit {
    // The last argument is the member that holds the container, or nullptr when the container is
    // the root.
    return [=](const JSONText& t) { return t.addingMember(key, value, t.root(), nullptr); };
  };
  auto addTo = [](const char* holder, const char* key, JSONNewValue value) -> Edit {
    return [=](const JSONText& t) {
      const JSONTextMember* m = t.root().member(holder);
      return t.addingMember(key, value, m->value, m);
    };
  };
  auto appendTo = [](const char* holder, JSONNewValue value) -> Edit {
    return [=](const JSONText& t) {
      const JSONTextMember* m = t.root().member(holder);
      return t.appending(value, m->value, m);
    };
  };
  auto removeElement = [](std::size_t index) -> Edit {
    return [=](const JSONText& t) {
      // Works on either a root array or the value of the root's first member.
      const JSONTextValue& array = t.root().isArray() ? t.root() : t.root().members[0].value;
      return t.removingElement(index, array);
    };
  };
  auto removeMember = [](std::size_t index) -> Edit {
    return [=](const JSONText& t) { return t.removingMember(index, t.root()); };
  };
  struct Case {
    const char* name;
    std::string before;
    Edit edit;
    std::string after;
  };
  const Case cases[] = {
      {"member on its own line", "{\n  \"a\": 1\n}\n", addToRoot("b", str("x")),
       "{\n  \"a\": 1,\n  \"b\": \"x\"\n}\n"},
      {"one line, colon with space", "{\"a\": 1}", addToRoot("b", str("x")), "{\"a\": 1, \"b\": \"x\"}"},
      {"one line, bare colon", "{\"a\":1}", addToRoot("b", str("x")), "{\"a\":1,\"b\":\"x\"}"},
      {"one line, spaces inside braces", "{ \"a\": 1, \"b\": 2 }", addToRoot("c", str("x")),
       "{ \"a\": 1, \"b\": 2, \"c\": \"x\" }"},
      {"empty object on its own line", "{\n  \"a\": {}\n}",
       addTo("a", "k", JSONNewValue::makeArray({str("v")})),
       "{\n  \"a\": {\n    \"k\": [\n      \"v\"\n    ]\n  }\n}"},
      {"empty object sharing a line", "{\"x\": 1, \"a\": {}}", addTo("a", "k", str("v")),
       "{\"x\": 1, \"a\": {\"k\": \"v\"}}"},
      {"carriage returns and tabs", "{\r\n\t\"a\": {\r\n\t\t\"b\": 1\r\n\t}\r\n}",
       addToRoot("c", JSONNewValue::makeObject({{"d", JSONNewValue::makeArray({str("e")})}})),
       "{\r\n\t\"a\": {\r\n\t\t\"b\": 1\r\n\t},\r\n\t\"c\": {\r\n\t\t\"d\": "
       "[\r\n\t\t\t\"e\"\r\n\t\t]\r\n\t}\r\n}"},
      {"spaced colon reused", "{\n  \"a\" : 1\n}", addToRoot("b", str("x")),
       "{\n  \"a\" : 1,\n  \"b\" : \"x\"\n}"},
      {"byte-order mark kept", "\xEF\xBB\xBF{\"a\": 1}", addToRoot("b", str("x")),
       "\xEF\xBB\xBF{\"a\": 1, \"b\": \"x\"}"},
      {"append to one-line array", "{\"l\": [\"a\"]}", appendTo("l", str("b")), "{\"l\": [\"a\", \"b\"]}"},
      {"append, bare colon", "{\"l\":[\"a\"]}", appendTo("l", str("b")), "{\"l\":[\"a\",\"b\"]}"},
      {"append to multi-line array", "{\n  \"l\": [\n    \"a\",\n    \"b\"\n  ]\n}", appendTo("l", str("c")),
       "{\n  \"l\": [\n    \"a\",\n    \"b\",\n    \"c\"\n  ]\n}"},
      {"append to empty array", "{\"l\": []}", appendTo("l", str("c")), "{\"l\": [\"c\"]}"},
      {"untouched spellings kept", "{\n  \"n\": 1.50E+3,\n  \"e\": \"\\u00e9\\/\",\n  \"z\": [ ]\n}",
       appendTo("z", str("x")),
       "{\n  \"n\": 1.50E+3,\n  \"e\": \"\\u00e9\\/\",\n  \"z\": [\n    \"x\"\n  ]\n}"},
      {"remove the only element", "{\"l\": [ \"a\" ]}", removeElement(0), "{\"l\": []}"},
      {"remove the first of three", "[\n  1,\n  2,\n  3\n]", removeElement(0), "[\n  2,\n  3\n]"},
      {"remove the last of three", "[\n  1,\n  2,\n  3\n]", removeElement(2), "[\n  1,\n  2\n]"},
      {"remove a middle member", "{\"a\": 1, \"b\": 2, \"c\": 3}", removeMember(1), "{\"a\": 1, \"c\": 3}"},
      {"remove the last member", "{\n  \"a\": 1,\n  \"b\": {\"x\": 2}\n}\n", removeMember(1),
       "{\n  \"a\": 1\n}\n"},
      {"remove the only member", "{\n  \"a\": 1\n}", removeMember(0), "{}"},
      {"replace a nested string", "{\n  \"s\": {\"command\": \"/old\", \"env\": {\"K\": \"v\"}}\n}",
       [](const JSONText& t) {
         const JSONTextMember* command = t.root().member("s")->value.member("command");
         // The new string takes the old one's place on the same line, leaving the sibling env
         // object's bytes as they were.
         return t.replacing(command->value, JSONNewValue::makeString("/new"), command);
       },
       "{\n  \"s\": {\"command\": \"/new\", \"env\": {\"K\": \"v\"}}\n}"},
      {"replace a value on its own line", "{\n  \"s\": 1\n}",
       [](const JSONText& t) {
         const JSONTextMember* s = t.root().member("s");
         // A value that stood alone on its line becomes a multi-line object indented one unit
         // beyond the member's line.
         return t.replacing(s->value, JSONNewValue::makeObject({{"a", str("b")}}), s);
       },
       "{\n  \"s\": {\n    \"a\": \"b\"\n  }\n}"},
  };
  for (const auto& c : cases) {
    JSONText text = parsed(c.before);
    EXPECT_EQ(c.edit(text), c.after) << c.name;
    // Also checks that the parsed text is read, never changed, by each edit.
    EXPECT_EQ(text.bytes(), c.before) << c.name;  // edits never change the text they read
  }
}

TEST(JSONTextTest, SupportingOperations) {
  JSONText text = parsed("{\n \t\"a\": [1,\n    2]}");
  std::size_t a = text.root().members[0].start;
  // whitespace returns the whole run of whitespace before the offset, including the line break.
  EXPECT_EQ(text.whitespace(a), "\n \t");
  EXPECT_EQ(text.lineIndent(a), " \t");
  // Offset 1 lies on the first line, which has no indentation.
  EXPECT_EQ(text.lineIndent(1), "");
  const JSONTextValue& two = text.root().members[0].value.elements[1];
  // The separator before the second element is the whitespace after its comma; because it holds a
  // line break, its indent is reported separately.
  EXPECT_EQ(text.separator(two.start, false).text, "\n    ");
  EXPECT_EQ(text.separator(two.start, false).indent, "    ");
  const JSONTextValue& one = text.root().members[0].value.elements[0];
  EXPECT_EQ(text.separator(one.start, true).text, " ");
  // With the flag set, the first element gives a single space and no indent.
  EXPECT_EQ(text.separator(one.start, true).indent, std::nullopt);
}

}  // namespace
}  // namespace tavlo::JSONTextTests
