/*
 * Tells whether the Claude desktop app is installed, by looking for its desktop entry files, or
 * running, by matching process names, and watches for it to quit. claudeDesktop builds the lists
 * of entry paths and process names from the XDG data folders. isInstalled and isRunning check them
 * again on each call. watchForQuit passes the names and poll interval to a ProcessEndWatch held
 * inside the returned Watch, so the watch lasts as long as that object.
 */
#include "Tavlo/ai/DesktopClientPresence.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "mcpkit/AIClientConfig.h"
#include "platform/Folders.h"
#include "platform/RunningProcesses.h"

namespace tavlo {

namespace {

// Wraps ProcessEndWatch in the Watch interface; destroying this destroys the watch it holds.
class EndWatch final : public DesktopClientPresence::Watch {
 public:
  EndWatch(MainExecutor& executor, std::vector<std::string> names, std::function<void()> ended,
           std::chrono::milliseconds interval)
      : watch_(executor, std::move(names), std::move(ended), interval) {}

 private:
  ProcessEndWatch watch_;
};

// $XDG_DATA_DIRS' absolute entries, or /usr/local/share and /usr/share when it is unset or empty.
std::vector<std::string> systemDataFolders() {
  const char* variable = std::getenv("XDG_DATA_DIRS");
  // A variable that is set but empty is treated like an unset one.
  std::string_view list = variable && *variable ? variable : "/usr/local/share:/usr/share";
  std::vector<std::string> folders;
  // Splits the list on colons: "/a::b:/c" gives "/a" and "/c", because empty and relative entries
  // are dropped.
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (entry.starts_with('/')) folders.emplace_back(entry);
    // The last entry has no colon after it, so the list becomes empty and the loop ends.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return folders;
}

}  // namespace

LinuxDesktopClientPresence::Options LinuxDesktopClientPresence::claudeDesktop() {
  Options options;
  // The user's data folder comes first, so its entries are checked before the system ones.
  std::vector<std::string> folders = {Folders::dataHome()};
  for (auto& folder : systemDataFolders()) folders.push_back(std::move(folder));
  for (const auto& folder : folders) {
    // Each folder gives two candidate file names, the second built from the app's bundle
    // identifier.
    options.desktopEntries.push_back(folder + "/applications/claude-desktop.desktop");
    options.desktopEntries.push_back(folder + "/applications/" +
                                     std::string(ClaudeDesktopConfig::bundleIdentifier) + ".desktop");
  }
  options.executableNames = {"claude-desktop", "Claude"};
  return options;
}

LinuxDesktopClientPresence::LinuxDesktopClientPresence(MainExecutor& executor, Options options)
    : executor_(executor), options_(std::move(options)) {}

bool LinuxDesktopClientPresence::isInstalled() const {
  struct stat info {};
  for (const auto& entry : options_.desktopEntries) {
    // Any one existing entry is enough.
    if (::stat(entry.c_str(), &info) == 0) return true;
  }
  return false;
}

bool LinuxDesktopClientPresence::isRunning() const {
  // Running when any process matches any of the names.
  return !RunningProcesses::find(options_.executableNames).empty();
}

std::unique_ptr<DesktopClientPresence::Watch> LinuxDesktopClientPresence::watchForQuit(
    std::function<void()> ended) {
  return std::make_unique<EndWatch>(executor_, options_.executableNames, std::move(ended),
                                    options_.pollInterval);
}

}  // namespace tavlo
