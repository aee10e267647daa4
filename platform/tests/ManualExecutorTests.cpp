/*
 * Checks ManualExecutor, whose work runs only when driven by hand: posted work waits for runOne or
 * runPending, and delayed work waits for advance to move its virtual clock. It also checks which
 * thread counts as main and how assertMainThread reacts off it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/ManualExecutor.h"

namespace tavlo::ManualExecutorTests {
namespace {

using std::chrono::milliseconds;

TEST(ManualExecutorTests, PostedWorkWaitsForItsTurnAndRunsInOrder) {
  ManualExecutor executor;
  std::string log;
  executor.post([&] {
    log += "a";
    executor.post([&] { log += "c"; });
  });
  executor.post([&] { log += "b"; });
  EXPECT_EQ(log, "");
  EXPECT_TRUE(executor.runOne());
  EXPECT_EQ(log, "a");
  // runPending runs b and also c, which a posted while running, so it reports 2.
  EXPECT_EQ(executor.runPending(), 2u);
  EXPECT_EQ(log, "abc");
  EXPECT_FALSE(executor.runOne());
}

TEST(ManualExecutorTests, DelayedWorkRunsWhenTheVirtualClockReachesIt) {
  ManualExecutor executor;
  std::string log;
  executor.postDelayed(milliseconds(300), [&] { log += "late"; });
  executor.postDelayed(milliseconds(100), [&] {
    log += "early,";
    executor.post([&] { log += "posted,"; });
  });
  const auto cancelled = executor.postDelayed(milliseconds(200), [&] { log += "cancelled,"; });
  executor.postDelayed(milliseconds(100), [&] { log += "tie,"; });
  executor.cancel(cancelled);
  executor.cancel(MainExecutor::Token{});  // names nothing

  executor.advance(milliseconds(99));
  EXPECT_EQ(log, "");
  // Both 100 ms tasks run in posting order, and work one of them posts runs before the next,
  // giving early,posted,tie,. The cancelled 200 ms task never runs, leaving only the 300 ms one.
  executor.advance(milliseconds(1));
  EXPECT_EQ(log, "early,posted,tie,");
  EXPECT_EQ(executor.delayedCount(), 1u);
  executor.advance(milliseconds(500));
  EXPECT_EQ(log, "early,posted,tie,late");
  // The clock is the sum of the advances: 99 + 1 + 500 = 600 ms.
  EXPECT_EQ(executor.now(), milliseconds(600));
}

TEST(ManualExecutorTests, KnowsItsMainThread) {
  ManualExecutor executor;
  EXPECT_TRUE(executor.isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = executor.isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(MainThreadAssertion, OffTheMainThreadItAbortsInDebugBuildsAndIsNeverSilent) {
  ManualExecutor executor;
  assertMainThread(executor, "nothing");  // on the main thread: no word
  // In builds without debug checks, EXPECT_DEBUG_DEATH only runs the block and expects no death.
  EXPECT_DEBUG_DEATH(
      {
        std::thread other([&] { assertMainThread(executor, "Undo Typing"); });
        other.join();
      },
      "Undo Typing was called off the main thread");
}

}  // namespace
}  // namespace tavlo::ManualExecutorTests
