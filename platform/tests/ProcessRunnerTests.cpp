/*
 * Runs real scripts through ProcessRunner in a fresh temporary folder, with a ManualExecutor as
 * the thread completions are delivered to. runAndWait checks that no completion arrives during run
 * itself, then pumps the executor until one does and checks it ran on the main thread. Tests cover
 * arguments passed without a shell, exit status and signal reporting, launch failures, and what
 * the child inherits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/ManualExecutor.h"
#include "platform/ProcessRunner.h"

namespace tavlo::ProcessRunnerTests {
namespace {

class ProcessRunnerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-runner-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Writes the body after a sh shebang and makes the file executable by its owner.
  std::string script(const std::string& name, const std::string& body) {
    const std::string file = path(name);
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0700);
    return file;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the program and turns the executor until its completion arrives.
  int runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::optional<int> result;
    bool onMainThread = false;
    runner_.run(program, arguments, [&](int status) {
      result = status;
      onMainThread = executor_.isMainThread();
    });
    EXPECT_FALSE(result) << "the completion must come on a later turn";
    // Up to 1000 rounds with a 5 ms sleep each, about 5 seconds; -999 is returned if no completion
    // came.
    for (int i = 0; i < 1000 && !result; ++i) {
      executor_.runPending();
      if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(result) << "no completion within 5 s";
    EXPECT_TRUE(onMainThread);
    return result.value_or(-999);
  }

  std::string folder_;
  ManualExecutor executor_;
  // Declared after executor_, so the executor is built before the runner that takes it.
  ProcessRunner runner_{executor_};
};

TEST_F(ProcessRunnerTests, ArgumentsArriveExactlyWithoutAShell) {
  const std::string program =
      script("log", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + path("args") + "\n");
  // Quotes, backticks, $( ) and ; | & must arrive untouched; had a shell seen them, the $( ) would
  // have created the file checked below.
  const std::vector<std::string> arguments = {"mcp",  "two words", "",       "$(touch " + path("pwned") + ")",
                                              "`id`", "'quoted\"", "a;b|c&d"};
  EXPECT_EQ(runAndWait(program, arguments), 0);
  std::string expected;
  for (const auto& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(read("args"), expected);
  EXPECT_FALSE(std::filesystem::exists(path("pwned")));
}

TEST_F(ProcessRunnerTests, ReportsExitStatusSignalNumberOrLaunchFailure) {
  EXPECT_EQ(runAndWait(script("two", "exit 2\n"), {}), 2);
  EXPECT_EQ(runAndWait(script("big", "exit 255\n"), {}), 255);
  // A killed program reports its signal number, 15 for TERM; the sleep keeps it from exiting on
  // its own first.
  EXPECT_EQ(runAndWait(script("killed", "kill -TERM $$\nsleep 5\n"), {}), 15);
  // A missing file and one without execute permission both give launchFailed rather than an exit
  // status.
  EXPECT_EQ(runAndWait(path("missing"), {}), ProcessRunner::launchFailed);
  const std::string notExecutable = path("plain");
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  EXPECT_EQ(runAndWait(notExecutable, {}), ProcessRunner::launchFailed);
}

TEST_F(ProcessRunnerTests, StreamsAreTheNullDeviceAndNoDescriptorLeaks) {
  // A descriptor this process opened without close-on-exec must not reach the program.
  const int leaky = ::dup2(STDERR_FILENO, 61);
  ASSERT_EQ(leaky, 61);
  // Everything is looked at before the report files are opened.
  const std::string program = script("streams",
                                     "read line; echo noise; echo more >&2\n"
                                     "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                     "fds=$(ls /proc/$$/fd | tr '\\n' ' ')\n"
                                     "printf '%s\\n' \"$streams\" > " +
                                         path("streams") + "\nprintf '%s' \"$fds\" > " + path("fds") + "\n");
  // read gets end of file at once from /dev/null, so the script does not wait on its input.
  EXPECT_EQ(runAndWait(program, {}), 0);
  ::close(leaky);
  EXPECT_EQ(read("streams"), "/dev/null\n/dev/null\n/dev/null\n");
  // 61 must not appear among the child's open descriptors.
  EXPECT_EQ(read("fds").find("61"), std::string::npos) << read("fds");
}

}  // namespace
}  // namespace tavlo::ProcessRunnerTests
