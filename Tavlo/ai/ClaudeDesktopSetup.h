#pragma once
// Connecting the Claude app (Claude Desktop) to this copy's helper: the model
// behind the Claude Desktop row of the settings window. Connecting writes the
// helper under "mcpServers" / "tavlo" of claude_desktop_config.json and
// disconnecting removes it. The app reads the file when it starts and may
// overwrite it while it runs, so a change made while it runs is kept as
// pending, the user is asked to quit it, and the change is written again the
// moment it has quit (for as long as Tavlo stays open). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Tavlo/ai/AIClientStatus.h"
#include "Tavlo/ai/DesktopClientPresence.h"
#include "platform/Observation.h"

namespace tavlo {

class ClaudeDesktopSetup {
 public:
  enum class Property : ChangeNotifier::Property { status, message, pending };

  struct Environment {
    // Claude's configuration file, fixed at creation.
    std::string configPath;
    // This copy's helper, looked for anew on each call.
    std::function<std::optional<std::string>()> helperPath;
  };
  // $XDG_CONFIG_HOME/Claude/claude_desktop_config.json and this copy's helper.
  static Environment standardEnvironment();

  // The presence must outlive the setup.
  ClaudeDesktopSetup(DesktopClientPresence& presence, Environment environment);
  ~ClaudeDesktopSetup();
  ClaudeDesktopSetup(const ClaudeDesktopSetup&) = delete;
  ClaudeDesktopSetup& operator=(const ClaudeDesktopSetup&) = delete;

  const AIClientStatus& status() const { return status_; }
  // The last result for the user, shown under the row.
  const std::optional<std::string>& message() const { return message_; }
  // A change written while the app ran: true connects, false disconnects.
  std::optional<bool> pending() const { return pending_; }
  const std::string& configPath() const { return environment_.configPath; }

  [[nodiscard]] ChangeNotifier::Subscription observe(Property property, std::function<void()> handler) {
    return notifier_.subscribe(static_cast<ChangeNotifier::Property>(property), std::move(handler));
  }

  // The app's desktop entry exists, or its configuration folder does (the app
  // was removed but its data stayed).
  bool isInstalled() const;
  void refresh();
  // Connects (true) or disconnects (false), at once.
  void setConnected(bool connect);
  // Writes the entry (connect) or removes it; false, with the reason in
  // `message` when there is one, when nothing could be written.
  bool write(bool connecting);
  // The app has quit: the pending change is written again over whatever it
  // left in the file.
  void applyPending();

 private:
  void setStatus(AIClientStatus status);
  void setMessage(std::string message);
  void setPending(std::optional<bool> pending);

  DesktopClientPresence& presence_;
  Environment environment_;
  ChangeNotifier notifier_;
  AIClientStatus status_ = AIClientStatus::notInstalled();
  std::optional<std::string> message_;
  std::optional<bool> pending_;
  // Watches the app while a change is pending.
  std::unique_ptr<DesktopClientPresence::Watch> quitWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlo
