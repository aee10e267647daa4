#include <gtest/gtest.h>

#include "RunCacheTestContext.h"
#include "core/functions/RunMemo.h"

namespace tavlo::RunMemoTests {
namespace {

using namespace tavlo::testing;

Area area(const char* a1) {
  return Area{0, *CellRange::parse(a1)};
}

TEST(RunMemo, BuiltOnTheSecondUseAndWithinTheBudget) {
  RunCacheTestContext context;
  static const int tag = 0;
  int builds = 0;
  auto build = [&] {
    ++builds;
    return std::make_shared<int>(builds);
  };
  // A new area in every formula (running totals) never builds a memo.
  EXPECT_EQ(runMemo<int>(context, &tag, area("A1:A10"), build), nullptr);
  EXPECT_EQ(runMemo<int>(context, &tag, area("A1:A11"), build), nullptr);
  EXPECT_EQ(builds, 0);
  const int* memo = runMemo<int>(context, &tag, area("A1:A10"), build);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(runMemo<int>(context, &tag, area("A1:A10"), build), memo);
  EXPECT_EQ(builds, 1);

  // Areas beyond what the run may hold are walked every time.
  EXPECT_EQ(runMemo<int>(context, &tag, area("A:H"), build), nullptr);
  EXPECT_EQ(runMemo<int>(context, &tag, area("A:H"), build), nullptr);
  EXPECT_EQ(builds, 1);

  // Every kind of memo draws on the same budget: after A:D, the other half of
  // the budget holds no further 4,194,304 cells, whoever asks.
  static const int otherTag = 0;
  auto buildOther = [&] { return std::make_shared<double>(1.0); };
  EXPECT_EQ(runMemo<int>(context, &tag, area("A:D"), build), nullptr);
  EXPECT_NE(runMemo<int>(context, &tag, area("A:D"), build), nullptr);
  EXPECT_EQ(runMemo<double>(context, &otherTag, area("E:H"), buildOther), nullptr);
  EXPECT_EQ(runMemo<double>(context, &otherTag, area("E:H"), buildOther), nullptr);

  // Without a run cache (one-off evaluation) there are no memos.
  FormulaTestContext oneOff;
  EXPECT_EQ(runMemo<int>(oneOff, &tag, area("A1:A10"), build), nullptr);
  EXPECT_EQ(runMemo<int>(oneOff, &tag, area("A1:A10"), build), nullptr);
}

}  // namespace
}  // namespace tavlo::RunMemoTests
