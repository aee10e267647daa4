/*
 * Tests VLOOKUP, MATCH, INDEX, XLOOKUP, ROW, COLUMN, ROWS and COLUMNS against cells filled in a
 * FormulaTestContext, with each formula evaluated at the cell given to expectAll. Most cases pin
 * down how approximate and exact matching pick a row, how wildcards and case are handled, and
 * which error each bad argument yields. The last test runs the same exact searches through a
 * RunCacheTestContext, which can answer from an index, and through a plain context that walks the
 * cells, and requires both to agree.
 */
#include <gtest/gtest.h>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"
#include "RunCacheTestContext.h"

namespace tavlo::LookupFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// Fills the named column from row 1 down, one value per row, building each A1-style address as
// text.
void column(FormulaTestContext& context, char letter, std::initializer_list<CellValue> values) {
  int row = 1;
  for (const CellValue& value : values) {
    context.set((std::string(1, letter) + std::to_string(row++)).c_str(), value);
  }
}

TEST(LookupFunctions, VLookup) {
  FormulaTestContext context;
  column(context, 'A', {number(1), number(2), number(2), number(3)});
  column(context, 'B', {text("one"), text("two"), text("second two"), text("three")});
  column(context, 'D', {number(1), number(9), number(3)});
  column(context, 'E', {text("a"), text("b"), text("c")});
  column(context, 'G', {number(5), text("Abacus"), text("a*b"), text("b"), CellValue::boolean(true)});
  column(context, 'H', {number(50), text("first ab"), text("star"), text("bee"), text("yes")});
  // Approximate matching walks down until a value passes the key: 2 in A1:A4 lands on the last 2,
  // row 3, and 5 in D1:D3 stops at 9 and keeps row 1. Exact matching takes the first equal value,
  // ignores case, treats ~ as an escape for wildcards, and a written but empty fourth argument
  // means exact.
  expectAll(context,
            {
                {"VLOOKUP(2, A1:B4, 2)", text("second two")},  // the last of equal values
                {"VLOOKUP(5, D1:E3, 2)", text("a")},           // the walk stops at 9
                {"VLOOKUP(2, A1:B4, 2, FALSE)", text("two")},
                {"VLOOKUP(2.5, A1:B4, 2, TRUE)", text("second two")},
                {"VLOOKUP(0, A1:B4, 2)", error(K::na)},
                {"VLOOKUP(\"c\", G1:H5, 2)", text("bee")},  // number and boolean cells passed over
                {"VLOOKUP(6, G1:H5, 2)", number(50)},
                {"VLOOKUP(3, A1:B3, 3)", error(K::ref)},
                {"VLOOKUP(3, A1:B3, 0)", error(K::value)},
                {"VLOOKUP(3, A:B, 2)", text("three")},
                {"VLOOKUP(\"ab*\", G1:H5, 2, FALSE)", text("first ab")},
                {"VLOOKUP(\"a~*b\", G1:H5, 2, FALSE)", text("star")},
                {"VLOOKUP(\"B\", G1:H5, 2, FALSE)", text("bee")},
                {"VLOOKUP(TRUE, G1:H5, 2, FALSE)", text("yes")},
                {"VLOOKUP(\"5\", G1:H5, 2, FALSE)", error(K::na)},  // kinds must agree
                {"VLOOKUP(#N/A, G1:H5, 2)", error(K::na)},
                {"VLOOKUP(5, G1:H5, 2, \"maybe\")", error(K::value)},
                {"VLOOKUP(5, G1:H5, 2, )", number(50)},
                {"VLOOKUP(5, 5, 1, FALSE)", number(5)},
            },
            "Z100");
  FormulaTestContext narrow;
  column(narrow, 'A', {number(1), number(2)});
  column(narrow, 'B', {number(10), number(20)});
  // Column 3 of A1:C10 lies inside the area, yet the result is #REF! rather than an empty value.
  EXPECT_EQ(narrow.evaluate("VLOOKUP(2, A1:C10, 3)"), error(K::ref));  // nothing stored right of B
}

TEST(LookupFunctions, Match) {
  FormulaTestContext context;
  column(context, 'A', {text("1"), text("2")});
  column(context, 'C', {number(40), number(30), number(20), number(10)});
  column(context, 'D', {number(10), number(20), number(30), number(40)});
  context.set("F1", text("apple"));
  context.set("G1", text("Banana"));
  context.set("H1", text("cherry"));
  // The third argument picks the mode. -1 walks descending data for the smallest value not below
  // the key, so 25 in C1:C4 gives 30 at position 2. 1, or no argument, walks ascending data for
  // the largest value not above the key, so 25 in D1:D4 gives 20. A huge mode gives #NUM!.
  expectAll(context,
            {
                {"MATCH(1, A1:A2, 0)", error(K::na)},  // digits stored as text are text
                {"MATCH(\"2\", A1:A2, 0)", number(2)},
                {"MATCH(5, A1:B2)", error(K::na)},
                {"MATCH(25, C1:C4, -1)", number(2)},
                {"MATCH(25, D1:D4)", number(2)},
                {"MATCH(25, D1:D4, 1)", number(2)},
                {"MATCH(5, D1:D4)", error(K::na)},
                {"MATCH(40, D:D, 0)", number(4)},
                {"MATCH(\"banana\", F1:H1, 0)", number(2)},
                {"MATCH(\"c*\", F1:H1, 0)", number(3)},
                {"MATCH(\"b\", F1:H1)", number(1)},
                {"MATCH(, D1:D4, 0)", error(K::na)},
                {"MATCH(10, D1:D4, 1E20)", error(K::num)},
            },
            "Z100");
}

// A match argument written but left empty means an exact match; only an
// absent one keeps the approximate default. Sorted data (A) and unsorted (D).
TEST(LookupFunctions, EmptyMatchArgumentIsExact) {
  // Column D holds the same pairs as A in a shuffled order, so an approximate walk over it fails:
  // 7 stops at 9 in row 1 with nothing before it. An exact search finds row 3.
  FormulaTestContext context;
  column(context, 'A', {number(1), number(3), number(5), number(7), number(9)});
  column(context, 'B', {text("one"), text("three"), text("five"), text("seven"), text("nine")});
  column(context, 'D', {number(9), number(3), number(7), number(1), number(5)});
  column(context, 'E', {text("nine"), text("three"), text("seven"), text("one"), text("five")});
  expectAll(context,
            {
                {"VLOOKUP(6, A1:B5, 2)", text("five")},
                {"VLOOKUP(6, A1:B5, 2, )", error(K::na)},
                {"VLOOKUP(6, A1:B5, 2, FALSE)", error(K::na)},
                {"VLOOKUP(6, A1:B5, 2, TRUE)", text("five")},
                {"VLOOKUP(7, D1:E5, 2)", error(K::na)},
                {"VLOOKUP(7, D1:E5, 2, )", text("seven")},
                {"VLOOKUP(7, D1:E5, 2, FALSE)", text("seven")},
                {"VLOOKUP(7, D1:E5, 2, TRUE)", error(K::na)},
                {"MATCH(6, A1:A5)", number(3)},
                {"MATCH(6, A1:A5, )", error(K::na)},
                {"MATCH(6, A1:A5, 0)", error(K::na)},
                {"MATCH(6, A1:A5, 1)", number(3)},
                {"MATCH(7, D1:D5)", error(K::na)},
                {"MATCH(7, D1:D5, )", number(3)},
                {"MATCH(7, D1:D5, 0)", number(3)},
                {"MATCH(7, D1:D5, 1)", error(K::na)},
            },
            "Z100");
}

TEST(LookupFunctions, Index) {
  FormulaTestContext context;
  column(context, 'A', {number(1), number(2), number(3), number(4), number(5)});
  context.set("C1", text("c1"));
  context.set("B2", text("b2"));
  context.set("A1000000", text("far"));
  // The extra argument sets A1 on sheet 1 rather than the default, and adding Sheet2 to
  // context.sheets lets the Sheet2!A1:B2 case find it.
  context.set("A1", number(1), 1);
  context.sheets.push_back("Sheet2");
  // A one-row or one-column area takes a single index along its length, while a two-dimensional
  // area needs both. Index 0 gives #VALUE!, an index past the area gives #REF!, and a plain number
  // acts as a 1x1 area.
  expectAll(context,
            {
                {"INDEX(A1:E1, 3)", text("c1")},
                {"INDEX(A1:A5, 3)", number(3)},
                {"INDEX(A1:C3, 2)", error(K::value)},
                {"INDEX(A1:C3, 0, 1)", error(K::value)},
                {"INDEX(A1:C3, 4, 1)", error(K::ref)},
                {"INDEX(A1:C3, 2, 2)", text("b2")},
                {"INDEX(A1:C3, 1, 4)", error(K::ref)},
                {"INDEX(7, 1)", number(7)},
                {"INDEX(7, 2)", error(K::ref)},
                {"INDEX(7, 1, 1)", number(7)},
                {"INDEX(A:A, 1000000)", text("far")},
                {"INDEX(A1:E1, 0)", error(K::value)},
                {"INDEX(A1:A5, \"x\")", error(K::value)},
                {"INDEX(Sheet2!A1:B2, 1, 1)", number(1)},
                {"INDEX(A1:A5, 5, )", number(5)},
            },
            "Z100");
}

TEST(LookupFunctions, XLookup) {
  FormulaTestContext context;
  column(context, 'A', {number(1), number(4), number(4), number(9)});
  column(context, 'B', {text("b1"), text("b2"), text("b3"), text("b4")});
  column(context, 'D', {text("apple"), text("apricot"), text("banana")});
  context.set("F1", text("x"));
  context.set("G1", text("y"));
  context.set("F2", text("X"));
  context.set("G2", text("Y"));
  // The fifth argument is the match mode (0 exact, -1 next smaller, 1 next larger, 2 wildcards),
  // and the sixth is the search direction, where -1 starts from the last row. The fourth is the
  // value returned when nothing matches; left empty, it still gives #N/A.
  expectAll(context,
            {
                {"XLOOKUP(4, A1:A4, B1:B4)", text("b2")},
                {"XLOOKUP(4, A1:A4, B1:B4, , 0, -1)", text("b3")},
                {"XLOOKUP(5, A1:A4, B1:B4, , -1)", text("b2")},  // next smaller, first of equals
                {"XLOOKUP(5, A1:A4, B1:B4, , -1, -1)", text("b3")},
                {"XLOOKUP(5, A1:A4, B1:B4, , 1)", text("b4")},
                {"XLOOKUP(10, A1:A4, B1:B4, , 1)", error(K::na)},
                {"XLOOKUP(0, A1:A4, B1:B4, , -1)", error(K::na)},
                {"XLOOKUP(5, A1:A4, B1)", error(K::na)},
                {"XLOOKUP(9, A1:A4, B1)", text("b4")},  // B1 read as B1:B4
                {"XLOOKUP(5, A1:A4, B1:B4, \"none\")", text("none")},
                {"XLOOKUP(5, A1:A4, B1:B4, 0)", number(0)},
                {"XLOOKUP(5, A1:A4, B1:B4, #N/A)", error(K::na)},
                {"XLOOKUP(5, A1:A4, B1:B4, )", error(K::na)},
                {"XLOOKUP(5, A1:B2, B1:B4)", error(K::value)},
                {"XLOOKUP(\"ap*\", D1:D3, A1:A3)", error(K::na)},  // wildcards only in mode 2
                {"XLOOKUP(\"ap*\", D1:D3, A1:A3, , 2)", number(1)},
                {"XLOOKUP(\"ap*\", D1:D3, A1:A3, , 2, -1)", number(4)},
                {"XLOOKUP(\"b?nana\", D1:D3, A1:A3, , 2)", number(4)},
                {"XLOOKUP(\"y\", F1:G1, F2:G2)", text("Y")},  // along a row
                {"XLOOKUP(4, A1:A4, 7)", error(K::value)},    // a 1x1 return array has no second position
                {"XLOOKUP(1, A1:A4, 7)", number(7)},          // ... but answers the first
                {"XLOOKUP(9, A1:A4, 7, , 0, -1)", error(K::value)},
                {"XLOOKUP(5, A1:A4, 7, \"none\")", text("none")},
                {"XLOOKUP(5, A1:A4, 7)", error(K::na)},
                {"XLOOKUP(\"b4\", B1:B4, \"x\"&\"y\")", error(K::value)},
                {"XLOOKUP(\"b1\", B1:B4, \"x\"&\"y\")", text("xy")},
                {"XLOOKUP(4, A1:A4, #REF!)", error(K::ref)},
                {"XLOOKUP(4, A1:A4, B1048576)", error(K::ref)},
                {"XLOOKUP(1, 1, 7)", number(7)},
                {"XLOOKUP(#DIV/0!, A1:A4, B1:B4)", error(K::div0)},
            },
            "Z100");
}

// At C7, ROW() and COLUMN() report the evaluating cell, and for an area they give its first row or
// column. ROWS and COLUMNS count the full axis of a whole-column or whole-row reference.
TEST(LookupFunctions, RowsAndColumns) {
  FormulaTestContext context;
  expectAll(context,
            {
                {"ROW()", number(7)},
                {"COLUMN()", number(3)},
                {"ROW(B3:D9)", number(3)},
                {"COLUMN(C:E)", number(3)},
                {"ROW(5)", error(K::value)},
                {"ROWS(A:A)", number(1048576)},
                {"COLUMNS(1:1)", number(16384)},
                {"COLUMNS(B3:D9)", number(3)},
                {"ROWS(5)", number(1)},
            },
            "C7");
}

TEST(LookupFunctions, IndexedExactSearchesAgreeWithTheWalk) {
  RunCacheTestContext indexed;
  FormulaTestContext walked;
  // The cast gives the braced list a single pointer type, so both contexts receive identical
  // cells.
  for (FormulaTestContext* context : {static_cast<FormulaTestContext*>(&indexed), &walked}) {
    for (int row = 1; row <= 200; ++row) {
      std::string r = std::to_string(row);
      // Every value twice, in two kinds, with text in mixed case.
      CellValue key = row % 2 ? number(row / 2) : text(row % 4 ? "Key" : "KEY");
      context->set(("A" + r).c_str(), key);
      context->set(("B" + r).c_str(), number(row));
    }
    context->set("A201", CellValue::boolean(false));
    context->set("B201", number(201));
    // Written after the loop, this replaces row 150's "Key", which is why the composed search
    // further down must return 150.
    context->set("A150", text("Cafe\u0301"));  // decomposed; found by the composed "CAFÉ"
  }
  const char* formulas[] = {
      "MATCH(7, A1:A201, 0)",
      "MATCH(\"key\", A1:A201, 0)",
      "MATCH(\"7\", A1:A201, 0)",
      "MATCH(FALSE, A1:A201, 0)",
      "MATCH(TRUE, A1:A201, 0)",
      "XLOOKUP(7, A1:A201, B1:B201)",
      "XLOOKUP(\"KEY\", A1:A201, B1:B201, , 0, -1)",
      "XLOOKUP(7.5, A1:A201, B1:B201, , 1)",
      "VLOOKUP(50, A1:B201, 2, FALSE)",
      "VLOOKUP(\"k?y\", A1:B201, 2, FALSE)",
      "MATCH(1000, A1:A201, 0)",
      "MATCH(\"CAF\u00c9\", A1:A201, 0)",
  };
  for (const char* formula : formulas) {
    // Twice, so the second call uses the index the first built.
    EXPECT_EQ(indexed.evaluate(formula), walked.evaluate(formula)) << formula;
    EXPECT_EQ(indexed.evaluate(formula), walked.evaluate(formula)) << formula;
  }
  // 7 sits only in row 15, since 15/2 truncates to 7, so the return column gives 15. The reverse
  // search for "key" ignores case and ends at row 200.
  EXPECT_EQ(indexed.evaluate("XLOOKUP(7, A1:A201, B1:B201)"), number(15));
  EXPECT_EQ(indexed.evaluate("MATCH(\"CAF\u00c9\", A1:A201, 0)"), number(150));
  EXPECT_EQ(indexed.evaluate("XLOOKUP(\"key\", A1:A201, B1:B201, , 0, -1)"), number(200));
}

}  // namespace
}  // namespace tavlo::LookupFunctionsTests
