#pragma once

// Starts a program fully detached from the caller: it must outlive the caller,
// never share its standard streams (the caller's may be a protocol pipe) and
// inherit none of its descriptors.

#include <optional>
#include <string>
#include <vector>

namespace tavlo {

namespace Launcher {

// How an attempt to start a program ended.
struct Outcome {
  enum class Kind {
    started,        // the program is running (its exec succeeded)
    forkFailed,     // no launcher process could be made; `error` is the errno
    execFailed,     // the program could not be executed; `error` is the errno of exec
    launcherFailed  // the launcher process itself failed; `status` is its exit status
  };
  Kind kind = Kind::started;
  int error = 0;
  int status = 0;
  int pid = -1;  // the program's process id once started (not the caller's child)
};

// Runs `program` with `arguments` (argv[1...]) in a new session, in the folder
// "/", with standard input, output and error on /dev/null, and the caller's
// environment, through a double fork so that the caller
// never has a child to reap. A `program` without a slash is searched in the
// absolute folders of PATH (empty and relative entries are skipped).
// Waits only until exec has succeeded or failed, never for the program itself.
// With an `errorOutput` descriptor (the caller's; it stays open), standard
// error goes there instead, so that the caller can read, from the descriptor
// it opened, why a program that ended at once did.
Outcome launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                       int errorOutput = -1);

// An exclusive advisory lock on a file (flock), released when the value is
// destroyed or the process ends. Used to let only one process at a time start
// the application.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Opens or creates `path` with mode 0600 (never following a symbolic link)
  // and waits at most `timeoutSeconds` for the lock. Nothing when the file
  // cannot be opened or the lock was not obtained in time.
  static std::optional<FileLock> acquire(const std::string& path, double timeoutSeconds);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace Launcher

}  // namespace tavlo
