#include "TavloFiles/BackupStore.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "TavloFiles/SafetyFolders.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

namespace fs = std::filesystem;

// Enough for any burst of saves within one second; past it something is wrong
// with the folder and the backup fails rather than looping.
constexpr int maxSuffix = 100000;

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return fs::absolute(path).string();
}

// The last component of a path.
std::string fileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// What follows the last "." of a file name; none for a name that starts with its
// only dot (".profile") or ends with it.
std::string extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return std::string(name.substr(dot + 1));
}

// The most bytes a name in a folder may have on Linux file systems (NAME_MAX).
constexpr std::size_t maxNameBytes = 255;

}  // namespace

BackupStore BackupStore::application() {
  return BackupStore{SafetyFolders::backups(), 10};
}

std::string BackupStore::folderKey(std::string_view bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x01000193u;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string key(8, '0');
  for (int i = 7; i >= 0; --i, hash >>= 4) key[static_cast<std::size_t>(i)] = digits[hash & 0xF];
  return key;
}

std::string BackupStore::stamp(Clock::TimePoint now) {
  Clock::DateTime t = Clock::localDateTime(now);
  return Clock::zeroPadded(t.year, 4) + "-" + Clock::zeroPadded(t.month, 2) + "-" +
         Clock::zeroPadded(t.day, 2) + " " + Clock::zeroPadded(t.hour, 2) + "." +
         Clock::zeroPadded(t.minute, 2) + "." + Clock::zeroPadded(t.second, 2);
}

std::string BackupStore::folderFor(const std::string& file) const {
  std::string path = absolutePath(file);
  return root + "/" + folderName(fileName(path), folderKey(Folders::parentPath(path)));
}

std::string BackupStore::folderName(const std::string& name, const std::string& key) {
  const std::string tail = " (" + key + ")";
  if (name.size() + tail.size() <= maxNameBytes) return name + tail;
  // Cut at a character boundary and marked with the whole name's hash, so
  // two long names that share their start keep their backups apart.
  const std::string mark = "~" + folderKey(name);
  return name.substr(0, Text::characterBoundary(name, maxNameBytes - tail.size() - mark.size())) + mark +
         tail;
}

std::string BackupStore::backUp(const std::string& file, Clock::TimePoint now) const {
  std::string folder = folderFor(file);
  Folders::makePrivateFolders(folder);
  const std::string original = absolutePath(file);

  std::string base = stamp(now);
  std::string ext = extension(fileName(file));
  std::string suffix = ext.empty() ? std::string() : "." + ext;
  // An extension too long for any numbered name is left off.
  if (base.size() + 7 + suffix.size() > maxNameBytes) suffix.clear();
  std::string made;
  for (int number = 1; made.empty(); ++number) {
    if (number > maxSuffix) {
      throw fs::filesystem_error("no free backup name", folder + "/" + base + suffix,
                                 std::make_error_code(std::errc::file_exists));
    }
    std::string name = number == 1 ? base + suffix : base + "_" + Clock::zeroPadded(number, 1) + suffix;
    std::string candidate = folder + "/" + name;
    if (FileIO::copyToNewFile(original, candidate, 0600)) made = candidate;
  }

  // Keep the newest `keep`, counting the new backup, which is never deleted even
  // when a clock set back makes it sort below older ones.
  int kept = 1;
  for (const std::string& backup : backups(file)) {
    if (backup == made) continue;
    if (kept < keep) {
      ++kept;
      continue;
    }
    std::error_code ignored;
    fs::remove(backup, ignored);
  }
  return made;
}

std::vector<std::string> BackupStore::backups(const std::string& file) const {
  std::vector<std::string> names;
  std::string folder;
  try {
    folder = folderFor(file);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '.') continue;
      std::error_code statusError;
      if (it->symlink_status(statusError).type() == fs::file_type::directory) continue;
      names.push_back(std::move(name));
    }
  } catch (...) {
    return {};
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(folder + "/" + name);
  return paths;
}

}  // namespace tavlo
