#pragma once
// Other programs of the same user, found by the name of their executable: a
// scan of /proc, and a watch that tells when the last of them has ended (a
// process descriptor per program where the kernel has them, a rescan at a
// fixed interval in any case).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/MainExecutor.h"

namespace tavlo {

namespace RunningProcesses {

// The processes of the real user (other than this one) whose executable's file
// name, or the file name of whose first argument, is one of `names`. Processes
// that end during the scan are left out.
std::vector<pid_t> find(const std::vector<std::string>& names);

}  // namespace RunningProcesses

// Calls `ended` once, on the main executor, when no process with one of the
// names runs any more (at once, on a later turn, when none runs now).
// Destroying the watch stops it; `ended` never runs after that.
class ProcessEndWatch {
 public:
  ProcessEndWatch(MainExecutor& executor, std::vector<std::string> names, std::function<void()> ended,
                  std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000));
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

 private:
  struct State {
    std::atomic<bool> stopped{false};
  };
  void watch(std::vector<std::string> names, std::function<void()> ended,
             std::chrono::milliseconds pollInterval);

  MainExecutor& executor_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  UniqueFD wake_;
  std::thread thread_;
};

}  // namespace tavlo
