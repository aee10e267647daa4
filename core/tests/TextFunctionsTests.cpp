/*
 * Tests the text formula functions LEFT, RIGHT, MID, LEN, SEARCH, ISNUMBER, CONCAT, CONCATENATE
 * and TEXT. Each test evaluates formula strings in a FormulaTestContext and compares the result
 * with an expected cell value. A test fills cells with set, then either hands a table of formula
 * and expected pairs to expectAll, or calls evaluate directly when the answer depends on which
 * cell holds the formula. The cases pin down argument coercion, which error wins when several
 * arise, counting combining marks and emoji as single characters, and the text length limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"
#include "core/formula/Operators.h"

namespace tavlo::TextFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// e + combining acute, a flag, a family emoji joined by ZWJ, CR LF: one character each.
const std::string accented = "e\xCC\x81";
const std::string flag = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";
const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(TextFunctions, LeftRightMid) {
  FormulaTestContext context;
  context.set("A1", number("1234.5"));
  // An omitted or empty count gives one character, and fractional counts truncate (2.9 gives
  // "ab"). Negative counts are #VALUE! and a huge count is #NUM!. The number 1234.5 in A1 is read
  // as its text, so two characters give "12". MID checks its start before its text, so
  // MID(#REF!,0,1) is #VALUE!.
  expectAll(context, {
                         {"LEFT(\"abc\")", text("a")},
                         {"LEFT(\"abc\",0)", text("")},
                         {"LEFT(\"abc\",10)", text("abc")},
                         {"LEFT(\"abc\",-1)", error(K::value)},
                         {"LEFT(\"abc\",)", text("a")},
                         {"LEFT(\"abc\",2.9)", text("ab")},
                         {"RIGHT(\"abc\",2)", text("bc")},
                         {"RIGHT(\"abc\")", text("c")},
                         {"RIGHT(\"abc\",5)", text("abc")},
                         {"RIGHT(\"abc\",-1)", error(K::value)},
                         {"LEFT(A1,2)", text("12")},
                         {"LEFT(#N/A,-1)", error(K::value)},  // the count is read first
                         {"LEFT(#N/A,1)", error(K::na)},
                         {"LEFT(\"abc\",\"x\")", error(K::value)},
                         {"LEFT(\"abc\",1E20)", error(K::num)},
                         {"MID(\"abcdef\",3,2)", text("cd")},
                         {"MID(\"abc\",5,1)", text("")},
                         {"MID(\"abc\",0,1)", error(K::value)},
                         {"MID(\"abc\",1,-1)", error(K::value)},
                         {"MID(\"abc\",2,0)", text("")},
                         {"MID(\"abc\",1.9,1)", text("a")},
                         {"MID(\"abc\",2,1E18)", text("bc")},
                         {"MID(#REF!,0,1)", error(K::value)},
                         {"LEFT(\"" + accented + "x\",1)", text(accented.c_str())},
                         {"RIGHT(\"x" + flag + "\",1)", text(flag.c_str())},
                         {"MID(\"a" + family + "b\",2,1)", text(family.c_str())},
                     });
}

TEST(TextFunctions, Len) {
  FormulaTestContext context;
  // A number is measured by its shown text: 1/3 becomes "0.333333333333333", which is "0." plus 15
  // digits, so 17 characters. An empty cell has length 0 and TRUE has length 4.
  expectAll(context, {
                         {"LEN(\"" + accented + "\")", number(1)},
                         {"LEN(\"" + flag + "\")", number(1)},
                         {"LEN(\"" + family + "\")", number(1)},
                         {"LEN(\"a\r\nb\")", number(3)},
                         {"LEN(TRUE)", number(4)},
                         {"LEN(Z99)", number(0)},
                         {"LEN(1/3)", number(17)},
                         {"LEN(1E20)", number(5)},  // "1E+20"
                         {"LEN(#NULL!)", error(K::null)},
                     });
}

// Values as LibreOffice gives them.
TEST(TextFunctions, SearchAndIsNumber) {
  FormulaTestContext context;
  // SEARCH ignores case, accented letters included ("é" is found at 4 in "CAFÉ"). It takes ? and *
  // as wildcards and ~ as their escape. A start of 3 in a three-character text still matches, but
  // 0 or 4 is #VALUE!.
  expectAll(context, {
                         {"SEARCH(\"x\",\"Box x1\")", number(3)},
                         {"SEARCH(\"B\",\"abc\")", number(2)},
                         {"SEARCH(\"?c\",\"abc\")", number(2)},
                         {"SEARCH(\"b*\",\"abc\")", number(2)},
                         {"SEARCH(\"~*\",\"a*b\")", number(2)},
                         {"SEARCH(\"\u00e9\",\"CAF\u00c9\")", number(4)},
                         {"SEARCH(1,\"a1\")", number(2)},
                         {"SEARCH(\"a\",\"abca\",2)", number(4)},
                         {"SEARCH(\"c\",\"abc\",3)", number(3)},
                         {"SEARCH(\"z\",\"abc\")", error(K::value)},
                         {"SEARCH(\"a\",\"abc\",0)", error(K::value)},
                         {"SEARCH(\"a\",\"abc\",4)", error(K::value)},
                         {"ISNUMBER(1)", CellValue::boolean(true)},
                         {"ISNUMBER(\"1\")", CellValue::boolean(false)},
                         {"ISNUMBER(1/0)", CellValue::boolean(false)},
                         {"ISNUMBER(Z99)", CellValue::boolean(false)},
                     });
}

TEST(TextFunctions, ConcatAndConcatenate) {
  FormulaTestContext context;
  context.set("A1", text("a"));
  context.set("B2", number(1));
  context.set("D1", text("x"));
  context.set("D2", error(K::div0));
  context.set("F1", text("p"));
  context.set("F2", text("q"));
  context.set("F3", text("r"));
  // CONCAT flattens ranges and skips empty cells, so A1:B2 holding "a" and 1 gives "a1". Errors
  // are taken in argument order, so #N/A beats the range's #DIV/0!. Whole columns work, and 10^20
  // joins as "1E+20". CONCATENATE refuses a multi-cell range.
  expectAll(context, {
                         {"CONCAT(A1:B2)", text("a1")},
                         {"CONCAT(\"a\",,\"b\")", text("ab")},
                         {"CONCAT(D1:D2)", error(K::div0)},
                         {"CONCAT(\"a\",#N/A,D1:D2)", error(K::na)},
                         {"CONCAT(10^20,TRUE,\"\")", text("1E+20TRUE")},
                         {"CONCAT(A:A,F:F)", text("apqr")},
                         {"CONCATENATE(\"a\",,1,TRUE)", text("a1TRUE")},
                         {"CONCATENATE(A1:B2)", error(K::value)},
                     });
  // From H2, the range F1:F3 yields only the cell in the formula's own row, F2 ("q"). From H5 no
  // row of the range lines up, so the result is #VALUE!.
  EXPECT_EQ(context.evaluate("CONCATENATE(F1:F3,\"x\")", "H2"), text("qx"));
  EXPECT_EQ(context.evaluate("CONCATENATE(F1:F3,\"x\")", "H5"), error(K::value));
}

TEST(TextFunctions, JoinedTextsStopAtTheTextLimit) {
  FormulaTestContext context;
  // One value of maxTextLength/2 + 1 characters fits under the limit, but two of them exceed it by
  // one or two characters, whether the limit is odd or even.
  std::string half(maxTextLength / 2 + 1, 'x');
  context.set("A1", CellValue::text(half));
  context.set("A2", CellValue::text(half));
  // The short cells in rows 3 to 1000 make column A hold far more text than the limit once joined
  // with the two long values.
  for (int row = 3; row <= 1000; ++row) context.set(("A" + std::to_string(row)).c_str(), text("y"));
  EXPECT_EQ(context.evaluate("LEN(CONCAT(A1))"), number(static_cast<int>(half.size())));
  EXPECT_EQ(context.evaluate("CONCAT(A:A)"), error(K::value));
  EXPECT_EQ(context.evaluate("CONCATENATE(A1,A2)", "B1"), error(K::value));
}

TEST(TextFunctions, Text) {
  FormulaTestContext context;
  context.set("A1", text("12"));
  // Numeric text such as "12" and "5%" converts to a number before formatting. Other text and TRUE
  // pass through unchanged, and an empty cell gives empty text. The value's error is reported
  // before the format's error. A format of 0 rounds 1234.5 to "1235", and a [Red] section leaves
  // only "(5)" in the text.
  expectAll(context, {
                         {"TEXT(\"12\",\"0.00\")", text("12.00")},
                         {"TEXT(12,\"0.00\")", text("12.00")},
                         {"TEXT(A1,\"0.00\")", text("12.00")},
                         {"TEXT(\"5%\",\"0.0%\")", text("5.0%")},
                         {"TEXT(\"abc\",\"0.00\")", text("abc")},
                         {"TEXT(TRUE,\"0.00\")", text("TRUE")},
                         {"TEXT(Z99,\"0.00\")", text("")},
                         {"TEXT(#DIV/0!,#N/A)", error(K::div0)},
                         {"TEXT(1,#N/A)", error(K::na)},
                         {"TEXT(45322,\"yyyy-mm-dd\")", text("2024-01-31")},
                         {"TEXT(-5,\"[Red]0;(0)\")", text("(5)")},
                         {"TEXT(1234.5,0)", text("1235")},
                     });
  // Switching the context to the 1904 system moves serial 0 from the 1900 base to 1904-01-01.
  context.system = DateSystem::from1904;
  EXPECT_EQ(context.evaluate("TEXT(0,\"yyyy-mm-dd\")"), text("1904-01-01"));
}

}  // namespace
}  // namespace tavlo::TextFunctionsTests
