#pragma once
// Connecting Claude Code to this copy's helper: the model behind the Claude Code
// row of the settings window. Claude Code's own program `claude` registers the
// helper (`claude mcp add --scope user tavlo -- <helper>`), and Tavlo adds the
// rule "mcp__tavlo" to ~/.claude/settings.json so that its tools run without a
// prompt for each call. Without the program the user can copy a prompt that
// asks Claude Code to do the same. Main thread only; connect and disconnect
// wait for `claude` without blocking it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/ai/AIClientStatus.h"
#include "platform/Observation.h"
#include "platform/ProcessRunner.h"

namespace tavlo {

class ClaudeCodeSetup {
 public:
  enum class Property : ChangeNotifier::Property { status, busy, message };

  // What the setup works with; tests give a temporary home and their own places.
  struct Environment {
    std::string home;
    // This copy's helper, looked for anew on each call.
    std::function<std::optional<std::string>()> helperPath;
    // Where `claude` may be, in the order they are tried.
    std::vector<std::string> claudePlaces;
    // Puts a text on the clipboard.
    std::function<void(const std::string&)> copyText;
  };

  // The places Claude Code's installers put `claude` on Linux, in order: its
  // own installer, its old local install, the system npm's and the system's
  // folders, a user npm prefix, bun, and Linux Homebrew. PATH is not consulted.
  static std::vector<std::string> claudePlaces(std::string_view home);
  // The real home, this copy's helper and those places.
  static Environment standardEnvironment(std::function<void(const std::string&)> copyText);

  // The runner must outlive the setup.
  ClaudeCodeSetup(ProcessRunner& runner, Environment environment);
  ~ClaudeCodeSetup();
  ClaudeCodeSetup(const ClaudeCodeSetup&) = delete;
  ClaudeCodeSetup& operator=(const ClaudeCodeSetup&) = delete;

  const AIClientStatus& status() const { return status_; }
  // True while connect or disconnect runs; the row is disabled meanwhile.
  bool busy() const { return busy_; }
  // The last result for the user, shown under the row; kept until the next one.
  const std::optional<std::string>& message() const { return message_; }
  const std::string& home() const { return environment_.home; }
  std::optional<std::string> helperPath() const { return environment_.helperPath(); }

  [[nodiscard]] ChangeNotifier::Subscription observe(Property property, std::function<void()> handler) {
    return notifier_.subscribe(static_cast<ChangeNotifier::Property>(property), std::move(handler));
  }

  // The first of the places holding a regular file the user may run, looked
  // for anew on each call.
  std::optional<std::string> claudeExecutable() const;

  // Recomputes the status from the files (and whether `claude` is there).
  void refresh();
  // Registers the helper again and adds the allow rule; `done` runs when it
  // has finished (it does nothing without a helper or a `claude` program).
  void connect(std::function<void()> done = {});
  // Unregisters the helper and removes the allow rule; never reports a failure.
  void disconnect(std::function<void()> done = {});
  // Puts the setup prompt on the clipboard (nothing without a helper).
  void copySetupPrompt();

 private:
  std::string registryPath() const;
  std::string settingsPath() const;
  void setStatus(AIClientStatus status);
  void setBusy(bool busy);
  void setMessage(std::string message);
  void finishConnect(int addStatus);
  void finishDisconnect();
  // Runs `claude` and hands its status to `then` unless the setup is gone by then.
  void runClaude(const std::string& claude, std::vector<std::string> arguments,
                 std::function<void(int)> then);

  ProcessRunner& runner_;
  Environment environment_;
  ChangeNotifier notifier_;
  AIClientStatus status_ = AIClientStatus::notInstalled();
  bool busy_ = false;
  std::optional<std::string> message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlo
