/*
 * Tests the readers that AI tools use on their JSON arguments. Each reader takes the member "x"
 * and gives back a typed value, gives back no value, or throws AIToolError with a sentence. Each
 * row of `cases` is run through the `readers` map. `shown` renders a value as "ok:" plus its JSON
 * text, or "none", and `outcome` turns a thrown AIToolError into its message, so one string
 * compare covers both success and refusal. Later tests cover range and cell references, hex
 * colours, row and column spans, clipping whole lines to a used range, and cell values as JSON.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "platform/Decimal.h"

namespace tavlo::AIToolArgumentsTests {
namespace {

// "ok:" and the reader's value as JSON text, "none", or the error's message.
using Reader = std::function<std::string(const JSONValue&)>;

// Renders a reader's optional result for comparison with a Case's expected text.
template <class T>
std::string shown(const std::optional<T>& value) {
  // An empty optional becomes "none", the outcome the cases expect for a missing or null member.
  if (!value) return "none";
  // A list of strings is first copied into a JSONValue::Array so that it encodes as a JSON array,
  // like the other values do.
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    JSONValue::Array texts(value->begin(), value->end());
    return "ok:" + JSONValue(texts).encodedData();
  } else {
    return "ok:" + JSONValue(*value).encodedData();
  }
}

// Only AIToolError is caught. Any other exception escapes and fails the test, so a reader cannot
// refuse in any other way unnoticed.
std::string outcome(const Reader& reader, const JSONValue& arguments) {
  try {
    return reader(arguments);
  } catch (const AIToolError& error) {
    return error.message;
  }
}

// Every reader reads the member named "x". "required" encodes requiredString's plain return value
// itself, and its "missing" outcome can only arrive as a thrown message.
const std::map<std::string, Reader> readers = {
    {"string", [](const JSONValue& a) { return shown(optionalString("x", a)); }},
    {"required", [](const JSONValue& a) { return "ok:" + JSONValue(requiredString("x", a)).encodedData(); }},
    {"list", [](const JSONValue& a) { return shown(optionalStringList("x", a)); }},
    {"object", [](const JSONValue& a) { return shown(optionalObject("x", a)); }},
    {"bool", [](const JSONValue& a) { return shown(optionalBool("x", a)); }},
    {"number", [](const JSONValue& a) { return shown(optionalNumber("x", a)); }},
    {"whole", [](const JSONValue& a) { return shown(optionalWholeNumber("x", a)); }},
    {"anylist", [](const JSONValue& a) { return shown(optionalList("x", a)); }},
};

// Reader, the value of "x" as JSON text ("" for no member), what comes out.
struct Case {
  // A key into `readers`; `at` throws for a key that is not there.
  const char* reader;
  // Decoded as JSON, so strings carry their own quotes and escapes. An empty text leaves "x" out
  // of the arguments altogether.
  const char* value;
  // Either "ok:" plus the value's JSON text, "none", or the exact refusal message.
  const char* expected;
};

// Numbers given where text is wanted come back in one written form: 7.0 gives "7", -0.0 gives "0"
// and 1e20 gives "1e+20". requiredString treats text made only of spaces, tabs and U+3000 as
// missing, yet keeps " a " with its spaces. Booleans accept 1, 0 and "true" or "false" in any
// letter case, but not 2 or "1". Numbers written as text may have leading spaces, an exponent and
// one sign. A comma, a leading newline, nan, inf and an overflowing 1e999 are refused. -999999999
// reads as whole, while 1e9 gets the whole-number refusal.
const Case cases[] = {
    {"string", "", "none"},
    {"string", "null", "none"},
    {"string", "\"a b\"", "ok:\"a b\""},
    {"string", "7", "ok:\"7\""},
    {"string", "7.0", "ok:\"7\""},
    {"string", "-0.0", "ok:\"0\""},
    {"string", "0.5", "ok:\"0.5\""},
    {"string", "-9223372036854775808", "ok:\"-9223372036854775808\""},
    {"string", "1e20", "ok:\"1e+20\""},
    {"string", "true", "x must be a string."},
    {"string", "[]", "x must be a string."},
    {"string", "{}", "x must be a string."},
    {"required", "", "x is required."},
    {"required", "null", "x is required."},
    {"required", "\" \\t\\u3000\"", "x is required."},
    {"required", "\" a \"", "ok:\" a \""},
    {"required", "12", "ok:\"12\""},
    {"required", "false", "x must be a string."},
    {"list", "[]", "ok:[]"},
    {"list", "[\"a\",\"b\"]", "ok:[\"a\",\"b\"]"},
    {"list", "[\"a\",1]", "Every entry of x must be a string."},
    {"list", "\"a\"", "x must be a list."},
    {"object", "{\"k\":1}", "ok:{\"k\":1}"},
    {"object", "[]", "x must be an object."},
    {"bool", "true", "ok:true"},
    {"bool", "1", "ok:true"},
    {"bool", "0", "ok:false"},
    {"bool", "\"TRUE\"", "ok:true"},
    {"bool", "\"False\"", "ok:false"},
    {"bool", "2", "x must be true or false."},
    {"bool", "\"yes\"", "x must be true or false."},
    {"bool", "\"1\"", "x must be true or false."},
    {"bool", "[]", "x must be true or false."},
    {"number", "2.5", "ok:2.5"},
    {"number", "\" 12.5\"", "ok:12.5"},
    {"number", "\"1e3\"", "ok:1000"},
    {"number", "\"+4\"", "ok:4"},
    {"number", "\"-.5\"", "ok:-0.5"},
    {"number", "\"12,5\"", "x must be a number."},
    {"number", "\"\"", "x must be a number."},
    {"number", "\"nan\"", "x must be a number."},
    {"number", "\"inf\"", "x must be a number."},
    {"number", "\"1e999\"", "x must be a number."},
    {"number", "\"\\n5\"", "x must be a number."},
    {"number", "\"+-5\"", "x must be a number."},
    {"number", "true", "x must be a number."},
    {"whole", "3", "ok:3"},
    {"whole", "\"3\"", "ok:3"},
    {"whole", "-999999999", "ok:-999999999"},
    {"whole", "3.5", "x must be a whole number."},
    {"whole", "1e9", "x must be a whole number."},
    {"whole", "\"x\"", "x must be a number."},
    {"anylist", "[1,\"a\"]", "ok:[1,\"a\"]"},
    {"anylist", "{}", "x must be a list."},
};

// Runs every case, so one test reports each failing row separately.
TEST(AIToolArgumentsTests, ReadersAcceptTheirFormsAndWordTheirRefusals) {
  for (const Case& c : cases) {
    // With an empty value text the arguments are an object with no members.
    JSONValue arguments =
        *c.value ? JSONValue::object({{"x", JSONValue::decode(c.value)}}) : JSONValue::object({});
    // Streams the reader and the value text so a failure names the row that broke.
    EXPECT_EQ(outcome(readers.at(c.reader), arguments), c.expected) << c.reader << " " << c.value;
  }
}

// Null, a string and an array have no members, so every reader sees "x" as absent: "required"
// refuses and the others give "none".
TEST(AIToolArgumentsTests, ArgumentsThatAreNoObjectReadAsMissing) {
  for (const JSONValue& arguments : {JSONValue(nullptr), JSONValue("x"), JSONValue::array({1})}) {
    EXPECT_EQ(outcome(readers.at("required"), arguments), "x is required.");
    for (const char* reader : {"string", "list", "object", "bool", "number", "whole", "anylist"}) {
      EXPECT_EQ(outcome(readers.at(reader), arguments), "none") << reader;
    }
  }
}

// Prints the sheet name in brackets when one is given (an empty name gives "[]"), then the range
// in A1 form, or the refusal message.
std::string range(std::string_view text) {
  try {
    RangeReference reference = parseRangeReference(text);
    return (reference.sheet ? "[" + *reference.sheet + "]" : "") + reference.range.a1();
  } catch (const AIToolError& error) {
    return error.message;
  }
}

// Reversed corners are put in order (C3:A1 gives A1:C3). A whole column runs to row 1048576 and
// whole rows run from A to XFD. Inside quotes '' stands for one apostrophe. The sheet name ends at
// the last "!", so "a!b!C3" names sheet "a!b". A refusal echoes the text untrimmed, which is why "
// Data!A0 " leaves two spaces before "is".
TEST(AIToolArgumentsTests, RangeReferences) {
  const std::pair<const char*, const char*> table[] = {
      {"Sheet1!A1", "[Sheet1]A1"},
      {"  B2 ", "B2"},
      {"C3:A1", "A1:C3"},
      {"Data!C:C", "[Data]C1:C1048576"},
      {"3:5", "A3:XFD5"},
      {"'Q1 ''23'!A1:B2", "[Q1 '23]A1:B2"},
      {"a!b!C3", "[a!b]C3"},
      {"!A1", "[]A1"},
      {"'!A1", "[']A1"},
      {"hello", "hello is not a cell or range like B2, A1:C10, C:E or 3:5."},
      {" Data!A0 ", " Data!A0  is not a cell or range like B2, A1:C10, C:E or 3:5."},
  };
  // Streams the input text so a failure shows which row it came from.
  for (const auto& [text, expected] : table) EXPECT_EQ(range(text), expected) << text;
}

TEST(AIToolArgumentsTests, CellsColoursAndSpans) {
  // Dollar anchors and surrounding spaces are accepted, and B2 becomes the zero-based address (1,
  // 1).
  EXPECT_EQ(parseCellReference(" $B$2 "), CellAddress(1, 1));
  EXPECT_THROW(
      {
        try {
          // A range is refused even though it starts with a valid cell.
          parseCellReference("B2:C3");
        } catch (const AIToolError& error) {
          EXPECT_EQ(error.message, "B2:C3 is not a cell like B2.");
          // Rethrows after the message is checked, so that EXPECT_THROW also sees the exception's
          // type.
          throw;
        }
      },
      AIToolError);

  // Six hex digits gain an "FF" prefix and are upper-cased, giving eight digits.
  EXPECT_EQ(parseHexColor("#ffcc00", "color"), "FFFFCC00");
  // Eight digits are taken as given, after the leading space is trimmed.
  EXPECT_EQ(parseHexColor(" 80C00000", "color"), "80C00000");
  // The three-digit shorthand, a doubled "#", a non-hex digit and empty text are all refused. The
  // second argument names the field in the message.
  for (const char* bad : {"#FFF", "##FFCC00", "FFCC0G", ""}) {
    try {
      parseHexColor(bad, "fill");
      // Reached only when the parse did not throw.
      ADD_FAILURE() << bad;
    } catch (const AIToolError& error) {
      EXPECT_EQ(error.message, "fill must be a hex color like #C00000.");
    }
  }

  // true asks for columns: B:D gives the zero-based span 1 to 3, and spaces are trimmed.
  EXPECT_EQ(parseLineSpan(" B:D ", true), (LineSpan{1, 3}));
  // false asks for rows: row "3" gives the zero-based span 2 to 2.
  EXPECT_EQ(parseLineSpan("3", false), (LineSpan{2, 2}));
  try {
    // A row number is refused when columns are asked for.
    parseLineSpan("3", true);
    ADD_FAILURE();
  } catch (const AIToolError& error) {
    EXPECT_EQ(error.message, "columns must be like \"C\" or \"B:D\".");
  }
  try {
    // A column letter is refused when rows are asked for.
    parseLineSpan("C", false);
    ADD_FAILURE();
  } catch (const AIToolError& error) {
    EXPECT_EQ(error.message, "rows must be like \"3\" or \"3:5\".");
  }

  // The reverse of parseLineSpan. A span with equal ends prints as one label, not as "3:3".
  EXPECT_EQ(lineSpanLabel(true, 1, 3), "B:D");
  EXPECT_EQ(lineSpanLabel(false, 2, 2), "3");
  EXPECT_EQ(lineSpanLabel(false, 2, 4), "3:5");
}

// A whole row clips to the used columns but still starts at column A (row 2 with B2:D4 gives
// A2:D2). A whole column starts at row 1 and ends at the used range's last row. No used range, or
// a row below it, gives nullopt. A range made of neither whole rows nor whole columns is returned
// unchanged.
TEST(AIToolArgumentsTests, ClippingWholeLinesToTheUsedRange) {
  CellRange used(CellAddress(1, 1), CellAddress(3, 3));  // B2:D4
  EXPECT_EQ(clipToUsedRange(*CellRange::parse("2:2"), std::nullopt), std::nullopt);
  EXPECT_EQ(clipToUsedRange(*CellRange::parse("2:2"), used), CellRange::parse("A2:D2"));
  EXPECT_EQ(clipToUsedRange(*CellRange::parse("5:5"), used), std::nullopt);
  EXPECT_EQ(clipToUsedRange(*CellRange::parse("C:C"), CellRange::parse("B3:F9")), CellRange::parse("C1:C9"));
  EXPECT_EQ(clipToUsedRange(*CellRange::parse("X1:Z9"), std::nullopt), CellRange::parse("X1:Z9"));
}

TEST(AIToolArgumentsTests, CellValuesAsJSON) {
  // Decimal results become JSON doubles: 5 / 2 gives 2.5.
  EXPECT_EQ(jsonValue(CellValue::number(Decimal(5) / Decimal(2))), JSONValue(2.5));
  EXPECT_EQ(jsonValue(CellValue::text("a")), JSONValue("a"));
  EXPECT_EQ(jsonValue(CellValue::boolean(true)), JSONValue(true));
  // Error values become the text an error cell shows.
  EXPECT_EQ(jsonValue(CellValue::error(CellError::div0())), JSONValue("#DIV/0!"));
  EXPECT_EQ(jsonValue(CellValue::error(CellError::circular())), JSONValue("#CIRC!"));
  // A default, empty CellValue becomes JSON null.
  EXPECT_EQ(jsonValue(CellValue()), JSONValue(nullptr));
}

}  // namespace
}  // namespace tavlo::AIToolArgumentsTests
