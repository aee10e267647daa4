#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/ManualExecutor.h"
#include "platform/ProcessRunner.h"
#include "platform/RunningProcesses.h"

namespace tavlo::RunningProcessesTests {
namespace {

using namespace std::chrono_literals;

// A copy of sleep under a name no other program has stands for a client app.
class RunningProcessesTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-procs-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    name_ = "tavlo-dummy-" + std::to_string(::getpid());
    std::filesystem::copy_file("/bin/sleep", folder_ + "/" + name_);
  }
  void TearDown() override {
    for (pid_t pid : RunningProcesses::find({name_})) ::kill(pid, SIGKILL);
    turnUntil([&] { return finished_ == started_; });
    std::filesystem::remove_all(folder_);
  }

  void startDummy() {
    ++started_;
    runner_.run(folder_ + "/" + name_, {"30"}, [this](int) { ++finished_; });
  }

  template <class Predicate>
  // Generous, so a busy machine never fails a test; a passing test returns at once.
  bool turnUntil(Predicate done) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < giveUp) {
      executor_.runPending();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string folder_;
  std::string name_;
  ManualExecutor executor_;
  ProcessRunner runner_{executor_};
  int started_ = 0;
  int finished_ = 0;
};

TEST_F(RunningProcessesTests, FindsProcessesByExecutableName) {
  EXPECT_TRUE(RunningProcesses::find({name_}).empty());
  startDummy();
  startDummy();
  ASSERT_TRUE(turnUntil([&] { return RunningProcesses::find({name_}).size() == 2; }));
  EXPECT_TRUE(RunningProcesses::find({"tavlo-nothing-by-this-name"}).empty());
  // This test program itself is never listed (other copies of it may run beside it).
  const auto self = RunningProcesses::find({std::filesystem::read_symlink("/proc/self/exe").filename()});
  EXPECT_EQ(std::count(self.begin(), self.end(), ::getpid()), 0);
}

TEST_F(RunningProcessesTests, WatchReportsWhenTheLastProcessEnds) {
  startDummy();
  startDummy();
  ASSERT_TRUE(turnUntil([&] { return RunningProcesses::find({name_}).size() == 2; }));
  int ended = 0;
  // The rescan is an hour away, so only the process descriptor can wake the watch in time.
  ProcessEndWatch watch(
      executor_, {name_}, [&] { ++ended; }, 1h);
  std::vector<pid_t> pids = RunningProcesses::find({name_});
  ::kill(pids[0], SIGTERM);
  ASSERT_TRUE(turnUntil([&] { return finished_ == 1; }));
  executor_.runPending();
  EXPECT_EQ(ended, 0) << "one copy still runs";
  ::kill(pids[1], SIGTERM);
  ASSERT_TRUE(turnUntil([&] { return ended == 1; }));
  executor_.runPending();
  EXPECT_EQ(ended, 1);
}

TEST_F(RunningProcessesTests, WatchOfNothingRunningReportsAtOnceAndAStoppedWatchNever) {
  int ended = 0;
  {
    ProcessEndWatch watch(
        executor_, {name_}, [&] { ++ended; }, 10ms);
    ASSERT_TRUE(turnUntil([&] { return ended == 1; }));
  }
  startDummy();
  ASSERT_TRUE(turnUntil([&] { return !RunningProcesses::find({name_}).empty(); }));
  {
    ProcessEndWatch watch(
        executor_, {name_}, [&] { ++ended; }, 10ms);
  }
  for (pid_t pid : RunningProcesses::find({name_})) ::kill(pid, SIGTERM);
  ASSERT_TRUE(turnUntil([&] { return finished_ == 1; }));
  std::this_thread::sleep_for(30ms);
  executor_.runPending();
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace tavlo::RunningProcessesTests
