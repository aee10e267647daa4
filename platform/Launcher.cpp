#include "platform/Launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace tavlo::Launcher {

namespace {

// execvp may allocate, which is not allowed between fork and exec in a process
// with threads, so the program is looked up on PATH before forking.
std::string resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* pathVariable = std::getenv("PATH");
  std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Empty and relative entries name folders relative to wherever the caller
    // happens to run (for the helper: the AI client's working folder), so a
    // program found there would be whatever someone put in that folder.
    std::string_view entry(path.data() + start, end - start);
    if (entry.starts_with('/')) {
      std::string candidate = std::string(entry) + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

void writeFully(int fd, const void* data, size_t size) {
  ssize_t written;
  do {
    written = write(fd, data, size);
  } while (written < 0 && errno == EINTR);
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
// Reports its process id, then, should exec fail, its errno.
[[noreturn]] void execDetached(const char* path, char* const argv[], int reportFd, int errorFd) {
  const pid_t self = getpid();
  writeFully(reportFd, &self, sizeof self);
  int error = 0;
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    error = errno;
  } else if (dup2(devNull, 0) < 0 || dup2(devNull, 1) < 0 || dup2(errorFd >= 0 ? errorFd : devNull, 2) < 0) {
    error = errno;
  }
  if (error == 0) {
    // Descriptors opened elsewhere without close-on-exec must not leak into the program.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // Like a program started by the desktop: no hold on the caller's folder.
    if (chdir("/") != 0) {
    }
    // The caller may ignore SIGPIPE or block signals; the program starts clean.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, environ);
    error = errno;
  }
  writeFully(reportFd, &error, sizeof error);
  _exit(127);
}

}  // namespace

Outcome launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                       int errorOutput) {
  std::string path = resolveProgram(program);
  if (path.empty()) return {Outcome::Kind::execFailed, ENOENT, 0};
  // The program starts in "/", so a relative path is fixed now.
  std::error_code ignored;
  if (path.front() != '/') path = std::filesystem::absolute(path, ignored).string();

  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The grandchild writes its process id and then its exec errno here; a
  // successful exec closes the pipe through close-on-exec, so end of file
  // after the id means "started".
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {Outcome::Kind::forkFailed, errno, 0};

  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    return {Outcome::Kind::forkFailed, error, 0};
  }
  if (child == 0) {
    close(report[0]);
    if (setsid() < 0) _exit(2);
    pid_t grandchild = fork();
    if (grandchild < 0) _exit(3);
    if (grandchild > 0) _exit(0);
    execDetached(path.c_str(), argv.data(), report[1], errorOutput);
  }

  close(report[1]);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);

  char received[sizeof(pid_t) + sizeof(int)];
  size_t got = 0;
  while (got < sizeof received) {
    ssize_t n = read(report[0], received + got, sizeof received - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(report[0]);

  if (waited == child && exitStatus(status) != 0) {
    return {Outcome::Kind::launcherFailed, 0, exitStatus(status)};
  }
  pid_t pid = -1;
  if (got >= sizeof pid) std::memcpy(&pid, received, sizeof pid);
  if (got == sizeof received) {
    int execError = 0;
    std::memcpy(&execError, received + sizeof pid, sizeof execError);
    return {Outcome::Kind::execFailed, execError, 0};
  }
  return {Outcome::Kind::started, 0, 0, pid};
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the flock
}

std::optional<FileLock> FileLock::acquire(const std::string& path, double timeoutSeconds) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  FileLock lock(fd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavlo::Launcher
