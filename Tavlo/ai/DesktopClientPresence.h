#pragma once
// Whether a desktop AI client (the Claude app) is installed and running, and a
// notice when it has quit: the facts the Claude Desktop setup needs from the
// system. Tests use the Linux implementation with a dummy program's name.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MainExecutor.h"

namespace tavlo {

class DesktopClientPresence {
 public:
  // Keeps a watch going while it lives.
  class Watch {
   public:
    virtual ~Watch() = default;
  };

  virtual ~DesktopClientPresence() = default;
  // The application is installed (its desktop entry is there).
  virtual bool isInstalled() const = 0;
  // At least one copy of it runs for this user.
  virtual bool isRunning() const = 0;
  // Calls `ended` once, on the main thread, when no copy runs any more.
  [[nodiscard]] virtual std::unique_ptr<Watch> watchForQuit(std::function<void()> ended) = 0;
};

// On Linux: installed when one of the desktop entries exists; running when a
// process of the user has one of the executable names; its end seen through
// ProcessEndWatch.
class LinuxDesktopClientPresence final : public DesktopClientPresence {
 public:
  struct Options {
    std::vector<std::string> desktopEntries;   // full paths
    std::vector<std::string> executableNames;  // file names of the program or of its argv[0]
    std::chrono::milliseconds pollInterval{1000};
  };

  // The Claude app as its Linux packages install it: the entry
  // "claude-desktop.desktop" or one named by its bundle identifier, in the
  // user's and the system's applications folders ($XDG_DATA_HOME,
  // $XDG_DATA_DIRS), and the program "claude-desktop" (or "Claude").
  static Options claudeDesktop();

  // The executor must outlive the presence and its watches.
  LinuxDesktopClientPresence(MainExecutor& executor, Options options);

  bool isInstalled() const override;
  bool isRunning() const override;
  std::unique_ptr<Watch> watchForQuit(std::function<void()> ended) override;

 private:
  MainExecutor& executor_;
  Options options_;
};

}  // namespace tavlo
