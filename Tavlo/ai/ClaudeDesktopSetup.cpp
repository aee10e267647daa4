/*
 * Writes this copy's helper into the Claude desktop app's configuration file, or removes it, and
 * reports the outcome through observed status, message and pending properties. setConnected writes
 * at once; if the app is running, the change is also kept as pending. setPending then starts a
 * quit watch, and its callback, applyPending, writes the same change again after the app has quit
 * and clears the pending state, which drops the watch. refresh puts a pending change ahead of what
 * the file says, since the running app may still overwrite the file.
 */
#include "Tavlo/ai/ClaudeDesktopSetup.h"

#include <sys/stat.h>

#include "mcpkit/AIClientConfig.h"
#include "platform/Folders.h"

namespace tavlo {

namespace {

namespace Messages {
constexpr std::string_view writeFailed = "Could not update Claude's settings: ";
constexpr std::string_view connectPending =
    "Added to Claude's settings. Quit Claude (Ctrl+Q) and open it again to finish. Keep Tavlo open until "
    "Claude has quit: Claude can overwrite its settings while it runs, and Tavlo adds itself back as Claude "
    "quits.";
constexpr std::string_view disconnectPending =
    "Removed from Claude's settings. Quit Claude (Ctrl+Q) to finish, and keep Tavlo open until it has quit.";
constexpr std::string_view connected =
    "Connected. Open Claude to use Tavlo in its chats. It asks before each Tavlo tool until you choose "
    "Always allow, in the prompt or for all of Tavlo's tools at once in Claude's Connectors settings.";
constexpr std::string_view disconnected = "Disconnected.";
}  // namespace Messages

std::string_view doneMessage(bool connecting) {
  return connecting ? Messages::connected : Messages::disconnected;
}

}  // namespace

ClaudeDesktopSetup::Environment ClaudeDesktopSetup::standardEnvironment() {
  // The configuration path is fixed here, while the helper is looked up again on each call.
  return {ClaudeDesktopConfig::path(), [] { return helperExecutablePath(); }};
}

ClaudeDesktopSetup::ClaudeDesktopSetup(DesktopClientPresence& presence, Environment environment)
    : presence_(presence), environment_(std::move(environment)) {}

// Turns the flag off so a watch callback that still holds a weak pointer does nothing.
ClaudeDesktopSetup::~ClaudeDesktopSetup() {
  *alive_ = false;
}

void ClaudeDesktopSetup::setStatus(AIClientStatus status) {
  notifier_.update(status_, status, static_cast<ChangeNotifier::Property>(Property::status));
}

void ClaudeDesktopSetup::setMessage(std::string message) {
  notifier_.update(message_, std::optional<std::string>(std::move(message)),
                   static_cast<ChangeNotifier::Property>(Property::message));
}

void ClaudeDesktopSetup::setPending(std::optional<bool> pending) {
  notifier_.update(pending_, pending, static_cast<ChangeNotifier::Property>(Property::pending));
  // Clearing pending destroys the watch. A new pending value while a watch exists keeps that
  // watch: connecting and then disconnecting while the app runs uses one watch.
  if (!pending_) {
    quitWatch_.reset();
  } else if (!quitWatch_) {
    // The callback captures `this` but reaches it only while the weak flag is still alive and
    // true.
    quitWatch_ = presence_.watchForQuit([alive = std::weak_ptr<bool>(alive_), this] {
      if (auto live = alive.lock(); live && *live) applyPending();
    });
  }
}

bool ClaudeDesktopSetup::isInstalled() const {
  // With no desktop entry, an existing folder holding the configuration file still counts as
  // installed.
  if (presence_.isInstalled()) return true;
  struct stat info {};
  return ::stat(Folders::parentPath(environment_.configPath).c_str(), &info) == 0;
}

void ClaudeDesktopSetup::refresh() {
  if (!isInstalled()) return setStatus(AIClientStatus::notInstalled());
  // A pending change outranks the file, which the running app may still rewrite.
  if (pending_) return setStatus(AIClientStatus::restartNeeded(*pending_));
  const auto command = AIClientConfig::command(readClientFile(environment_.configPath));
  if (!command) return setStatus(AIClientStatus::notConnected());
  const auto helper = environment_.helperPath();
  if (!helper || *command != *helper) return setStatus(AIClientStatus::connectedElsewhere());
  setStatus(AIClientStatus::connected());
}

bool ClaudeDesktopSetup::write(bool connecting) {
  try {
    if (connecting) {
      const auto helper = environment_.helperPath();
      // With no helper, connecting returns false and sets no message; setConnected then only
      // refreshes.
      if (!helper) return false;
      AIClientConfig::update(environment_.configPath, [&](const AIClientConfig::Bytes& bytes) {
        return ClaudeDesktopConfig::connecting(*helper, bytes);
      });
    } else {
      AIClientConfig::update(environment_.configPath, ClaudeDesktopConfig::disconnecting);
    }
    return true;
  } catch (const AIClientConfig::FormatError& error) {
    setMessage(std::string(Messages::writeFailed) + error.message);
  } catch (const std::exception& error) {
    setMessage(std::string(Messages::writeFailed) + setupFailureText(error));
  }
  return false;
}

void ClaudeDesktopSetup::setConnected(bool connect) {
  // After a failed write nothing becomes pending; the message holds the reason when write set one.
  if (!write(connect)) return refresh();
  // The file has already been written here; a running app only makes the change pending as well,
  // to be written again after it quits.
  if (presence_.isRunning()) {
    setPending(connect);
    setMessage(std::string(connect ? Messages::connectPending : Messages::disconnectPending));
  } else {
    // Clears any earlier pending change and its watch, since the file now holds the latest choice.
    setPending(std::nullopt);
    setMessage(std::string(doneMessage(connect)));
  }
  refresh();
}

void ClaudeDesktopSetup::applyPending() {
  if (!pending_) return;
  const bool connecting = *pending_;
  // Pending is cleared before the rewrite, so a failed rewrite is not tried again, and the watch
  // ends.
  setPending(std::nullopt);
  // If the rewrite fails, write has already set the message when an exception gave a reason.
  if (write(connecting)) setMessage(std::string(doneMessage(connecting)));
  refresh();
}

}  // namespace tavlo
