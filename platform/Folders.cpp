/*
 * Works out the user's folders on Linux: the home comes from the user database before $HOME, each
 * XDG base folder takes its environment variable only when that holds an absolute path, and the
 * application's data and cache folders add the bundle identifier below them. makePrivateFolders
 * builds a path one level at a time with mode 0700, and isPrivateFolder checks the same ownership
 * and mode rules that userRuntimeDirectory relies on. parentPath is string handling only and
 * touches no file.
 */
#include "platform/Folders.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/AppIdentity.h"

namespace tavlo::Folders {

namespace {

// Starts with the size sysconf suggests, or 4096 when it gives -1 or 0, and doubles on ERANGE. A
// missing entry or an empty home field gives nothing, so the caller falls back.
std::optional<std::string> homeFromUserDatabase() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // Growth stops at 1 << 20 bytes (4096, 8192, … 1048576); an ERANGE at that size falls through
    // to the next check and gives nothing.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// An unset, empty or relative value counts as unset, so the caller uses its default below the home
// folder.
std::optional<std::string> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string realHomeDirectory() {
  if (auto home = homeFromUserDatabase()) return *home;
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

std::optional<std::string> userRuntimeDirectory() {
  // The uid is written in decimal, e.g. uid 1000 gives "/run/user/1000", and the folder must pass
  // isPrivateFolder before it is offered.
  std::string path = "/run/user/" + std::to_string(::getuid());
  if (!isPrivateFolder(path)) return std::nullopt;
  return path;
}

std::string configHome() {
  return absoluteEnvironmentPath("XDG_CONFIG_HOME").value_or(realHomeDirectory() + "/.config");
}

std::string dataHome() {
  return absoluteEnvironmentPath("XDG_DATA_HOME").value_or(realHomeDirectory() + "/.local/share");
}

std::string appDataFolder() {
  return dataHome() + "/" + std::string(AppIdentity::bundleIdentifier);
}

std::string cacheHome() {
  return absoluteEnvironmentPath("XDG_CACHE_HOME").value_or(realHomeDirectory() + "/.cache");
}

std::string appCacheFolder() {
  return cacheHome() + "/" + std::string(AppIdentity::bundleIdentifier);
}

void makePrivateFolders(const std::string& path) {
  if (path.empty()) return;
  // Walk down from the root so that each folder made gets 0700 at once (mkdir's
  // mode is masked by the umask, so it is set again explicitly).
  std::size_t position = 0;
  // Each find starts one past the last slash, so a leading "/" never yields the root as a prefix.
  // "/a/b" gives "/a" and then "/a/b", after which position is npos and the loop ends.
  while (position != std::string::npos) {
    position = path.find('/', position + 1);
    std::string prefix = path.substr(0, position);
    // A doubled or trailing slash ("/a//b", "/a/") gives a prefix ending in "/" that names a
    // folder already handled, so it is skipped.
    if (prefix.empty() || prefix.back() == '/') continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      if (::chmod(prefix.c_str(), 0700) != 0) {
        throw std::filesystem::filesystem_error("cannot set the mode of folder", prefix,
                                                std::error_code(errno, std::generic_category()));
      }
      continue;
    }
    // errno is saved first because the stat below may overwrite it.
    int error = errno;
    struct stat status {};
    // stat follows links, so a link to a folder counts as an existing folder. Something else
    // already at the name is reported as ENOTDIR rather than EEXIST.
    if (error == EEXIST && ::stat(prefix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    throw std::filesystem::filesystem_error(
        "cannot make folder", prefix,
        std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category()));
  }
}

// lstat does not follow a link, so a link to a private folder is refused; a missing path gives
// false.
bool isPrivateFolder(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// "a/b/c" gives "a/b", "/x" gives "/", "x" gives ".", and "a/" gives "a".
std::string parentPath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace tavlo::Folders
