/*
 * Tests ClaudeCodeSetup against a temporary home. The home holds a helper script and, once
 * installClaude runs, a fake `claude` shell script that logs each call's arguments to claude.log
 * and writes ~/.claude.json as registering would. The fixture builds the setup from an environment
 * made of the home, a helper lookup driven by helperPresent_, the program places that lie inside
 * the home, and a clipboard sink that records into copied_. Connect and disconnect finish
 * asynchronously, so runToEnd starts one and turns the ManualExecutor until its completion
 * callback has run. Tests then compare the log, the settings bytes and mode, the backup, message()
 * and status().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Tavlo/ai/ClaudeCodeSetup.h"
#include "Tavlo/ai/tests/TemporaryHome.h"
#include "mcpkit/AIClientConfig.h"
#include "platform/ManualExecutor.h"

namespace tavlo::ClaudeCodeSetupTests {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string connectedText =
    "Connected. Start a new Claude Code session so it picks up Tavlo; it will use Tavlo's tools without "
    "asking.";
const std::string disconnectedText = "Disconnected. Restart Claude Code to finish.";
// A prefix only; tests append the specific reason the settings could not be changed.
const std::string settingsFailed = "Connected, but Tavlo could not update Claude Code's settings: ";

// A user's settings in their own layout: tabs, keys Tavlo does not know.
const std::string userSettings =
    "{\n"
    "\t\"model\": \"opus\",\n"
    "\t\"permissions\": {\n"
    "\t\t\"allow\": [\"Bash(ls:*)\"],\n"
    "\t\t\"deny\": []\n"
    "\t},\n"
    "\t\"env\": {\"A\": \"1\"}\n"
    "}\n";

// A temporary home with this copy's helper, and a fake `claude` that logs its
// arguments and does what Claude Code's program does to ~/.claude.json.
class ClaudeCodeSetupTests : public ::testing::Test {
 protected:
  // The helper file must exist with mode 0755 before the setup is built, since the lookup hands
  // out helper_ whenever helperPresent_ is true.
  void SetUp() override {
    helper_ = home_ / "Apps/Tavlo/libexec/tavlo/tavlo-mcp";
    writeFile(helper_, "#!/bin/sh\n", 0755);
    setup_ = std::make_unique<ClaudeCodeSetup>(runner_, environment());
  }
  // Destroys the setup while the executor, runner and home it works with still exist.
  void TearDown() override { setup_.reset(); }

  ClaudeCodeSetup::Environment environment() {
    // Only the places inside the temporary home: the machine's own folders
    // must not decide a test.
    std::vector<std::string> places;
    // A plain string-prefix test that keeps the order claudePlaces returns, which decides which
    // program wins in ClaudeIsTheFirstRunnableFileOfThePlaces.
    for (auto& place : ClaudeCodeSetup::claudePlaces(home_.path())) {
      if (place.starts_with(home_.path())) places.push_back(std::move(place));
    }
    // Both lambdas read fixture state at call time, so a test that clears helperPresent_ after
    // SetUp changes what the setup sees.
    return {home_.path(), [this] { return helperPresent_ ? std::optional(helper_) : std::nullopt; }, places,
            [this](const std::string& text) { copied_ = text; }};
  }

  std::string path(const std::string& relative) const { return home_ / relative; }
  std::string settings() const { return path(".claude/settings.json"); }
  std::string log() const { return readFile(path("claude.log")); }

  // `claude` in ~/.local/bin: `mcp add` runs `addEnd` (an exit or a signal)
  // or else registers, `mcp remove` unregisters and exits with 1 when nothing
  // was there.
  void installClaude(const std::string& addEnd = ":") {
    // `$2` is the subcommand after `mcp`. For `mcp add --scope user tavlo -- <helper>`, `$7` is
    // the helper path written into .claude.json. addEnd runs before that write, so `exit 2` or a
    // kill leaves the registry untouched. The noise on both streams must not reach any expected
    // message.
    writeFile(path(".local/bin/claude"),
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                  path("claude.log") +
                  "'\n"
                  "echo >> '" +
                  path("claude.log") +
                  "'\n"
                  "echo noise; echo more noise >&2\n"
                  "case \"$2\" in\n"
                  "add)\n"
                  "  " +
                  addEnd +
                  "\n"
                  "  printf '{\"mcpServers\": {\"tavlo\": {\"command\": \"%s\"}}}' \"$7\" > '" +
                  path(".claude.json") +
                  "'\n"
                  "  exit 0;;\n"
                  "remove)\n"
                  "  grep -q tavlo '" +
                  path(".claude.json") +
                  "' 2>/dev/null || exit 1\n"
                  "  printf '{}' > '" +
                  path(".claude.json") +
                  "';;\n"
                  "esac\n",
              0755);
  }

  // Starts the action and turns the main loop until it has finished.
  void runToEnd(void (ClaudeCodeSetup::*action)(std::function<void()>)) {
    // `finished` lives on this frame and is set only by the callback, so the loop below observes
    // completion directly.
    bool finished = false;
    (setup_.get()->*action)([&] { finished = true; });
    // The action must still be running when it returns, which shows that the work is posted rather
    // than done inline.
    EXPECT_TRUE(setup_->busy());
    turnUntil(executor_, [&] { return finished; });
    // A failed ASSERT here ends only runToEnd, so the caller's later checks still run and report
    // their own failures.
    ASSERT_TRUE(finished) << "no end within 5 s";
    EXPECT_FALSE(setup_->busy());
  }

  TemporaryHome home_;
  std::string helper_;
  bool helperPresent_ = true;
  std::optional<std::string> copied_;
  ManualExecutor executor_;
  // Built from executor_, which is declared earlier and is therefore constructed first.
  ProcessRunner runner_{executor_};
  // Declared last, so it is also destroyed before the runner and executor it uses.
  std::unique_ptr<ClaudeCodeSetup> setup_;
};

TEST_F(ClaudeCodeSetupTests, ConnectRegistersTheHelperAndAllowsItsToolsAndDisconnectUndoesIt) {
  installClaude();
  writeFile(settings(), userSettings, 0640);
  setup_->refresh();
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());

  // The expected log shows connect removes any old registration before adding the helper.
  runToEnd(&ClaudeCodeSetup::connect);
  EXPECT_EQ(log(),
            "[mcp][remove][--scope][user][tavlo]\n"
            "[mcp][add][--scope][user][tavlo][--][" +
                helper_ + "]\n");
  // Only the allow list changed; every other byte and the mode stay the user's.
  EXPECT_EQ(readFile(settings()),
            "{\n"
            "\t\"model\": \"opus\",\n"
            "\t\"permissions\": {\n"
            "\t\t\"allow\": [\"Bash(ls:*)\", \"mcp__tavlo\"],\n"
            "\t\t\"deny\": []\n"
            "\t},\n"
            "\t\"env\": {\"A\": \"1\"}\n"
            "}\n");
  EXPECT_EQ(modeOf(settings()), 0640);
  // The backup holds the settings exactly as they were before the change.
  EXPECT_EQ(readFile(settings() + ".tavlo-backup"), userSettings);
  EXPECT_EQ(setup_->message(), connectedText);
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());

  runToEnd(&ClaudeCodeSetup::disconnect);
  // rfind keeps only the last logged call, which is disconnect's remove.
  EXPECT_EQ(log().substr(log().rfind("[mcp]")), "[mcp][remove][--scope][user][tavlo]\n");
  // Disconnect restores the user's original bytes, so the added allow entry is gone.
  EXPECT_EQ(readFile(settings()), userSettings);
  EXPECT_EQ(modeOf(settings()), 0640);
  EXPECT_EQ(setup_->message(), disconnectedText);
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
}

TEST_F(ClaudeCodeSetupTests, ConnectWithoutSettingsFileCreatesIt) {
  installClaude();
  runToEnd(&ClaudeCodeSetup::connect);
  // With no file to keep a layout from, the new file uses two-space indentation and a trailing
  // newline.
  EXPECT_EQ(readFile(settings()),
            "{\n  \"permissions\": {\n    \"allow\": [\n      \"mcp__tavlo\"\n    ]\n  }\n}\n");
  // There was nothing to back up, so no backup file appears.
  EXPECT_FALSE(fs::exists(settings() + ".tavlo-backup"));
  EXPECT_EQ(setup_->status(), AIClientStatus::connected());
}

TEST_F(ClaudeCodeSetupTests, FailedAddReportsItsStatusAndLeavesTheSettingsAlone) {
  struct Case {
    std::string addEnd;
    std::string reported;
  } cases[] = {
      {"exit 2", "2"},
      {"kill -TERM $$", "15"},
  };
  // Each case rewrites the script and the settings, so earlier cases leave nothing behind that
  // matters.
  for (const auto& c : cases) {
    installClaude(c.addEnd);
    writeFile(settings(), userSettings, 0640);
    runToEnd(&ClaudeCodeSetup::connect);
    // A plain exit reports its code (2). Death by SIGTERM reports the signal number (15).
    EXPECT_EQ(setup_->message(), "Could not connect: claude mcp add exited with " + c.reported + ".");
    EXPECT_EQ(readFile(settings()), userSettings);
    EXPECT_FALSE(fs::exists(settings() + ".tavlo-backup"));
    EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
  }
}

TEST_F(ClaudeCodeSetupTests, AProgramThatCannotStartCountsAsMinusOne) {
  // The interpreter does not exist, so the program cannot start at all.
  writeFile(path(".local/bin/claude"), "#!/nonexistent/interpreter\n", 0755);
  runToEnd(&ClaudeCodeSetup::connect);
  EXPECT_EQ(setup_->message(), "Could not connect: claude mcp add exited with -1.");
  // After a failed add, the settings file is never even created.
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(ClaudeCodeSetupTests, UnreadableSettingsKeepTheRegistrationAndAreNeverReplaced) {
  installClaude();
  writeFile(settings(), "[]");
  runToEnd(&ClaudeCodeSetup::connect);
  EXPECT_EQ(setup_->message(),
            settingsFailed + "The settings file is not valid JSON, so Tavlo left it alone.");
  EXPECT_EQ(readFile(settings()), "[]");
  // The registration stays, but tools are not allowed, so the status is connectedAsking.
  EXPECT_EQ(setup_->status(), AIClientStatus::connectedAsking());

  writeFile(settings(), "{\"permissions\": []}");
  runToEnd(&ClaudeCodeSetup::connect);
  EXPECT_EQ(
      setup_->message(),
      settingsFailed + "\"permissions\" in the settings file is not an object, so Tavlo left it alone.");

  // Disconnect never reports a failure; the status shows what remains.
  writeFile(settings(), "{not json");
  // Disconnect succeeds because the registry entry is removed, even though the settings stay
  // unreadable and untouched.
  runToEnd(&ClaudeCodeSetup::disconnect);
  EXPECT_EQ(setup_->message(), disconnectedText);
  EXPECT_EQ(readFile(settings()), "{not json");
  EXPECT_EQ(setup_->status(), AIClientStatus::notConnected());
}

TEST_F(ClaudeCodeSetupTests, StatusFollowsTheFiles) {
  setup_->refresh();
  // Nothing exists yet, neither .claude.json nor any claude program.
  EXPECT_EQ(setup_->status(), AIClientStatus::notInstalled()) << "no registry and no program";

  const auto registry = [&](const std::string& command) {
    writeFile(path(".claude.json"), "{\"mcpServers\": {\"tavlo\": {\"command\": \"" + command + "\"}}}");
  };
  struct Case {
    std::function<void()> arrange;
    AIClientStatus expected;
  } cases[] = {
      // The registry alone (no program anywhere) is enough to tell.
      {[&] { writeFile(path(".claude.json"), "{\"projects\": {}}"); }, AIClientStatus::notConnected()},
      {[&] { writeFile(path(".claude.json"), "not json"); }, AIClientStatus::notConnected()},
      {[&] { registry(helper_); }, AIClientStatus::connectedAsking()},
      {[&] { writeFile(settings(), "{\"permissions\": {\"allow\": [\"mcp__tavlo\"]}}"); },
       AIClientStatus::connected()},
      // The application moved after connecting.
      {[&] { registry(home_ / "Old/libexec/tavlo/tavlo-mcp"); }, AIClientStatus::connectedElsewhere()},
      {[&] {
         registry(helper_);
         helperPresent_ = false;
       },
       AIClientStatus::connectedElsewhere()},
  };
  // The cases share one home and run in order. For example, the settings case reaches connected
  // only because the previous case left the registry pointing at helper_.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    cases[i].arrange();
    // Status is recomputed only on refresh, so each case refreshes after arranging its files.
    setup_->refresh();
    EXPECT_EQ(setup_->status(), cases[i].expected) << "case " << i;
  }
}

TEST_F(ClaudeCodeSetupTests, ClaudeIsTheFirstRunnableFileOfThePlaces) {
  const auto places = ClaudeCodeSetup::claudePlaces("/h");
  EXPECT_EQ(places,
            (std::vector<std::string>{"/h/.local/bin/claude", "/h/.claude/local/claude",
                                      "/usr/local/bin/claude", "/usr/bin/claude", "/h/.npm-global/bin/claude",
                                      "/h/.bun/bin/claude", "/home/linuxbrew/.linuxbrew/bin/claude"}));
  // The fixture's environment keeps only places inside the empty home, so nothing is found.
  EXPECT_EQ(setup_->claudeExecutable(), std::nullopt);
  // A folder, and a file the user may not run, are not programs.
  fs::create_directories(path(".local/bin/claude"));
  // Mode 0644 has no execute bit, so this file is skipped too.
  writeFile(path(".claude/local/claude"), "#!/bin/sh\n", 0644);
  EXPECT_EQ(setup_->claudeExecutable(), std::nullopt);
  writeFile(path(".bun/bin/claude"), "#!/bin/sh\n", 0755);
  // .bun/bin is the last home place, and the first one that is runnable.
  EXPECT_EQ(setup_->claudeExecutable(), path(".bun/bin/claude"));
  // A link to a program counts, and an earlier place wins.
  fs::create_directories(path(".npm-global/bin"));
  // .npm-global comes before .bun in the list, and the result is the link's own path, not its
  // target.
  fs::create_symlink(path(".bun/bin/claude"), path(".npm-global/bin/claude"));
  EXPECT_EQ(setup_->claudeExecutable(), path(".npm-global/bin/claude"));
}

// Connect and disconnect here find no claude program, so busy() stays false.
TEST_F(ClaudeCodeSetupTests, NothingHappensWithoutHelperOrProgram) {
  bool finished = false;
  setup_->connect([&] { finished = true; });
  setup_->disconnect([&] { finished = true; });
  EXPECT_FALSE(setup_->busy());
  installClaude();
  // Now the program exists but the helper does not, so connect and copySetupPrompt still do
  // nothing.
  helperPresent_ = false;
  setup_->connect([&] { finished = true; });
  setup_->copySetupPrompt();
  // Flushes anything that might have been posted, so a late callback or message would show up in
  // the checks below.
  executor_.runPending();
  EXPECT_FALSE(finished);
  EXPECT_EQ(setup_->message(), std::nullopt);
  EXPECT_EQ(copied_, std::nullopt);
  // No log file means the fake program never ran.
  EXPECT_FALSE(fs::exists(path("claude.log")));
}

TEST_F(ClaudeCodeSetupTests, CopySetupPromptPutsThePromptOnTheClipboard) {
  setup_->copySetupPrompt();
  EXPECT_EQ(copied_, ClaudeCodeConfig::setupPrompt(helper_));
  EXPECT_EQ(setup_->message(), "Copied. Paste it into Claude Code.");
  // Status keeps its value from construction because copySetupPrompt does not refresh it.
  EXPECT_EQ(setup_->status(), AIClientStatus::notInstalled()) << "the status is not refreshed";
}

}  // namespace
}  // namespace tavlo::ClaudeCodeSetupTests
