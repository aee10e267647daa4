/*
 * Tests the AI-client settings section in two layers: the tables that turn a client status into a
 * label and a setup button, and SettingsViewModel built over a Claude Code setup and a Claude
 * Desktop setup inside a throwaway home folder. The fixture treats the helper as present only once
 * a file exists at its path, and the claude program likewise. Each test therefore picks its state
 * by writing files before calling refresh(). Presses go through the model, and the change callback
 * counts notifications. A last test checks the backups folder under a temporary XDG_DATA_HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Tavlo/ai/SettingsViewModel.h"
#include "TavloFiles/SafetyFolders.h"
#include "mcpkit/AIClientConfig.h"
#include "platform/ManualExecutor.h"

namespace tavlo::SettingsViewModelTests {
namespace {

namespace fs = std::filesystem;
using Action = SetupButton::Action;
using Client = SettingsViewModel::Client;

// statusLabel takes only the status, so one table serves both rows; restartNeeded must read the
// same whether its flag is true or false.
TEST(SettingsStatusTables, LabelsAreTheSameForBothClients) {
  const std::pair<AIClientStatus, StatusLabel> cases[] = {
      {AIClientStatus::notInstalled(), {"Not installed", StatusTone::tertiary}},
      {AIClientStatus::notConnected(), {"Not connected", StatusTone::secondary}},
      {AIClientStatus::connected(), {"Connected", StatusTone::green}},
      {AIClientStatus::connectedAsking(), {"Connected \u00B7 asks before each tool", StatusTone::orange}},
      {AIClientStatus::connectedElsewhere(), {"Connected to another copy of Tavlo", StatusTone::orange}},
      {AIClientStatus::restartNeeded(true), {"Restart Claude to finish", StatusTone::orange}},
      {AIClientStatus::restartNeeded(false), {"Restart Claude to finish", StatusTone::orange}},
  };
  // Streaming the label text names the failing case in the output.
  for (const auto& [status, label] : cases) EXPECT_EQ(statusLabel(status), label) << label.text;
}

TEST(SettingsStatusTables, ClaudeCodeOffersDisconnectOnlyWhenConnected) {
  const std::string copyHelp = "Copy a message you can paste into Claude Code so it connects Tavlo itself";
  // Connected always gives Disconnect, found or not; any other status gives Connect when the
  // claude program is found and Copy Setup Prompt when it is not.
  struct Case {
    AIClientStatus status;
    bool claudeFound;
    Action action;
  } cases[] = {
      {AIClientStatus::connected(), true, Action::disconnect},
      {AIClientStatus::connected(), false, Action::disconnect},
      {AIClientStatus::connectedAsking(), true, Action::connect},
      {AIClientStatus::connectedElsewhere(), true, Action::connect},
      {AIClientStatus::notConnected(), true, Action::connect},
      {AIClientStatus::notInstalled(), true, Action::connect},
      {AIClientStatus::connectedAsking(), false, Action::copySetupPrompt},
      {AIClientStatus::notInstalled(), false, Action::copySetupPrompt},
  };
  for (const auto& c : cases) EXPECT_EQ(claudeCodeButton(c.status, c.claudeFound).action, c.action);
  // Whole-button checks: only the copy-prompt button carries help text, while Connect and
  // Disconnect have none.
  EXPECT_EQ(claudeCodeButton(AIClientStatus::connected(), true),
            (SetupButton{Action::disconnect, "Disconnect", ""}));
  EXPECT_EQ(claudeCodeButton(AIClientStatus::notConnected(), true),
            (SetupButton{Action::connect, "Connect", ""}));
  EXPECT_EQ(claudeCodeButton(AIClientStatus::notConnected(), false),
            (SetupButton{Action::copySetupPrompt, "Copy Setup Prompt", copyHelp}));
}

TEST(SettingsStatusTables, ClaudeDesktopButtons) {
  const SetupButton connect{Action::connect, "Connect",
                            "Add Tavlo to the Claude app's settings so its chats can use Tavlo"};
  const SetupButton disconnect{Action::disconnect, "Disconnect", ""};
  // A desktop app that is not installed gets no button at all, not a disabled one.
  EXPECT_EQ(claudeDesktopButton(AIClientStatus::notInstalled()), std::nullopt);
  EXPECT_EQ(claudeDesktopButton(AIClientStatus::connected()), disconnect);
  // restartNeeded(true) counts as connected and offers Disconnect, while restartNeeded(false)
  // below offers Connect like the other partial states.
  EXPECT_EQ(claudeDesktopButton(AIClientStatus::restartNeeded(true)), disconnect);
  for (const auto& status : {AIClientStatus::notConnected(), AIClientStatus::connectedAsking(),
                             AIClientStatus::connectedElsewhere(), AIClientStatus::restartNeeded(false)}) {
    EXPECT_EQ(claudeDesktopButton(status), connect);
  }
}

// The Claude app as the test says it is.
class FakePresence final : public DesktopClientPresence {
 public:
  bool isInstalled() const override { return installed; }
  bool isRunning() const override { return false; }
  // The callback is dropped, so a quit is never reported to the setup.
  std::unique_ptr<Watch> watchForQuit(std::function<void()>) override { return std::make_unique<Watch>(); }
  bool installed = false;
};

class SettingsViewModelTests : public ::testing::Test {
 protected:
  // Removing the temporary home also removes the written programs and the desktop config file.
  void TearDown() override { fs::remove_all(home_); }

  // Writes an executable shell script (mode 0755); an empty body is enough for the helper, and
  // "exit 0" makes a claude program that succeeds.
  void writeProgram(const std::string& path, const std::string& body) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
  }

  static std::string temporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavlo-settings-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string.
    return ::mkdtemp(pattern.data());
  }

  // Made first: the setups below are built with it.
  std::string home_ = temporaryFolder();
  // Both setups report this path only while a file exists there, so tests that never write it see
  // no helper.
  std::string helper_ = home_ + "/libexec/tavlo/tavlo-mcp";
  std::optional<std::string> copied_;
  ManualExecutor executor_;
  // Process completions are posted to executor_, so nothing finishes until the test calls
  // runPending().
  ProcessRunner runner_{executor_};
  FakePresence presence_;
  ClaudeCodeSetup code_{runner_,
                        {home_,
                         [this] { return fs::exists(helper_) ? std::optional(helper_) : std::nullopt; },
                         {home_ + "/.local/bin/claude"},
                         [this](const std::string& text) { copied_ = text; }}};
  ClaudeDesktopSetup desktop_{presence_, {home_ + "/.config/Claude/claude_desktop_config.json", [this] {
                                            return fs::exists(helper_) ? std::optional(helper_)
                                                                       : std::nullopt;
                                          }}};
  int changes_ = 0;
  // Declared last because members are built in declaration order and the model refers to code_ and
  // desktop_.
  SettingsViewModel model_{code_, desktop_, [this] { ++changes_; }};
};

TEST_F(SettingsViewModelTests, WithoutAHelperTheSectionHasNoRows) {
  model_.refresh();
  const auto content = model_.content();
  EXPECT_FALSE(content.hasHelper);
  EXPECT_TRUE(content.rows.empty());
}

TEST_F(SettingsViewModelTests, RowsShowStatusButtonAndMessage) {
  writeProgram(helper_, "");
  model_.refresh();
  auto content = model_.content();
  ASSERT_EQ(content.rows.size(), 2u);
  EXPECT_EQ(content.rows[0].title, "Claude Code");
  EXPECT_EQ(content.rows[0].label.text, "Not installed");
  // No program at ~/.local/bin/claude, so Claude Code falls back to the copy-prompt button.
  EXPECT_EQ(content.rows[0].button->action, Action::copySetupPrompt);
  EXPECT_EQ(content.rows[0].message, std::nullopt);
  EXPECT_EQ(content.rows[1].title, "Claude Desktop");
  EXPECT_EQ(content.rows[1].label.text, "Not installed");
  EXPECT_EQ(content.rows[1].button, std::nullopt);

  // The press puts the setup prompt for the helper path into copied_, sets the row message and
  // notifies the change callback.
  model_.press(Client::claudeCode, Action::copySetupPrompt);
  EXPECT_EQ(copied_, ClaudeCodeConfig::setupPrompt(helper_));
  EXPECT_EQ(model_.content().rows[0].message, "Copied. Paste it into Claude Code.");
  EXPECT_GT(changes_, 0);

  // Presence is only read on refresh, so the row keeps its old button until refresh() runs.
  presence_.installed = true;
  model_.refresh();
  EXPECT_EQ(model_.content().rows[1].button->action, Action::connect);
  // Connecting the desktop client writes the config under the temporary home and takes effect at
  // once, with no executor turn.
  model_.press(Client::claudeDesktop, Action::connect);
  content = model_.content();
  EXPECT_EQ(content.rows[1].label, (StatusLabel{"Connected", StatusTone::green}));
  EXPECT_EQ(content.rows[1].button->action, Action::disconnect);
  EXPECT_TRUE(content.rows[1].message);
}

TEST_F(SettingsViewModelTests, OnlyTheClaudeCodeRowIsDisabledWhileItConnects) {
  writeProgram(helper_, "");
  writeProgram(home_ + "/.local/bin/claude", "exit 0\n");
  model_.refresh();
  EXPECT_EQ(model_.content().rows[0].button->action, Action::connect);
  model_.press(Client::claudeCode, Action::connect);
  auto content = model_.content();
  EXPECT_FALSE(content.rows[0].enabled);
  EXPECT_TRUE(content.rows[1].enabled);
  // Pumps the executor for up to 1000 rounds of 5 ms (about 5 s) until the claude run's completion
  // is delivered and busy() clears.
  for (int i = 0; i < 1000 && code_.busy(); ++i) {
    executor_.runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(model_.content().rows[0].enabled);
}

TEST(SettingsBackups, OpeningTheFolderFirstMakesIt) {
  std::string pattern = (fs::temp_directory_path() / "tavlo-backups-XXXXXX").string();
  const std::string data = ::mkdtemp(pattern.data());
  const char* old = std::getenv("XDG_DATA_HOME");
  // The previous value is kept so the environment is restored for later tests.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string folder = SettingsViewModel::prepareBackupsFolder();
  EXPECT_EQ(folder, SafetyFolders::backups());
  EXPECT_TRUE(folder.starts_with(data));
  EXPECT_TRUE(fs::is_directory(folder));
  // Masking to the permission bits and comparing with owner_all requires exactly 0700.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  fs::remove_all(data);
}

}  // namespace
}  // namespace tavlo::SettingsViewModelTests
