/*
 * Turns the Claude Code and Claude Desktop setups into what the settings window draws, and sends
 * its button presses back to them. The free functions map one AIClientStatus to a label and a
 * button. content() reads both setups anew on each call and builds one row per client, or none
 * when no helper path is found. The constructor subscribes `changed` to each setup's watched
 * properties and keeps those subscriptions for the model's life.
 */
#include "Tavlo/ai/SettingsViewModel.h"

#include "TavloFiles/SafetyFolders.h"
#include "platform/Folders.h"

namespace tavlo {

namespace {

using Kind = AIClientStatus::Kind;
using Action = SetupButton::Action;

// The help tag is moved into the button; Claude Code's Connect passes an empty one, meaning none.
SetupButton connectButton(std::string helpTag) {
  return {Action::connect, "Connect", std::move(helpTag)};
}

SetupButton disconnectButton() {
  return {Action::disconnect, "Disconnect", {}};
}

}  // namespace

StatusLabel statusLabel(const AIClientStatus& status) {
  switch (status.kind) {
    case Kind::notInstalled:
      return {"Not installed", StatusTone::tertiary};
    case Kind::notConnected:
      return {"Not connected", StatusTone::secondary};
    case Kind::connected:
      return {"Connected", StatusTone::green};
    case Kind::connectedAsking:
      return {"Connected \u00B7 asks before each tool", StatusTone::orange};
    case Kind::connectedElsewhere:
      return {"Connected to another copy of Tavlo", StatusTone::orange};
    case Kind::restartNeeded:
      // restartNeeded leaves the switch for the shared return below, as would a value outside the
      // enum.
      break;
  }
  return {"Restart Claude to finish", StatusTone::orange};
}

SetupButton claudeCodeButton(const AIClientStatus& status, bool claudeFound) {
  // Only connected gives Disconnect here; connectedAsking, connectedElsewhere and restartNeeded
  // get Connect when `claude` was found, else the prompt to copy.
  if (status.kind == Kind::connected) return disconnectButton();
  if (claudeFound) return connectButton({});
  return {Action::copySetupPrompt, "Copy Setup Prompt",
          "Copy a message you can paste into Claude Code so it connects Tavlo itself"};
}

std::optional<SetupButton> claudeDesktopButton(const AIClientStatus& status) {
  switch (status.kind) {
    case Kind::notInstalled:
      return std::nullopt;
    case Kind::connected:
      return disconnectButton();
    case Kind::restartNeeded:
      // While connecting, a pending restart offers Disconnect; otherwise it falls through to
      // Connect like the three kinds below.
      if (status.connecting) return disconnectButton();
      break;
    case Kind::notConnected:
    case Kind::connectedAsking:
    case Kind::connectedElsewhere:
      break;
  }
  return connectButton("Add Tavlo to the Claude app's settings so its chats can use Tavlo");
}

SettingsViewModel::SettingsViewModel(ClaudeCodeSetup& code, ClaudeDesktopSetup& desktop,
                                     std::function<void()> changed)
    : code_(code), desktop_(desktop) {
  // With no callback nothing is observed, and the model only answers when content() is called.
  if (!changed) return;
  for (auto property : {ClaudeCodeSetup::Property::status, ClaudeCodeSetup::Property::busy,
                        ClaudeCodeSetup::Property::message}) {
    // Busy is watched because it decides whether the Claude Code row is enabled.
    subscriptions_.push_back(code_.observe(property, changed));
  }
  for (auto property : {ClaudeDesktopSetup::Property::status, ClaudeDesktopSetup::Property::message,
                        ClaudeDesktopSetup::Property::pending}) {
    subscriptions_.push_back(desktop_.observe(property, changed));
  }
}

SettingsViewModel::Content SettingsViewModel::content() const {
  Content content;
  content.hasHelper = code_.helperPath().has_value();
  if (!content.hasHelper) return content;
  content.rows.push_back({Client::claudeCode, std::string(SettingsText::claudeCode),
                          statusLabel(code_.status()),
                          claudeCodeButton(code_.status(), code_.claudeExecutable().has_value()),
                          !code_.busy(), code_.message()});
  // The Desktop row is always enabled; only the Claude Code row follows its setup's busy flag.
  content.rows.push_back({Client::claudeDesktop, std::string(SettingsText::claudeDesktop),
                          statusLabel(desktop_.status()), claudeDesktopButton(desktop_.status()), true,
                          desktop_.message()});
  return content;
}

void SettingsViewModel::refresh() {
  code_.refresh();
  desktop_.refresh();
}

void SettingsViewModel::press(Client client, SetupButton::Action action) {
  if (client == Client::claudeDesktop) {
    // Desktop has no prompt to copy, so that action is ignored; Connect maps to setConnected(true)
    // and Disconnect to setConnected(false).
    if (action != Action::copySetupPrompt) desktop_.setConnected(action == Action::connect);
    return;
  }
  switch (action) {
    case Action::connect:
      code_.connect();
      break;
    case Action::disconnect:
      code_.disconnect();
      break;
    case Action::copySetupPrompt:
      code_.copySetupPrompt();
      break;
  }
}

std::string SettingsViewModel::prepareBackupsFolder() {
  const std::string folder = SafetyFolders::backups();
  try {
    // A failure to make the folder is swallowed, and the path is returned anyway.
    Folders::makePrivateFolders(folder);
  } catch (const std::exception&) {
    // The file manager shows what is wrong with the folder.
  }
  return folder;
}

}  // namespace tavlo
