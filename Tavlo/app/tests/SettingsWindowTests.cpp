/*
 * These tests check the settings window's buttons, texts, key shortcuts, golden picture and
 * backups folder. Each test runs against a temporary home where Claude Code and the Claude desktop
 * app are set up only by the files it writes there. The fixture builds the app, the two setups and
 * the window in declaration order. Work posted to the manual executor runs only when settle()
 * drains it and then lets Qt process events, so a test calls settle() after each step whose result
 * it checks.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Tavlo/ai/tests/TemporaryHome.h"
#include "Tavlo/app/SettingsWindow.h"
#include "Tavlo/app/tests/GoldenImage.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "TavloFiles/SafetyFolders.h"
#include "mcpkit/AIClientConfig.h"

namespace tavlo::SettingsWindowTests {
namespace {

using testing::writeFile;

// The Claude app as the test says it is.
class FakePresence final : public DesktopClientPresence {
 public:
  // Whether the app is installed is read from the public field, so a test can change it between
  // steps.
  bool isInstalled() const override { return installed; }
  bool isRunning() const override { return false; }
  // The quit callback is ignored and an empty Watch returned, since isRunning never reports a
  // running app.
  std::unique_ptr<Watch> watchForQuit(std::function<void()>) override { return std::make_unique<Watch>(); }
  bool installed = true;
};

class SettingsWindowTests : public ::testing::Test {
 protected:
  // The helper counts only once a file exists at helper_, so tests that write no file see a copy
  // without a helper.
  std::optional<std::string> helper() const {
    return std::filesystem::exists(helper_) ? std::optional(helper_) : std::nullopt;
  }
  // Only visible buttons are listed, in the order findChildren returns them, so the expected lists
  // check order as well as titles.
  QStringList buttons() const {
    QStringList titles;
    for (const QPushButton* button : window_.findChildren<QPushButton*>()) {
      if (button->isVisible()) titles << button->text();
    }
    return titles;
  }
  // Returns nullptr when no visible button has the title, which is why tests assert on it before
  // clicking.
  QPushButton* button(const QString& title) const {
    for (QPushButton* button : window_.findChildren<QPushButton*>()) {
      if (button->isVisible() && button->text() == title) return button;
    }
    return nullptr;
  }
  void settle() {
    executor_.runPending();
    QCoreApplication::processEvents();
  }

  // Made before any widget of the fixture.
  QApplication& app_ = testing::qtTestApp();
  testing::TemporaryHome home_;
  // This uses home_, which is set up first because members are initialised in declaration order.
  std::string helper_ = home_ / "Tavlo/libexec/tavlo/tavlo-mcp";
  std::optional<std::string> copied_;
  std::optional<std::string> opened_;
  ManualExecutor executor_;
  // The runner is built on executor_, so process work is held until settle() runs it.
  ProcessRunner runner_{executor_};
  FakePresence presence_;
  // The copy callback stores the copied text in copied_, where the prompt test reads it.
  ClaudeCodeSetup code_{runner_,
                        {home_.path(),
                         [this] { return helper(); },
                         {home_ / ".local/bin/claude"},
                         [this](const std::string& text) { copied_ = text; }}};
  ClaudeDesktopSetup desktop_{
      presence_, {home_ / ".config/Claude/claude_desktop_config.json", [this] { return helper(); }}};
  // Opening a folder only records its path in opened_, so no file manager is started.
  SettingsWindow window_{code_, desktop_, [this](const std::string& folder) { opened_ = folder; }};
};

// No helper file is written here, so helper() returns nullopt for both setups.
TEST_F(SettingsWindowTests, WithoutAHelperOnlyTheTextsAndTheBackupsButtonShow) {
  window_.showSettings();
  settle();
  EXPECT_EQ(window_.windowTitle(), "Tavlo Settings");
  EXPECT_EQ(buttons(), QStringList{"Open Backups Folder"});
  bool noHelperShown = false;
  for (const QLabel* label : window_.findChildren<QLabel*>())
    noHelperShown |= label->isVisible() && label->text().startsWith("This copy of Tavlo has no AI helper");
  EXPECT_TRUE(noHelperShown);
}

// Like the other windows of the desktop, the window closes on Escape and on Ctrl+W.
TEST_F(SettingsWindowTests, EscapeAndControlWCloseTheWindow) {
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                            {Qt::Key_W, Qt::ControlModifier}};
  // The window is shown and activated again on each pass because the key of the previous pass
  // closed it.
  for (const auto& [key, modifiers] : keys) {
    window_.showSettings();
    window_.activateWindow();
    // Keys are sent only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    QTest::keyClick(&window_, key, modifiers);
    // The message names the key combination that left the window open.
    EXPECT_FALSE(window_.isVisible()) << QKeySequence(key | modifiers).toString().toStdString();
  }
}

TEST_F(SettingsWindowTests, RowsMatchTheGoldenPictureAndFollowTheirActions) {
  // Mode 0755 makes the written helper an executable script.
  writeFile(helper_, "#!/bin/sh\n", 0755);
  // Claude Code runs this copy's helper but asks before each tool; no `claude` program.
  writeFile(home_ / ".claude.json", "{\"mcpServers\": {\"tavlo\": {\"command\": \"" + helper_ + "\"}}}");
  window_.showSettings();
  settle();
  EXPECT_EQ(buttons(), (QStringList{"Copy Setup Prompt", "Connect", "Open Backups Folder"}));

  ASSERT_NE(button("Copy Setup Prompt"), nullptr) << buttons().join(", ").toStdString();
  button("Copy Setup Prompt")->click();
  settle();
  // The copied text must equal the setup prompt built for this copy's helper path.
  EXPECT_EQ(copied_, ClaudeCodeConfig::setupPrompt(helper_));
  ASSERT_NE(button("Connect"), nullptr);
  button("Connect")->click();
  settle();
  // After Connect the same row offers Disconnect, and the other buttons keep their place.
  EXPECT_EQ(buttons(), (QStringList{"Copy Setup Prompt", "Disconnect", "Open Backups Folder"}));
  testing::expectMatchesGolden(window_.grab().toImage(), "settings");
}

// The longest status texts beside the widest buttons, in a window no wider
// than the form: every text wraps rather than being cut.
TEST_F(SettingsWindowTests, EveryTextShowsWhole) {
  writeFile(helper_, "#!/bin/sh\n", 0755);
  writeFile(home_ / ".claude.json", "{\"mcpServers\": {\"tavlo\": {\"command\": \"" + helper_ + "\"}}}");
  // The desktop config names a helper at another path, which gives the "another copy" status
  // checked below.
  writeFile(home_ / ".config/Claude/claude_desktop_config.json",
            "{\"mcpServers\": {\"tavlo\": {\"command\": \"/elsewhere/tavlo-mcp\"}}}");
  window_.showSettings();
  settle();
  ASSERT_EQ(buttons(), (QStringList{"Copy Setup Prompt", "Connect", "Open Backups Folder"}));
  QStringList shown;
  for (const QLabel* label : window_.findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty()) continue;
    shown << label->text();
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    // A wrapping label is measured at its own width with a very tall box, so only the height it
    // needs can exceed the room. A label without wrapping is measured on one line.
    const QRect needed = label->wordWrap() ? metrics.boundingRect(QRect(0, 0, room.width(), 10000),
                                                                  Qt::TextWordWrap, label->text())
                                           : metrics.boundingRect(label->text());
    EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
    EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
  }
  EXPECT_TRUE(shown.contains("Connected \u00B7 asks before each tool")) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains("Connected to another copy of Tavlo")) << shown.join(" | ").toStdString();
  for (const QPushButton* button : window_.findChildren<QPushButton*>()) {
    if (button->isVisible())
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
  EXPECT_LE(window_.width(), 460);
}

TEST_F(SettingsWindowTests, OpenBackupsFolderMakesTheFolderFirst) {
  // The current value is saved so it can be restored at the end of the test.
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  window_.showSettings();
  settle();
  ASSERT_NE(button("Open Backups Folder"), nullptr);
  button("Open Backups Folder")->click();
  EXPECT_EQ(opened_, SafetyFolders::backups());
  // The folder exists right after the click, so the window creates it before asking for it to be
  // opened.
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "data/app.tavlo.Tavlo/Backups"));
  if (saved) {
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace tavlo::SettingsWindowTests
