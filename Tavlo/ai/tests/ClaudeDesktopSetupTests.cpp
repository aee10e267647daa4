/*
 * Tests ClaudeDesktopSetup, which edits Claude Desktop's JSON config in a temporary home. Presence
 * comes from a LinuxDesktopClientPresence that watches a desktop entry and a process name. The
 * running app is a copy of /bin/sleep under a per-process name, started through ProcessRunner and
 * found with RunningProcesses. setConnected writes the config at once; while the app runs, the
 * change is also kept as pending and applied again after the app quits. Tests check config bytes
 * and mode, the backup, message(), pending() and status(), and turn the ManualExecutor until
 * asynchronous changes land.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Tavlo/ai/ClaudeDesktopSetup.h"
#include "Tavlo/ai/tests/TemporaryHome.h"
#include "platform/ManualExecutor.h"
#include "platform/ProcessRunner.h"
#include "platform/RunningProcesses.h"

namespace tavlo::ClaudeDesktopSetupTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

const std::string connectedText =
    "Connected. Open Claude to use Tavlo in its chats. It asks before each Tavlo tool until you choose "
    "Always "
    "allow, in the prompt or for all of Tavlo's tools at once in Claude's Connectors settings.";
const std::string connectPendingText =
    "Added to Claude's settings. Quit Claude (Ctrl+Q) and open it again to finish. Keep Tavlo open until "
    "Claude "
    "has quit: Claude can overwrite its settings while it runs, and Tavlo adds itself back as Claude quits.";
const std::string disconnectPendingText =
    "Removed from Claude's settings. Quit Claude (Ctrl+Q) to finish, and keep Tavlo open until it has quit.";
const std::string notJSONText =
    "Could not update Claude's settings: Claude's config file is not valid JSON, so Tavlo left it alone.";

// A temporary home; the Claude app is a copy of sleep under a name of its own,
// started and ended by the test.
class ClaudeDesktopSetupTests : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_ = home_ / "Apps/Tavlo/libexec/tavlo/tavlo-mcp";
    writeFile(helper_, "#!/bin/sh\n", 0755);
    // The pid in each name keeps parallel test processes from matching each other's copies.
    app_ = "tavlo-claude-" + std::to_string(::getpid());
    other_ = "tavlo-other-" + std::to_string(::getpid());
    fs::create_directories(home_ / "bin");
    // A copy under its own name lets a search by process name find only this test's processes.
    fs::copy_file("/bin/sleep", home_ / ("bin/" + app_));
    fs::copy_file("/bin/sleep", home_ / ("bin/" + other_));
    // The setup learns whether the app is installed and running only through this presence object,
    // configured with the desktop entry path, the app's process name and a 20 ms duration.
    presence_ = std::make_unique<LinuxDesktopClientPresence>(
        executor_, LinuxDesktopClientPresence::Options{{entry()}, {app_}, 20ms});
    setup_ = std::make_unique<ClaudeDesktopSetup>(
        *presence_, ClaudeDesktopSetup::Environment{
                        config(), [this] { return helperPresent_ ? std::optional(helper_) : std::nullopt; }});
  }
  void TearDown() override {
    setup_.reset();
    // Kills any copies still running, then waits for each started process's end callback, so none
    // fires after the fixture is gone.
    for (pid_t pid : RunningProcesses::find({app_, other_})) ::kill(pid, SIGKILL);
    turnUntil([&] { return ended_ == started_; });
  }

  std::string config() const { return home_ / ".config/Claude/claude_desktop_config.json"; }
  std::string entry() const { return home_ / ".local/share/applications/claude-desktop.desktop"; }
  void install() { writeFile(entry(), "[Desktop Entry]\nName=Claude\n"); }

  void start(const std::string& name) {
    ++started_;
    // Sleeping 30 seconds outlasts any test. Each end, however it comes, is counted in ended_.
    runner_.run(home_ / ("bin/" + name), {"30"}, [this](int) { ++ended_; });
    // The test continues only once the process is visible by name, as the presence object would
    // see it.
    ASSERT_TRUE(turnUntil([&] { return !RunningProcesses::find({name}).empty(); }));
  }
  void quit(const std::string& name) {
    const int before = ended_;
    for (pid_t pid : RunningProcesses::find({name})) ::kill(pid, SIGTERM);
    // Waits for the runner to report the end, not just for the signal to be sent.
    ASSERT_TRUE(turnUntil([&] { return ended_ > before; }));
  }

  template <class Predicate>
  bool turnUntil(Predicate done) {
    return testing::turnUntil(executor_, done);
  }

  // The exact bytes a fresh write produces: two-space indentation, an empty args array and no
  // trailing newline.
  std::string registered(const std::string& command) const {
    return "{\n  \"mcpServers\": {\n    \"tavlo\": {\n      \"command\": \"" + command +
           "\",\n      \"args\": []\n    }\n  }\n}";
  }

  TemporaryHome home_;
  std::string helper_;
  bool helperPresent_ = true;
  std::string app_, other_;
  int started_ = 0, ended_ = 0;
  ManualExecutor executor_;
  ProcessRunner runner_{executor_};
  std::unique_ptr<LinuxDesktopClientPresence> presence_;
  std::unique_ptr<ClaudeDesktopSetup> setup_;
};

TEST_F(ClaudeDesktopSetupTests, InstalledByDesktopEntryOrConfigurationFolder) {
  setup_->refresh();
  EXPECT_EQ(setup_->status(), AIClientStatus::notInstalled());
  EXPECT_FALSE(setup_->isInstalled());
  // The app was removed but its data stayed: the file decides.
  writeFile(config(), registered(helper_));
  setup_->refresh();
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
  fs::remove_all(home_ / ".config/Claude");
  install();
  setup_->refresh();
  // The entry alone marks it installed, and without a config it is not connected.
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
}

TEST_F(ClaudeDesktopSetupTests, ConnectWritesTheEntryAndDisconnectRemovesIt) {
  install();
  // The app is not running, so the change is final and nothing is pending.
  setup_->setConnected(true);
  EXPECT_EQ(readFile(config()), registered(helper_));
  EXPECT_EQ(setup_->message(), connectedText);
  EXPECT_EQ(setup_->pending(), std::nullopt);
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
  setup_->setConnected(false);
  EXPECT_EQ(setup_->message(), "Disconnected.");
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());

  // Without a helper connecting does nothing visible; disconnecting still works.
  helperPresent_ = false;
  // The entry points elsewhere while this copy has no helper.
  writeFile(config(), registered("/elsewhere/tavlo-mcp"));
  setup_->refresh();
  EXPECT_EQ(setup_->status(), AIClientStatus::connectedElsewhere());
  setup_->setConnected(true);
  // Connecting without a helper leaves the config byte for byte as it was.
  EXPECT_EQ(readFile(config()), registered("/elsewhere/tavlo-mcp"));
  setup_->setConnected(false);
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
}

TEST_F(ClaudeDesktopSetupTests, ConnectChangesOnlyTheCommandOfAnotherCopysEntry) {
  install();
  // CRLF line ends, tabs, another server and extra args and env all must survive. Only the command
  // string may change.
  const std::string before =
      "{\r\n\t\"globalShortcut\": \"\",\r\n\t\"mcpServers\": {\r\n\t\t\"files\": {\"command\": \"npx\"},\r\n"
      "\t\t\"tavlo\": {\"command\": \"/old/tavlo-mcp\", \"args\": [\"-v\"], \"env\": {\"X\": "
      "\"1\"}}\r\n\t}\r\n}\r\n";
  writeFile(config(), before, 0640);
  setup_->refresh();
  EXPECT_EQ(setup_->status(), AIClientStatus::connectedElsewhere());
  setup_->setConnected(true);
  std::string after = before;
  after.replace(after.find("/old/tavlo-mcp"), std::string("/old/tavlo-mcp").size(), helper_);
  EXPECT_EQ(readFile(config()), after);
  struct stat info {};
  ::stat(config().c_str(), &info);
  // Masks off the file-type bits and compares only the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0640);
  EXPECT_EQ(readFile(config() + ".tavlo-backup"), before);
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
}

TEST_F(ClaudeDesktopSetupTests, AConfigurationThatCannotBeParsedIsNeverReplaced) {
  install();
  // A truncated object, a root array and a trailing comma all fail to parse.
  for (const std::string bytes : {"{\"mcpServers\": {", "[]", "{\"a\": 1,}"}) {
    writeFile(config(), bytes);
    setup_->setConnected(true);
    EXPECT_EQ(readFile(config()), bytes);
    EXPECT_FALSE(fs::exists(config() + ".tavlo-backup"));
    EXPECT_EQ(setup_->message(), notJSONText);
    EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
  }
  // An mcpServers array parses as JSON but gets its own message, even on disconnect.
  writeFile(config(), "{\"mcpServers\": []}");
  setup_->setConnected(false);
  EXPECT_EQ(setup_->message(),
            "Could not update Claude's settings: \"mcpServers\" in Claude's config file is not an object, so "
            "Tavlo left it alone.");
}

TEST_F(ClaudeDesktopSetupTests, APendingChangeIsAppliedWhenTheAppQuits) {
  install();
  start(app_);
  setup_->setConnected(true);
  // The config changes at once even though the app is running.
  EXPECT_EQ(readFile(config()), registered(helper_)) << "written at once";
  EXPECT_EQ(setup_->message(), connectPendingText);
  EXPECT_EQ(setup_->pending(), true);
  EXPECT_EQ(setup_->status(), AIClientStatus::restartNeeded(true));

  // The app rewrites its settings on the way out, without the entry.
  writeFile(config(), "{\"mcpServers\": {}, \"theme\": \"dark\"}");
  quit(app_);
  ASSERT_TRUE(turnUntil([&] { return !setup_->pending(); }));
  // After the quit, the entry is inserted into the app's rewritten file and the theme key is kept,
  // in the file's compact layout.
  EXPECT_EQ(readFile(config()), "{\"mcpServers\": {\"tavlo\": {\"command\": \"" + helper_ +
                                    "\", \"args\": []}}, \"theme\": \"dark\"}");
  EXPECT_EQ(setup_->message(), connectedText);
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
}

TEST_F(ClaudeDesktopSetupTests, TheLastChangeWhileTheAppRunsIsTheOneApplied) {
  install();
  writeFile(config(), registered(helper_));
  start(app_);
  setup_->setConnected(false);
  EXPECT_EQ(setup_->message(), disconnectPendingText);
  // restartNeeded carries the pending target state, here false.
  EXPECT_EQ(setup_->status(), AIClientStatus::restartNeeded(false));
  setup_->setConnected(true);
  EXPECT_EQ(setup_->pending(), true);

  // Another application quitting changes nothing.
  start(other_);
  quit(other_);
  // Waits three times the presence duration and flushes, giving a wrong reaction time to show.
  std::this_thread::sleep_for(60ms);
  executor_.runPending();
  EXPECT_EQ(setup_->pending(), true);

  // With the config gone entirely, the pending connect must recreate it.
  fs::remove(config());
  quit(app_);
  ASSERT_TRUE(turnUntil([&] { return !setup_->pending(); }));
  // The last request, connect, is the one applied, not the earlier disconnect.
  EXPECT_EQ(readFile(config()), registered(helper_));
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
}

TEST_F(ClaudeDesktopSetupTests, AFailureWhilePendingKeepsPendingAndOneWhileApplyingEndsIt) {
  install();
  start(app_);
  setup_->setConnected(true);
  writeFile(config(), "{broken");
  setup_->setConnected(false);
  EXPECT_EQ(setup_->message(), notJSONText);
  // The refused disconnect leaves the earlier pending connect in place.
  EXPECT_EQ(setup_->pending(), true) << "a refused change leaves the pending one";
  EXPECT_EQ(setup_->status(), AIClientStatus::restartNeeded(true));

  quit(app_);
  ASSERT_TRUE(turnUntil([&] { return !setup_->pending(); }));
  // Applying the pending connect fails on the broken file, which ends pending without touching the
  // file.
  EXPECT_EQ(readFile(config()), "{broken");
  EXPECT_EQ(setup_->message(), notJSONText);
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
}

}  // namespace
}  // namespace tavlo::ClaudeDesktopSetupTests
