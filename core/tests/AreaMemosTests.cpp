#include <gtest/gtest.h>

#include <memory>

#include "core/formula/AreaMemos.h"

namespace tavlo::AreaMemosTests {
namespace {

Area area(const char* a1, int sheet = 0) {
  return Area{sheet, *CellRange::parse(a1)};
}

class AreaMemosTest : public ::testing::Test {
 protected:
  // The memo for the area after two uses in the current run (or the kept
  // one at the first); null when none may be built.
  const int* memoOf(const Area& where) {
    auto build = [&] { return std::make_shared<int>(++builds); };
    if (const void* memo = memos.memo(&tag, where, build)) return static_cast<const int*>(memo);
    return static_cast<const int*>(memos.memo(&tag, where, build));
  }

  static inline const int tag = 0;
  AreaMemos memos;
  int builds = 0;
};

TEST_F(AreaMemosTest, AMemoOutlivesItsRunUntilACellOfItsAreaChanges) {
  memos.beginRun();
  const int* table = memoOf(area("A1:B100"));
  const int* other = memoOf(area("A1:B100", 1));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(builds, 2);

  memos.beginRun();
  EXPECT_EQ(memos.memo(&tag, area("A1:B100"), [] { return std::make_shared<int>(0); }), table);
  EXPECT_EQ(memos.reusedInRun(), 1);
  EXPECT_EQ(memos.builtInRun(), 0);

  // Cells beside the area, below it, or on another sheet leave it.
  for (const char* outside : {"C1", "A101", "Z50"}) {
    auto cell = *CellAddress::fromA1(outside);
    memos.cellChanged(0, cell.row, cell.column);
  }
  memos.cellChanged(2, 4, 0);
  EXPECT_EQ(memoOf(area("A1:B100")), table);
  EXPECT_EQ(memos.cells(), 400);

  // A cell inside: that memo goes, the other sheet's stays.
  memos.cellChanged(0, 99, 1);
  EXPECT_EQ(memos.cells(), 200);
  memos.beginRun();
  EXPECT_NE(memoOf(area("A1:B100")), nullptr);
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(memoOf(area("A1:B100", 1)), other);

  memos.clear();
  EXPECT_EQ(memos.cells(), 0);
  memos.beginRun();
  EXPECT_EQ(memos.memo(&tag, area("A1:B100", 1), [] { return std::make_shared<int>(0); }), nullptr);
}

// Wide areas are found as well as narrow ones, whichever column changes.
TEST_F(AreaMemosTest, WideAreasGoWhenAnyOfTheirCellsChanges) {
  memos.beginRun();
  ASSERT_NE(memoOf(area("A1:Z3")), nullptr);
  ASSERT_NE(memoOf(area("C1:E40")), nullptr);
  memos.cellChanged(0, 2, 25);  // Z3
  EXPECT_EQ(memos.cells(), 120);
  memos.cellChanged(0, 39, 2);  // C40
  EXPECT_EQ(memos.cells(), 0);
}

// Memos kept from earlier runs give way to the areas a run uses, the longest
// unused first; a run's own memos never give way, so one run stays within
// the budget as before.
TEST_F(AreaMemosTest, TheBudgetHoldsAcrossRuns) {
  memos.beginRun();
  ASSERT_NE(memoOf(area("A:C")), nullptr);  // 3,145,728 cells
  memos.beginRun();
  ASSERT_NE(memoOf(area("D:F")), nullptr);
  memos.beginRun();
  EXPECT_NE(memoOf(area("D:F")), nullptr);  // used in this run: stays
  ASSERT_NE(memoOf(area("G:I")), nullptr);  // A:C, unused longest, goes
  EXPECT_EQ(memos.cells(), 2 * 3'145'728);
  EXPECT_EQ(memos.builtInRun(), 1);
  // Both kept memos were used in this run: nothing gives way.
  EXPECT_EQ(memoOf(area("J:L")), nullptr);
  EXPECT_LE(memos.cells(), AreaMemos::cellBudget);
  memos.beginRun();
  EXPECT_EQ(memos.memo(&tag, area("A:C"), [] { return std::make_shared<int>(0); }), nullptr);
}

}  // namespace
}  // namespace tavlo::AreaMemosTests
