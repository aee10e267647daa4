#pragma once
// The user's folders on Linux: the real home from the user database, the XDG
// data and cache folders of the application, the per-user runtime folder, and
// private folders (mode 0700) for user data and the bridge socket.

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::Folders {

// The home directory of the process's real user from the user database, so that
// programs started with a reduced or changed environment agree on it. Falls back
// to $HOME, then "/", when the database has no entry or no home field.
std::string realHomeDirectory();

// "/run/user/<uid>" when it exists as a real directory (not a symbolic link)
// owned by the real user with mode 0700; nothing otherwise.
std::optional<std::string> userRuntimeDirectory();

// $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share; the
// application's folder below it is named by its bundle identifier.
std::string dataHome();
std::string appDataFolder();
// $XDG_CACHE_HOME when absolute, else <home>/.cache; and the application's folder.
std::string cacheHome();
std::string appCacheFolder();
// $XDG_CONFIG_HOME when absolute, else <home>/.config: where other programs
// (the AI clients) keep their settings.
std::string configHome();

// Creates `path` and every missing folder above it with mode 0700 (exactly,
// whatever the umask); existing folders are left as they are. Throws
// std::filesystem::filesystem_error when a folder cannot be made.
void makePrivateFolders(const std::string& path);

// True when `path` is a real directory (lstat: not a symbolic link), owned by
// the real user, with no permission bits for group or others.
bool isPrivateFolder(const std::string& path);

// The folder part of a path: everything before the last "/" ("/" for "/x",
// "." when there is no slash).
std::string parentPath(std::string_view path);

}  // namespace tavlo::Folders
