/*
 * Checks the tokenizer: token kinds, byte ranges, reference parsing, literals and operators, and
 * the syntax errors with their rendered sentences. tokens and failure wrap tokenize and record a
 * test failure when the outcome is not the expected one, returning an empty list or a default
 * error so the test can go on. shape maps each token's kind to one letter, so a whole list
 * compares as a short string.
 */
#include <gtest/gtest.h>

#include "core/formula/FormulaToken.h"

namespace tavlo::FormulaTokenTests {
namespace {

using Kind = FormulaToken::Kind;

std::vector<FormulaToken> tokens(std::string_view text) {
  auto result = FormulaToken::tokenize(text);
  EXPECT_TRUE(result.hasValue()) << text << ": " << (result ? "" : result.error().rendering());
  return result ? *result : std::vector<FormulaToken>{};
}

FormulaSyntaxError failure(std::string_view text) {
  auto result = FormulaToken::tokenize(text);
  EXPECT_FALSE(result.hasValue()) << text;
  return result ? FormulaSyntaxError{} : result.error();
}

// One letter per token kind, so a whole token list reads as a short string.
std::string shape(const std::vector<FormulaToken>& list) {
  std::string out;
  for (const auto& token : list) {
    // The letters follow the order of the Kind enumerators: n number, t text, b boolean, e error,
    // R reference, f function name, N plain name, o operator, then the punctuation kinds.
    static constexpr char letters[] = "ntbeRfNo(),:{};";
    out += letters[static_cast<int>(token.kind)];
  }
  return out;
}

TEST(FormulaToken, KindsOfASmallFormula) {
  auto list = tokens(R"(SUM(A1:B2, 1.5e3) & "x""y" <> TRUE%)");
  // SUM before "(" is a function name, the doubled quote in "x""y" stays inside one text token,
  // and the trailing % is an operator of its own.
  EXPECT_EQ(shape(list), "fR,n)otobo");
  EXPECT_EQ(list[0].string(), "SUM");
  // The exponent form is read exactly, giving 1500.
  EXPECT_EQ(list[3].number(), Decimal(1500));
  EXPECT_EQ(list[6].string(), "x\"y");
  EXPECT_EQ(list[7].string(), "<>");
  EXPECT_TRUE(list[8].boolean());
}

TEST(FormulaToken, RangesAreByteOffsetsIntoTheText) {
  // Offsets count bytes, so accented letters widen them, and the no-break space is skipped like
  // other whitespace.
  std::string text = "'Ünï'!B2 + \"é\"\u00A0& Größe";
  auto list = tokens(text);
  ASSERT_EQ(shape(list), "RotoN");
  std::vector<std::string> pieces;
  for (const auto& token : list)
    pieces.push_back(text.substr(token.range.begin, token.range.end - token.range.begin));
  EXPECT_EQ(pieces, (std::vector<std::string>{"'Ünï'!B2", "+", "\"é\"", "&", "Größe"}));
  // The sheet name comes back without its quotes.
  EXPECT_EQ(list[0].reference().sheet, "Ünï");
}

TEST(FormulaToken, BlankTextHasNoTokens) {
  EXPECT_TRUE(tokens("").empty());
  EXPECT_TRUE(tokens(" \t\r\n").empty());
  // A leading "=" is an ordinary operator token.
  EXPECT_EQ(shape(tokens("=A1")), "oR");
}

TEST(FormulaToken, ReferenceShapes) {
  struct Case {
    const char* text;
    const char* bounds;  // empty: not a reference
  } cases[] = {
      {"XFD1048576", "XFD1048576"},
      {"xfd1", "XFD1"},
      {"XFE1", ""},
      {"A0", ""},
      {"A1048577", ""},
      {"A12345678", ""},
      {"A01", "A1"},
      {"B5:A1", "A1:B5"},
      {"A:C", "A1:C1048576"},
      {"2:2", "A2:XFD2"},
      {"10:30", "A10:XFD30"},
      {"$B:$B", "B1:B1048576"},
      {"A1B", ""},
      {"A1.5", ""},
      {"ABCD1", ""},
  };
  for (const auto& c : cases) {
    auto list = tokens(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    // bounds orders the corners, writes letters in uppercase and drops leading zeros; a column
    // range spans rows 1 to 1048576 and a row range columns A to XFD, while texts past those
    // limits tokenize as one plain name.
    if (*c.bounds) {
      ASSERT_EQ(list[0].kind, Kind::reference) << c.text;
      EXPECT_EQ(list[0].reference().bounds().a1(), c.bounds) << c.text;
    } else {
      EXPECT_EQ(list[0].kind, Kind::name) << c.text;
    }
  }
  // LOG10 looks like a cell but is a function name because "(" follows it.
  EXPECT_EQ(shape(tokens("LOG10(1)")), "fn)");
  // A colon joins two corners only when a reference follows it directly; "B" alone or a space
  // before the colon leaves separate tokens.
  EXPECT_EQ(shape(tokens("A1:B")), "R:N");
  EXPECT_EQ(shape(tokens("A1 :B2")), "R:R");
  EXPECT_EQ(shape(tokens("A1+")), "Ro");
}

TEST(FormulaToken, AbsoluteFlagsAndCornersAsWritten) {
  // Corners and $ flags are kept as written, with zero-based indices: B5:A1 keeps row 4 at its
  // start, unlike bounds.
  auto cell = tokens("$A1")[0].reference();
  EXPECT_TRUE(cell.start.columnAbsolute);
  EXPECT_FALSE(cell.start.rowAbsolute);
  EXPECT_FALSE(cell.end.has_value());

  auto rows = tokens("$1:$3")[0].reference();
  EXPECT_TRUE(rows.start.rowAbsolute && rows.end->rowAbsolute);
  // A row range has no column, and so no column flag.
  EXPECT_FALSE(rows.start.column.has_value());
  EXPECT_FALSE(rows.start.columnAbsolute);

  auto range = tokens("B5:A1")[0].reference();
  EXPECT_EQ(range.start.row, 4);
  EXPECT_EQ(range.end->column, 0);
}

TEST(FormulaToken, SheetPrefixes) {
  EXPECT_EQ(tokens("sheet1!a1")[0].reference().sheet, "sheet1");
  EXPECT_EQ(tokens("'It''s'!A1")[0].reference().sheet, "It's");
  // A boolean word before "!" is a sheet name.
  EXPECT_EQ(tokens("TRUE!A1")[0].reference().sheet, "TRUE");

  auto error = tokens("Sheet1!#REF!");
  ASSERT_EQ(shape(error), "e");
  // The error token covers the whole 12 bytes, sheet prefix included.
  EXPECT_EQ(error[0].range, (FormulaToken::Range{0, 12}));
  EXPECT_EQ(error[0].error(), CellError::fromCode("#REF!"));

  // Two sheets joined by a colon are a name, a colon and a reference.
  EXPECT_EQ(shape(tokens("Sheet1:Sheet2!A1")), "N:R");
}

TEST(FormulaToken, LiteralsAndOperators) {
  // "1e" has no exponent digits, so it splits into the number 1 and the name "e".
  EXPECT_EQ(tokens("1e")[1].string(), "e");
  EXPECT_EQ(tokens("1e+5")[0].number(), Decimal(100000));
  EXPECT_EQ(tokens(".5")[0].number(), *Decimal::fromString("0.5"));
  // A minus sign is a separate operator, never part of the number.
  EXPECT_EQ(shape(tokens("-1")), "on");
  EXPECT_EQ(shape(tokens("true")), "b");
  // Before "(", "True" is a function name that keeps its letter case.
  EXPECT_EQ(tokens("True(")[0].string(), "True");
  EXPECT_EQ(tokens("_xlfn.CONCAT(")[0].string(), "_xlfn.CONCAT");
  // Only <>, <= and >= join into one operator, so "=<" and "><" each start with a single
  // character.
  EXPECT_EQ(tokens("=<")[0].string(), "=");
  EXPECT_EQ(tokens("><")[0].string(), ">");
  for (const char* two : {"<>", "<=", ">="}) EXPECT_EQ(tokens(two)[0].string(), two);

  // Error codes match regardless of case and come back in their standard spelling.
  EXPECT_EQ(tokens("#div/0!")[0].error(), CellError::fromCode("#DIV/0!"));
  EXPECT_EQ(tokens("#n/a")[0].error().code(), "#N/A");
  EXPECT_EQ(tokens("#SPILL!")[0].error().code(), "#SPILL!");
  // An error code ends at its "!", and the letters after it form a name.
  EXPECT_EQ(shape(tokens("#VALUE!x")), "eN");
}

TEST(FormulaToken, Failures) {
  using E = FormulaSyntaxError;
  struct Case {
    const char* text;
    FormulaSyntaxError error;
  } cases[] = {
      {"@", E::unexpectedCharacter("@")},
      {"$", E::unexpectedCharacter("$")},
      {"#XYZ", E::unexpectedCharacter("#")},
      {".", E::unexpectedCharacter(".")},
      {"2019!A1", E::unexpectedCharacter("!")},
      {"'abc'", E::unexpectedToken("'abc'")},
      {"'abc", E::unterminatedText()},
      {"\"abc", E::unterminatedText()},
      {"Sheet1!foo", E::unexpectedToken("Sheet1!")},
      {"Table1[Col]", E::unsupported("the structured reference Table1[\u2026]")},
  };
  // An unquoted sheet prefix cannot be all digits, a quoted name must be followed by "!", and a
  // prefix before something other than a reference is reported by its own text.
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.error) << c.text;
}

TEST(FormulaToken, ErrorRendering) {
  // Users and AI read these: plain words, never the names of the cases.
  EXPECT_EQ(FormulaSyntaxError::unexpectedCharacter("@").rendering(),
            "the character \"@\" cannot be used there");
  // The quoted token has its quotes and backslashes escaped with a backslash.
  EXPECT_EQ(FormulaSyntaxError::unexpectedToken("a\"b\\").rendering(),
            "\"a\\\"b\\\\\" is not expected there");
  EXPECT_EQ(FormulaSyntaxError::unexpectedEnd().rendering(),
            "it ends too early (a value, an argument or a closing parenthesis is missing)");
  EXPECT_EQ(FormulaSyntaxError::unterminatedText().rendering(), "a quoted text or sheet name is not closed");
  EXPECT_EQ(FormulaSyntaxError::unsupported("an array constant").rendering(),
            "an array constant is not supported");
  EXPECT_EQ(failure("1+\xFF").rendering(), "the character \"\xEF\xBF\xBD\" cannot be used there");
  // A sentence quotes a sheet name's apostrophes as typed.
  EXPECT_EQ(failure("'Q1 data'").rendering(), "\"'Q1 data'\" is not expected there");
  EXPECT_EQ(FormulaSyntaxError::unexpectedCharacter(std::string(1, '\0')).rendering(),
            "the character \"\\u{0}\" cannot be used there");
}

}  // namespace
}  // namespace tavlo::FormulaTokenTests
