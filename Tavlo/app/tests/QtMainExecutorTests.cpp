// The main thread's queue on Qt: posts from any thread run on the main thread
// in order, delayed work waits and can be cancelled, and work posted once the
// executor is gone is dropped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/tests/QtTestApp.h"

namespace tavlo::QtMainExecutorTests {
namespace {

using namespace std::chrono_literals;

TEST(QtMainExecutor, PostsFromOtherThreadsRunOnTheMainThreadInOrder) {
  testing::qtTestApp();
  QtMainExecutor executor;
  std::vector<int> ran;
  std::atomic<bool> offMain = false;
  std::thread poster([&] {
    offMain = !executor.isMainThread();
    for (int i = 0; i < 100; ++i)
      executor.post([&, i] {
        if (!executor.isMainThread()) ran.push_back(-1);
        ran.push_back(i);
      });
  });
  poster.join();
  EXPECT_TRUE(offMain);
  ASSERT_TRUE(testing::spinUntil([&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST(QtMainExecutor, DelayedWorkWaitsAndCanBeCancelled) {
  testing::qtTestApp();
  QtMainExecutor executor;
  std::vector<std::string> ran;
  QElapsedTimer clock;
  clock.start();
  qint64 lateAt = 0;
  executor.postDelayed(60ms, [&] {
    ran.push_back("late");
    lateAt = clock.elapsed();
  });
  auto dropped = executor.postDelayed(20ms, [&] { ran.push_back("cancelled"); });
  executor.post([&] { ran.push_back("now"); });
  executor.cancel(dropped);
  executor.cancel(dropped);  // a second cancel, and a token of nothing, are ignored
  executor.cancel({});
  ASSERT_TRUE(testing::spinUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "late"}));
  EXPECT_GE(lateAt, 60);
  EXPECT_EQ(executor.delayedCount(), 0u);
}

TEST(QtMainExecutor, WorkPostedAfterItIsGoneIsDropped) {
  testing::qtTestApp();
  bool ran = false;
  auto executor = std::make_unique<QtMainExecutor>();
  executor->post([&] { ran = true; });
  executor->postDelayed(1ms, [&] { ran = true; });
  executor.reset();
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(5ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtMainExecutor, ATaskThatThrowsDoesNotStopTheOthers) {
  testing::qtTestApp();
  QtMainExecutor executor;
  bool after = false;
  executor.post([] { throw std::runtime_error("broken"); });
  executor.post([&] { after = true; });
  EXPECT_TRUE(testing::spinUntil([&] { return after; }));
}

}  // namespace
}  // namespace tavlo::QtMainExecutorTests
