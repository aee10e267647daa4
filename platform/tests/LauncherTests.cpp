/*
 * Runs Launcher::launchDetached and Launcher::FileLock against real processes, in a fresh
 * temporary folder per test. Each launched script writes its report and then touches a matching
 * .done file, and waitForFile polls for that marker, since the launcher returns without waiting
 * for the program. The tests cover what the program inherits, how exec failures are reported, PATH
 * lookup, where error output goes, and lock exclusivity.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/Launcher.h"

namespace tavlo::LauncherTests {
namespace {

class LauncherTests : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-launcher-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder, so pattern must be a writable
    // buffer.
    folder_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  // Polls every 20 ms for up to 250 rounds, about 5 seconds, then reads the file whether or not
  // the marker came; a timeout shows up as a text mismatch.
  std::string waitForFile(const std::string& name) {
    for (int i = 0; i < 250 && !std::filesystem::exists(path(name + ".done")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string folder_;
};

TEST_F(LauncherTests, ProgramRunsDetachedWithNothingInherited) {
  // A descriptor the caller opened without close-on-exec must not reach the program.
  // (A number the shell would not pick for its own descriptors.)
  int opened = ::open("/dev/null", O_RDONLY);
  // dup2 leaves descriptor 57 without close-on-exec, so only the launcher itself can keep it from
  // the program.
  int leaky = ::dup2(opened, 57);
  ::close(opened);
  ASSERT_EQ(leaky, 57);
  std::string script = path("report");
  // Everything is looked at before the report file is opened.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        << "fds=$(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\n"
                        << "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
                        << "printf '%s\\n' \"$1 $2\" \"$streams\" \"$fds\" \"$session\" \"$PWD\" > "
                        << path("out") << "\n"
                        << "touch " << path("out.done") << "\n";
  ::chmod(script.c_str(), 0700);

  Launcher::Outcome outcome = Launcher::launchDetached(script, {"--launched-by-ai", "two words"});
  ::close(leaky);
  EXPECT_EQ(outcome.kind, Launcher::Outcome::Kind::started);

  // Report lines come in order: arguments, the three streams, the descriptor list, the session
  // field of /proc stat, and the working folder.
  std::istringstream report(waitForFile("out"));
  std::string line;
  std::getline(report, line);
  EXPECT_EQ(line, "--launched-by-ai two words");
  for (int fd = 0; fd < 3; ++fd) {
    std::getline(report, line);
    EXPECT_EQ(line, "/dev/null");
  }
  std::getline(report, line);
  // The sorted list must start with 0 1 2, and the leaked number, padded with spaces so it cannot
  // match inside another number, must not appear.
  EXPECT_EQ(line.rfind("0 1 2 ", 0), 0u) << line;  // the shell holds a few of its own
  EXPECT_EQ(line.find(" " + std::to_string(leaky) + " "), std::string::npos) << line;
  std::getline(report, line);
  EXPECT_NE(line, std::to_string(::getsid(0)));  // a session of its own
  std::getline(report, line);
  EXPECT_EQ(line, "/");
}

// A missing file gives ENOENT, a file without execute permission EACCES, and a bare name found
// nowhere on PATH ENOENT.
TEST_F(LauncherTests, ExecFailuresAreReportedWithTheirError) {
  std::ofstream(path("plain")) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    int error;
  } cases[] = {{path("missing"), ENOENT}, {path("plain"), EACCES}, {"no-such-program-on-path-xyz", ENOENT}};
  for (const Case& c : cases) {
    Launcher::Outcome outcome = Launcher::launchDetached(c.program, {});
    EXPECT_EQ(outcome.kind, Launcher::Outcome::Kind::execFailed) << c.program;
    EXPECT_EQ(outcome.error, c.error) << c.program;
  }
}

// The caller learns the program's id and can read what it said on its error
// output, to tell why a program that ended at once did.
TEST_F(LauncherTests, ErrorOutputGoesToTheFileGivenAndTheProgramsIdIsKnown) {
  // O_EXCL makes a fresh file and O_CLOEXEC keeps it from leaking, so the program can get it only
  // as the error descriptor handed to launchDetached.
  UniqueFD errors(::open(path("errors").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_GE(errors.get(), 0);
  Launcher::Outcome outcome = Launcher::launchDetached(
      "sh", {"-c", "echo \"$$ cannot start\" >&2; touch " + path("errors.done")}, errors.get());
  EXPECT_EQ(outcome.kind, Launcher::Outcome::Kind::started);
  EXPECT_GT(outcome.pid, 0);
  // In sh -c, $$ is the shell's own pid, so a match proves outcome.pid names the launched process.
  EXPECT_EQ(waitForFile("errors"), std::to_string(outcome.pid) + " cannot start\n");
}

TEST_F(LauncherTests, ProgramWithoutSlashIsFoundOnPath) {
  Launcher::Outcome outcome = Launcher::launchDetached("sh", {"-c", "touch " + path("ran.done")});
  EXPECT_EQ(outcome.kind, Launcher::Outcome::Kind::started);
  waitForFile("ran");
  EXPECT_TRUE(std::filesystem::exists(path("ran.done")));
}

// An empty PATH entry (PATH=/usr/bin:) or a relative one must not find a program
// in the caller's working folder.
TEST_F(LauncherTests, EmptyAndRelativePathEntriesAreSkipped) {
  std::filesystem::create_directories(path("bin"));
  // One copy sits in the test folder and one in bin under it, so each PATH below can reach a copy
  // only through an empty entry or a relative one.
  for (const std::string& program : {path("planted"), path("bin/planted")}) {
    std::ofstream(program) << "#!/bin/sh\n/usr/bin/touch " << path("planted-ran.done") << "\n";
    ::chmod(program.c_str(), 0700);
  }
  // PATH and the working folder are process-wide, so both are saved and restored by hand.
  const char* oldPath = std::getenv("PATH");
  std::string savedPath = oldPath ? oldPath : "";
  std::filesystem::path savedFolder = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  for (const char* entries :
       {"/nonexistent-folder-xyz:", ":/nonexistent-folder-xyz", "/nonexistent-folder-xyz::bin", ".:bin"}) {
    ::setenv("PATH", entries, 1);
    Launcher::Outcome outcome = Launcher::launchDetached("planted", {});
    EXPECT_EQ(outcome.kind, Launcher::Outcome::Kind::execFailed) << entries;
    EXPECT_EQ(outcome.error, ENOENT) << entries;
  }
  ::setenv("PATH", ("/nonexistent-folder-xyz::" + path("bin")).c_str(), 1);
  EXPECT_EQ(Launcher::launchDetached("planted", {}).kind, Launcher::Outcome::Kind::started);
  std::filesystem::current_path(savedFolder);
  ::setenv("PATH", savedPath.c_str(), 1);
  waitForFile("planted-ran");
  EXPECT_TRUE(std::filesystem::exists(path("planted-ran.done")));
}

// The lock file must be created with mode 0600. A second acquire with a 0.2 second wait fails only
// after waiting at least that long.
TEST_F(LauncherTests, FileLockIsExclusiveUntilReleased) {
  std::optional<Launcher::FileLock> first = Launcher::FileLock::acquire(path("lock"), 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::filesystem::status(path("lock")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(Launcher::FileLock::acquire(path("lock"), 0.2));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  // Destroying the held FileLock releases it, so the next acquire succeeds.
  first.reset();
  EXPECT_TRUE(Launcher::FileLock::acquire(path("lock"), 0.2));

  std::filesystem::create_symlink(path("lock"), path("link"));
  // A symlink to the lock file is refused.
  EXPECT_FALSE(Launcher::FileLock::acquire(path("link"), 0.2));
}

}  // namespace
}  // namespace tavlo::LauncherTests
