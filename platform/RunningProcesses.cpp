#include "platform/RunningProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace tavlo {

namespace {

std::string_view fileName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The executable's path; the kernel appends " (deleted)" once the file was
// replaced, as an update of the program does while it runs.
std::string executablePath(const std::string& folder) {
  char buffer[4096];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), buffer, sizeof buffer);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

// argv[0]: programs started through a launcher script or a runtime (Electron)
// keep their own name there.
std::string firstArgument(const std::string& folder) {
  UniqueFD fd(::open((folder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  char buffer[4096];
  const ssize_t length = ::read(fd.get(), buffer, sizeof buffer);
  if (length <= 0) return {};
  return std::string(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
}

bool isNamed(const std::string& folder, const std::vector<std::string>& names) {
  const auto matches = [&](std::string_view path) {
    return !path.empty() && std::find(names.begin(), names.end(), fileName(path)) != names.end();
  };
  return matches(executablePath(folder)) || matches(firstArgument(folder));
}

int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::vector<pid_t> RunningProcesses::find(const std::vector<std::string>& names) {
  std::vector<pid_t> found;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return found;
  const uid_t user = ::getuid();
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
    if (pid == self) continue;
    const std::string folder = "/proc/" + std::string(name);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user) continue;
    if (isNamed(folder, names)) found.push_back(pid);
  }
  return found;
}

ProcessEndWatch::ProcessEndWatch(MainExecutor& executor, std::vector<std::string> names,
                                 std::function<void()> ended, std::chrono::milliseconds pollInterval)
    : executor_(executor), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread(&ProcessEndWatch::watch, this, std::move(names), std::move(ended), pollInterval);
}

ProcessEndWatch::~ProcessEndWatch() {
  state_->stopped = true;
  if (wake_) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  }
  thread_.join();
}

void ProcessEndWatch::watch(std::vector<std::string> names, std::function<void()> ended,
                            std::chrono::milliseconds pollInterval) {
  while (!state_->stopped) {
    const std::vector<pid_t> running = RunningProcesses::find(names);
    if (running.empty()) {
      // Stopping happens on the main thread, so the flag read there is final.
      executor_.post([state = state_, ended = std::move(ended)] {
        if (!state->stopped) ended();
      });
      return;
    }
    // Each program's descriptor becomes readable when it ends; without them
    // (an old kernel) the timeout alone paces the rescans.
    std::vector<UniqueFD> descriptors;
    std::vector<pollfd> waits;
    if (wake_) waits.push_back({wake_.get(), POLLIN, 0});
    bool endedSinceScan = false;
    for (pid_t pid : running) {
      UniqueFD fd(openProcessDescriptor(pid));
      if (!fd) {
        // A program that ended between the scan and here would otherwise be
        // waited for until the next rescan, however far away that is.
        if (errno == ESRCH) endedSinceScan = true;
        continue;
      }
      waits.push_back({fd.get(), POLLIN, 0});
      descriptors.push_back(std::move(fd));
    }
    if (endedSinceScan) continue;
    ::poll(waits.data(), waits.size(), static_cast<int>(pollInterval.count()));
  }
}

}  // namespace tavlo
