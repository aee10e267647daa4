#pragma once
// What the settings window shows and what its buttons do, without any widget:
// the AI section with one row per client (status label, button, message) and
// the backups section. The window draws `content()` and redraws it whenever
// `changed` runs.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/ai/ClaudeCodeSetup.h"
#include "Tavlo/ai/ClaudeDesktopSetup.h"

namespace tavlo {

namespace SettingsText {
inline constexpr std::string_view windowTitle = "Tavlo Settings";
inline constexpr std::string_view aiSection = "AI";
inline constexpr std::string_view aiIntro =
    "Let Claude read your workbooks and write its results into new sheets. Your original sheets stay "
    "read-only to it, and nothing reaches your files until you press Ctrl+S. Claude Desktop is for chats in "
    "the Claude app; its Code tab uses the Claude Code connection.";
inline constexpr std::string_view noHelper =
    "This copy of Tavlo has no AI helper inside, so AI apps cannot connect to it.";
inline constexpr std::string_view claudeCode = "Claude Code";
inline constexpr std::string_view claudeDesktop = "Claude Desktop";
inline constexpr std::string_view backupsSection = "Backups";
inline constexpr std::string_view backupsIntro =
    "Before Tavlo first overwrites a file, it keeps a copy of the original (the last 10 per file).";
inline constexpr std::string_view openBackups = "Open Backups Folder";
}  // namespace SettingsText

// The colour a status is shown in; the window maps it to its palette.
enum class StatusTone { tertiary, secondary, green, orange };

struct StatusLabel {
  std::string text;
  StatusTone tone;
  friend bool operator==(const StatusLabel&, const StatusLabel&) = default;
};

struct SetupButton {
  enum class Action { connect, disconnect, copySetupPrompt };
  Action action;
  std::string title;
  std::string helpTag;  // empty: none
  friend bool operator==(const SetupButton&, const SetupButton&) = default;
};

// The same label for both clients.
StatusLabel statusLabel(const AIClientStatus& status);
// Disconnect when connected; else Connect when `claude` was found, else Copy Setup Prompt.
SetupButton claudeCodeButton(const AIClientStatus& status, bool claudeFound);
// None while the app is not installed.
std::optional<SetupButton> claudeDesktopButton(const AIClientStatus& status);

class SettingsViewModel {
 public:
  enum class Client { claudeCode, claudeDesktop };

  struct Row {
    Client client;
    std::string title;
    StatusLabel label;
    std::optional<SetupButton> button;
    bool enabled = true;                 // the label and the button; the title stays
    std::optional<std::string> message;  // under the row
  };
  struct Content {
    // Without a helper the AI section holds only the two texts.
    bool hasHelper = false;
    std::vector<Row> rows;
  };

  // `changed` runs whenever what `content()` gives may have changed. The
  // setups must outlive the model.
  SettingsViewModel(ClaudeCodeSetup& code, ClaudeDesktopSetup& desktop, std::function<void()> changed = {});

  // Read anew each time: the helper and `claude` are looked for on every call.
  Content content() const;
  // Both statuses recomputed, as each time the window is shown.
  void refresh();
  // The row's button was pressed.
  void press(Client client, SetupButton::Action action);
  // The backups folder, made (privately) when missing; a failure is ignored,
  // opening it then shows the failure.
  static std::string prepareBackupsFolder();

 private:
  ClaudeCodeSetup& code_;
  ClaudeDesktopSetup& desktop_;
  std::vector<ChangeNotifier::Subscription> subscriptions_;
};

}  // namespace tavlo
