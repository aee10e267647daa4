#include <gtest/gtest.h>

#include "core/editing/ReferenceShift.h"

namespace tavlo::ReferenceShiftTests {
namespace {

TEST(ReferenceShift, MovesRelativePartsAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    int rows;
    int columns;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a1+b1", 0, 0, "a1+b1"},  // untouched, letter case included
      {"a1+b1", 1, 0, "A2+B2"},
      {"SUM($A$1:A1)", 3, 0, "SUM($A$1:A4)"},
      {"A$1", 2, 2, "C$1"},
      {"Data!B2", -1, -1, "Data!A1"},
      {"Data!B2", -2, 0, "Data!#REF!"},
      {"'My Sheet'!A1:B2", 0, 1, "'My Sheet'!B1:C2"},
      {"A:A", 5, 1, "B:B"},
      {"3:3", 1, 4, "4:4"},
      {"XFD1", 0, 1, "#REF!"},
      {"A1048576", 1, 0, "#REF!"},
      {"$a$1", 1, 1, "$A$1"},  // every reference comes out in canonical form
      {"sum( a1 , \"a1\" )  &  b$2", 1, 0, "sum( A2 , \"a1\" )  &  B$2"},
      {"B5:A1", 1, 0, "B6:A2"},    // corners stay as written
      {"SUM(A1", 1, 0, "SUM(A2"},  // the parser would refuse it; the tokens are enough
      {"A1+)'x", 1, 0, "A1+)'x"},  // unreadable: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReferenceShift::shift(c.text, c.rows, c.columns), c.expected) << c.text;
  }
}

TEST(ReferenceShift, KeepsNonASCIITextBetweenReferences) {
  EXPECT_EQ(ReferenceShift::shift("'Données été'!A1&\"数据\"&b1", 1, 0), "'Données été'!A2&\"数据\"&B2");
}

}  // namespace
}  // namespace tavlo::ReferenceShiftTests
