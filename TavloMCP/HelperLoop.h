#pragma once

// The main loop of tavlo-mcp: one JSON-RPC message per line on the input,
// protocol requests answered at once by the server core, each single tool call
// relayed to the application on a thread of its own, every reply written as one
// whole line under a lock, and a bounded wait for calls in flight at the end.

#include <chrono>
#include <memory>
#include <string_view>

#include "TavloMCP/AppConnection.h"

namespace tavlo {

class HelperLoop {
 public:
  // Replies go to `outputFd`; the server core reports the application's version.
  HelperLoop(AppConnection connection, int outputFd);
  ~HelperLoop();

  // Reads `inputFd` until it ends or fails, then waits at most `drain` for tool
  // calls still running. True when none was left running. Calls that outlive the
  // wait keep what they use alive; the caller decides whether to wait for them
  // (normally it exits the process with _exit).
  bool run(int inputFd, std::chrono::milliseconds drain = std::chrono::seconds(120));

  // One line of input, without its line feed.
  void handleLine(std::string_view line);

  // The line text as it is decoded: invalid UTF-8 repaired to U+FFFD, Unicode
  // white space trimmed from both ends.
  static std::string cleanedLine(std::string_view line);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavlo
