/*
 * Checks parsing, printing, ordering and geometry of cell addresses and ranges. Addresses are
 * built as (row, column), both counted from zero, so B3 is (2, 1), and the sheet ends at column
 * XFD and row 1048576. Strict A1 parsing rejects whitespace, while the span readers and the
 * permissive parse trim it and accept whole columns or rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "core/model/CellAddress.h"

namespace tavlo::CellAddressTests {
namespace {

using std::nullopt;

// A1 parsing ignores letter case and dollar signs, even a trailing one, and accepts any number of
// leading zeros. It rejects signs, spaces, non-ASCII letters or digits, and anything past the
// sheet's edge, including digit runs too long for an integer. looksLikeReference must agree with
// it on every case.
TEST(CellAddress, ReadsA1) {
  struct Case {
    const char* text;
    std::optional<CellAddress> address;
  } cases[] = {
      {"a1", CellAddress(0, 0)},
      {"A1", CellAddress(0, 0)},
      {"$B$3", CellAddress(2, 1)},
      {"B$3", CellAddress(2, 1)},
      {"$B3$", CellAddress(2, 1)},
      {"A01", CellAddress(0, 0)},
      {"AB10", CellAddress(9, 27)},
      {"XFD1048576", CellAddress(1'048'575, 16'383)},
      {"xfd1", CellAddress(0, 16'383)},
      {"A0", nullopt},
      {"A1048577", nullopt},
      {"XFE1", nullopt},
      {"AAAA1", nullopt},
      {"1A", nullopt},
      {"A1B", nullopt},
      {"A+1", nullopt},
      {"A-1", nullopt},
      {" A1", nullopt},
      {"A 1", nullopt},
      {"A1 ", nullopt},
      {"", nullopt},
      {"A", nullopt},
      {"12", nullopt},
      {"$", nullopt},
      {"A99999999999999999999999999", nullopt},  // too large for any integer
      {"A00000000000000000000000001", CellAddress(0, 0)},
      {"\xC3\x84"
       "1",
       nullopt},               // Ä is not an ASCII letter
      {"A\xD9\xA1", nullopt},  // Arabic-Indic one is not an ASCII digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellAddress::fromA1(c.text), c.address) << c.text;
    EXPECT_EQ(CellAddress::looksLikeReference(c.text), c.address.has_value()) << c.text;
  }
}

// Names are bijective base 26 with A counted as 1, so index 27 is AB, because 1*26 + 2 = 28, which
// is 27 + 1; 701 is ZZ, and 702 is the first three-letter name.
TEST(CellAddress, ColumnLetters) {
  struct Case {
    int column;
    const char* name;
  } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16'383, "XFD"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CellAddress::columnName(c.column), c.name);
    EXPECT_EQ(CellAddress::columnIndex(c.name), c.column) << c.name;
  }
  // columnName is not bounded by the sheet: 16384 prints as XFE, the largest int gets seven
  // letters, and a negative index gives an empty name. columnIndex does stop at XFD, and it takes
  // letters only.
  EXPECT_EQ(CellAddress::columnName(16'384), "XFE");
  EXPECT_EQ(CellAddress::columnName(-1), "");
  EXPECT_EQ(CellAddress::columnName(2'147'483'647), "FXSHRXX");
  EXPECT_EQ(CellAddress::columnIndex("xfd"), 16'383);
  for (const char* bad : {"XFE", "ZZZ", "AAAA", "", "A1", "$A", "\xC3\x84"}) {
    EXPECT_EQ(CellAddress::columnIndex(bad), nullopt) << bad;
  }
}

// description matches a1. Ordering compares rows before columns, and equal addresses hash alike,
// so the duplicate collapses in the set.
TEST(CellAddress, PrintsAndOrders) {
  EXPECT_EQ(CellAddress(0, 0).a1(), "A1");
  EXPECT_EQ(CellAddress(9, 27).a1(), "AB10");
  EXPECT_EQ(CellAddress(9, 27).description(), "AB10");
  EXPECT_EQ(CellAddress(1'048'575, 16'383).a1(), "XFD1048576");

  EXPECT_LT(CellAddress(0, 5), CellAddress(1, 0));  // row-major
  EXPECT_LT(CellAddress(1, 0), CellAddress(1, 1));
  EXPECT_FALSE(CellAddress(1, 1) < CellAddress(1, 1));

  const std::unordered_set<CellAddress> set{{0, 1}, {1, 0}, {0, 1}};
  EXPECT_EQ(set.size(), 2u);
}

// Corners are normalised to top-left and bottom-right, whichever pair is given. More than one
// colon, a missing side, surrounding spaces and whole-column forms are all rejected.
TEST(CellRange, ReadsA1) {
  struct Case {
    const char* text;
    std::optional<CellRange> range;
  } cases[] = {
      {"A1", CellRange(CellAddress(0, 0))},
      {"A1:C10", CellRange({0, 0}, {9, 2})},
      {"B2:A1", CellRange({0, 0}, {1, 1})},
      {"C1:A3", CellRange({0, 0}, {2, 2})},  // mixed corners are normalised too
      {"$A$1:$B$2", CellRange({0, 0}, {1, 1})},
      {"A1:", nullopt},
      {":A1", nullopt},
      {"A1:B2:C3", nullopt},
      {":", nullopt},
      {"", nullopt},
      {" A1:B2", nullopt},  // not trimmed
      {"C:E", nullopt},
      {"A1:C", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CellRange::fromA1(c.text), c.range) << c.text;
}

// a1 always writes both corners. label uses the column or row form only when a range spans the
// full height or the full width; the whole sheet spans both, so it keeps its corners.
TEST(CellRange, PrintsA1AndLabel) {
  struct Case {
    CellRange range;
    const char* a1;
    const char* label;
  } cases[] = {
      {CellRange({1, 1}, {0, 0}), "A1:B2", "A1:B2"},
      {CellRange({0, 0}, {0, 0}), "A1", "A1"},
      {CellRange::columns({2, 4}), "C1:E1048576", "C:E"},
      {CellRange::columns({2, 2}), "C1:C1048576", "C:C"},
      {CellRange::rows({2, 4}), "A3:XFD5", "3:5"},
      {CellRange::rows({2, 2}), "A3:XFD3", "3:3"},
      {CellRange({0, 0}, {1'048'575, 16'383}), "A1:XFD1048576", "A1:XFD1048576"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.a1(), c.a1);
    EXPECT_EQ(c.range.description(), c.a1);
    EXPECT_EQ(c.range.label(), c.label) << c.a1;
  }
}

// B2:C4 has 3 rows and 2 columns, with both ends included. The whole sheet holds 1048576 * 16384 =
// 17179869184 cells, more than a 32-bit int can hold.
TEST(CellRange, Geometry) {
  const CellRange range({1, 1}, {3, 2});  // B2:C4
  EXPECT_EQ(range.rowCount(), 3);
  EXPECT_EQ(range.columnCount(), 2);
  EXPECT_TRUE(range.contains(CellAddress(1, 1)));
  EXPECT_TRUE(range.contains(CellAddress(3, 2)));
  EXPECT_FALSE(range.contains(CellAddress(0, 1)));
  EXPECT_FALSE(range.contains(CellAddress(3, 3)));

  const CellRange sheet({0, 0}, {1'048'575, 16'383});
  EXPECT_EQ(sheet.cellCount(), 17'179'869'184);
  EXPECT_TRUE(sheet.coversAllRows() && sheet.coversAllColumns());
  EXPECT_TRUE(CellRange::columns({0, 0}).coversAllRows());
  EXPECT_FALSE(CellRange::columns({0, 0}).coversAllColumns());
  EXPECT_FALSE(range.coversAllRows());
}

// Each pair is checked in both orders. A one-cell overlap compares equal to the single-cell range
// B2.
TEST(CellRange, Intersection) {
  struct Case {
    const char* a;
    const char* b;
    const char* result;  // nullptr: none
  } cases[] = {
      {"A1:B2", "C3:D4", nullptr}, {"A1:C3", "B2:D4", "B2:C3"}, {"A1:C3", "A1:C3", "A1:C3"},
      {"A1:B2", "B2:C3", "B2"},    {"A1:A5", "B1:B5", nullptr},  // touching columns do not overlap
  };
  for (const auto& c : cases) {
    const auto a = *CellRange::fromA1(c.a), b = *CellRange::fromA1(c.b);
    const auto expected = c.result ? CellRange::fromA1(c.result) : nullopt;
    EXPECT_EQ(a.intersection(b), expected) << c.a << " & " << c.b;
    EXPECT_EQ(b.intersection(a), expected) << c.b << " & " << c.a;
  }
}

// Spans are zero-based and ordered, so 3:5 gives rows 2 to 4. Spaces, tabs and dollar signs are
// dropped, and a plus sign is allowed on a row. Line breaks, zero, negatives and numbers past the
// edge give none, and no text is read as both kinds of span.
TEST(CellRange, Spans) {
  struct Case {
    const char* text;
    std::optional<LineSpan> columns, rows;
  } cases[] = {
      {"C:E", LineSpan{2, 4}, nullopt},
      {"E:C", LineSpan{2, 4}, nullopt},
      {" $C:$E\t", LineSpan{2, 4}, nullopt},
      {"c", LineSpan{2, 2}, nullopt},
      {"3:5", nullopt, LineSpan{2, 4}},
      {"5:3", nullopt, LineSpan{2, 4}},
      {"+3", nullopt, LineSpan{2, 2}},
      {"$3:$5", nullopt, LineSpan{2, 4}},
      {"1048576", nullopt, LineSpan{1'048'575, 1'048'575}},
      {"1048577", nullopt, nullopt},
      {"0", nullopt, nullopt},
      {"-3", nullopt, nullopt},
      {"3:", nullopt, nullopt},
      {":3", nullopt, nullopt},
      {"3:4:5", nullopt, nullopt},
      {"C:E:F", nullopt, nullopt},
      {"XFE", nullopt, nullopt},
      {"99999999999999999999999", nullopt, nullopt},
      {"\n3", nullopt, nullopt},  // line breaks are not trimmed
      {"", nullopt, nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellRange::columnSpan(c.text), c.columns) << c.text;
    EXPECT_EQ(CellRange::rowSpan(c.text), c.rows) << c.text;
  }
}

// parse also trims the ideographic space, and it accepts a lone column letter or row number,
// giving that whole column or row. The range it returns still labels as a column span.
TEST(CellRange, ParsePermissively) {
  struct Case {
    const char* text;
    const char* a1;  // nullptr: none
  } cases[] = {
      {"  C:E  ", "C1:E1048576"},
      {"B2:A1", "A1:B2"},
      {"\xE3\x80\x80"
       "A1\t",
       "A1"},  // ideographic space trimmed
      {"C", "C1:C1048576"},
      {"$C:$E", "C1:E1048576"},
      {"5", "A5:XFD5"},
      {"3:5", "A3:XFD5"},
      {"0", nullptr},
      {"A1:C", nullptr},
      {"", nullptr},
      {"A1:B2:C3", nullptr},
  };
  for (const auto& c : cases) {
    const auto range = CellRange::parse(c.text);
    if (c.a1 == nullptr) {
      EXPECT_EQ(range, nullopt) << c.text;
    } else {
      ASSERT_TRUE(range.has_value()) << c.text;
      EXPECT_EQ(range->a1(), c.a1) << c.text;
    }
  }
  EXPECT_EQ(CellRange::parse(" C:E ")->label(), "C:E");
}

// Ranges that are equal after normalising collapse in a set. The hashes must also differ for the
// transposed shapes, 2 by 3 and 3 by 2.
TEST(CellRange, EqualityAndHashFollowCorners) {
  const std::unordered_set<CellRange> set{CellRange({1, 1}, {0, 0}), CellRange({0, 0}, {1, 1}),
                                          CellRange({0, 0}, {1, 2})};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_NE(CellRange({0, 0}, {1, 2}), CellRange({0, 0}, {2, 1}));
  EXPECT_NE(std::hash<CellRange>{}(CellRange({0, 0}, {1, 2})),
            std::hash<CellRange>{}(CellRange({0, 0}, {2, 1})));
}

}  // namespace
}  // namespace tavlo::CellAddressTests
