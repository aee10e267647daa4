/*
 * Registers this copy's helper with Claude Code by running the `claude` program and editing Claude
 * Code's settings file, and reports the outcome through observed status, busy and message
 * properties. refresh works the status out from the registry and settings files and from whether
 * `claude` can be found. connect runs `claude mcp remove` and then `claude mcp add`, and
 * finishConnect then writes the allow rule; disconnect runs remove and then takes the rule out.
 * Each run finishes later through the runner, and its callback is dropped once the setup is
 * destroyed. Both finishing steps clear busy and then call refresh, so the status shown follows
 * the files after each action.
 */
#include "Tavlo/ai/ClaudeCodeSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "mcpkit/AIClientConfig.h"
#include "platform/Folders.h"

namespace tavlo {

namespace {

namespace Messages {
// The exit status and a period are appended, e.g. status 1 gives "Could not connect: claude mcp
// add exited with 1."
constexpr std::string_view addFailed = "Could not connect: claude mcp add exited with ";
constexpr std::string_view connected =
    "Connected. Start a new Claude Code session so it picks up Tavlo; it will use Tavlo's tools without "
    "asking.";
constexpr std::string_view settingsFailed = "Connected, but Tavlo could not update Claude Code's settings: ";
constexpr std::string_view disconnected = "Disconnected. Restart Claude Code to finish.";
constexpr std::string_view copied = "Copied. Paste it into Claude Code.";
}  // namespace Messages

// A program the user may run: a regular file (links followed) with execute permission for them.
bool isExecutableFile(const std::string& path) {
  // stat follows links, so a link to a program counts; access checks execute permission for the
  // real user.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Any kind of entry counts, a folder included; a broken link does not, because stat follows it.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// For "remove" this gives `claude mcp remove --scope user <server name>`; connect appends "--" and
// the helper path to the "add" list.
std::vector<std::string> serverArguments(std::string_view action) {
  return {"mcp", std::string(action), "--scope", "user", std::string(AIClientConfig::serverName)};
}

}  // namespace

// claudeExecutable takes the first usable place, so the per-user installs listed first win over
// the system ones.
std::vector<std::string> ClaudeCodeSetup::claudePlaces(std::string_view home) {
  const std::string h(home);
  return {h + "/.local/bin/claude",
          h + "/.claude/local/claude",
          "/usr/local/bin/claude",
          "/usr/bin/claude",
          h + "/.npm-global/bin/claude",
          h + "/.bun/bin/claude",
          "/home/linuxbrew/.linuxbrew/bin/claude"};
}

ClaudeCodeSetup::Environment ClaudeCodeSetup::standardEnvironment(
    std::function<void(const std::string&)> copyText) {
  std::string home = Folders::realHomeDirectory();
  auto places = claudePlaces(home);
  // The lambda looks the helper up again on each call instead of keeping one path.
  return {std::move(home), [] { return helperExecutablePath(); }, std::move(places), std::move(copyText)};
}

ClaudeCodeSetup::ClaudeCodeSetup(ProcessRunner& runner, Environment environment)
    : runner_(runner), environment_(std::move(environment)) {}

// Runs still in flight hold only a weak pointer to this flag, so their callbacks see false and do
// nothing after destruction.
ClaudeCodeSetup::~ClaudeCodeSetup() {
  *alive_ = false;
}

std::string ClaudeCodeSetup::registryPath() const {
  return ClaudeCodeConfig::registryPath(environment_.home);
}

std::string ClaudeCodeSetup::settingsPath() const {
  return ClaudeCodeConfig::settingsPath(environment_.home);
}

void ClaudeCodeSetup::setStatus(AIClientStatus status) {
  notifier_.update(status_, status, static_cast<ChangeNotifier::Property>(Property::status));
}

void ClaudeCodeSetup::setBusy(bool busy) {
  notifier_.update(busy_, busy, static_cast<ChangeNotifier::Property>(Property::busy));
}

void ClaudeCodeSetup::setMessage(std::string message) {
  notifier_.update(message_, std::optional<std::string>(std::move(message)),
                   static_cast<ChangeNotifier::Property>(Property::message));
}

std::optional<std::string> ClaudeCodeSetup::claudeExecutable() const {
  for (const auto& place : environment_.claudePlaces) {
    if (isExecutableFile(place)) return place;
  }
  return std::nullopt;
}

void ClaudeCodeSetup::refresh() {
  // A registry file alone counts as installed, even when no `claude` program is found.
  if (!exists(registryPath()) && !claudeExecutable()) return setStatus(AIClientStatus::notInstalled());
  const auto command = AIClientConfig::command(readClientFile(registryPath()));
  if (!command) return setStatus(AIClientStatus::notConnected());
  const auto helper = helperPath();
  // A registration pointing at another path, or no helper found for this copy, counts as connected
  // elsewhere.
  if (!helper || *command != *helper) return setStatus(AIClientStatus::connectedElsewhere());
  // Only a registration that matches this helper reaches here; the allow rule in the settings then
  // decides between connected and connected-but-asking.
  setStatus(ClaudeCodeConfig::allows(readClientFile(settingsPath())) ? AIClientStatus::connected()
                                                                     : AIClientStatus::connectedAsking());
}

void ClaudeCodeSetup::runClaude(const std::string& claude, std::vector<std::string> arguments,
                                std::function<void(int)> then) {
  // The callback holds a weak pointer and checks that the flag still exists and is still true
  // before it touches `this` through `then`.
  runner_.run(claude, arguments, [alive = std::weak_ptr<bool>(alive_), then = std::move(then)](int status) {
    if (auto live = alive.lock(); live && *live) then(status);
  });
}

void ClaudeCodeSetup::connect(std::function<void()> done) {
  const auto helper = helperPath();
  // Without a helper or a `claude` program this returns before busy is set, and `done` is never
  // called.
  if (!helper) return;
  const auto claude = claudeExecutable();
  if (!claude) return;
  setBusy(true);
  // An old registration (another copy, another path) would make `add` fail.
  runClaude(*claude, serverArguments("remove"), [this, claude = *claude, helper = *helper, done](int) {
    auto add = serverArguments("add");
    add.push_back("--");
    add.push_back(helper);
    runClaude(claude, std::move(add), [this, done](int status) {
      finishConnect(status);
      // done runs after finishConnect, so it sees the final message, busy and status.
      if (done) done();
    });
  });
}

void ClaudeCodeSetup::finishConnect(int addStatus) {
  // After a failed add the settings file is left as it was; only the message reports the failure.
  if (addStatus != 0) {
    setMessage(std::string(Messages::addFailed) + std::to_string(addStatus) + ".");
  } else {
    try {
      // The allow rule is written only after add has succeeded.
      AIClientConfig::update(settingsPath(), ClaudeCodeConfig::allowing);
      setMessage(std::string(Messages::connected));
    } catch (const AIClientConfig::FormatError& error) {
      // A format error carries its own text; any other exception is turned into text by
      // setupFailureText.
      setMessage(std::string(Messages::settingsFailed) + error.message);
    } catch (const std::exception& error) {
      setMessage(std::string(Messages::settingsFailed) + setupFailureText(error));
    }
  }
  setBusy(false);
  refresh();
}

void ClaudeCodeSetup::disconnect(std::function<void()> done) {
  const auto claude = claudeExecutable();
  // Without a `claude` program this returns at once: busy is not set and done is not called.
  if (!claude) return;
  setBusy(true);
  // As in connect, the exit status of remove is ignored.
  runClaude(*claude, serverArguments("remove"), [this, done](int) {
    finishDisconnect();
    if (done) done();
  });
}

void ClaudeCodeSetup::finishDisconnect() {
  try {
    AIClientConfig::update(settingsPath(), ClaudeCodeConfig::disallowing);
  } catch (const std::exception&) {
    // What remains shows in the refreshed status.
  }
  setMessage(std::string(Messages::disconnected));
  setBusy(false);
  refresh();
}

void ClaudeCodeSetup::copySetupPrompt() {
  const auto helper = helperPath();
  if (!helper) return;
  // copyText may be empty; the message is set either way.
  if (environment_.copyText) environment_.copyText(ClaudeCodeConfig::setupPrompt(*helper));
  setMessage(std::string(Messages::copied));
}

}  // namespace tavlo
