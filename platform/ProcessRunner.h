#pragma once
// Runs another program (an AI client's command-line tool) and reports how it
// ended, without blocking the main thread: the program gets exactly the
// arguments given, with no shell in between, its output goes nowhere, and the
// result comes back as a task on the main executor. The program starts by
// posix_spawn; one thread per run waits for that child alone, so no other
// child is ever reaped.

#include <functional>
#include <string>
#include <vector>

#include "platform/MainExecutor.h"

namespace tavlo {

class ProcessRunner {
 public:
  // The program's exit status, the number of the signal that ended it, or
  // launchFailed when it could not be started.
  using Completion = std::function<void(int status)>;
  static constexpr int launchFailed = -1;

  // The executor receives every completion; it must outlive every run.
  explicit ProcessRunner(MainExecutor& executor) : executor_(executor) {}

  // Starts `program` (a path, never looked up on PATH) with `arguments` as
  // argv[1...], the caller's environment and working folder, standard input,
  // output and error on /dev/null, no other descriptor, default signal
  // handling and an empty signal mask. `done` runs on the main executor on a
  // later turn, also when the start failed.
  void run(const std::string& program, const std::vector<std::string>& arguments, Completion done);

 private:
  MainExecutor& executor_;
};

}  // namespace tavlo
