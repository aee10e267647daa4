#include "platform/FileIO.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace tavlo::FileIO {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

int openForReading(const std::string& path, int flags = 0) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Hands what is left of `fd` to take(chunk) as it arrives, up to its end.
template <class Take>
void readChunks(int fd, const std::string& path, Take&& take) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    if (count == 0) return;
    take(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
}

std::string readAll(int fd, const std::string& path, std::size_t maxBytes = std::string::npos) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("cannot read file", path, errno);
  if (S_ISDIR(info.st_mode)) fail("cannot read file", path, EISDIR);
  std::string bytes;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(info.st_size), maxBytes));
  }
  readChunks(fd, path, [&](std::string_view chunk) {
    // The file may grow while it is read, so the size is checked as it arrives.
    if (chunk.size() > maxBytes - bytes.size()) fail("file is too large", path, EFBIG);
    bytes.append(chunk);
  });
  return bytes;
}

// Files that must be regular are opened without blocking (a named pipe with
// no writer would otherwise hold the open for ever).
int openRegularForReading(const std::string& path) {
  return openForReading(path, O_NONBLOCK | O_NOCTTY);
}

// Refuses what `fd` (from openRegularForReading) holds unless it is a regular
// file, then lets it block again; returns its size.
std::uintmax_t checkRegular(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail("cannot read file", path, errno);
  if (S_ISDIR(info.st_mode)) fail("cannot read file", path, EISDIR);
  if (!S_ISREG(info.st_mode)) fail("not a regular file", path, EINVAL);
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return static_cast<std::uintmax_t>(info.st_size);
}

std::optional<std::string> readRegular(const std::string& path, std::size_t maxBytes, bool missingIsNothing) {
  int fd = openRegularForReading(path);
  if (fd < 0) {
    if (missingIsNothing && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    fail("cannot read file", path, errno);
  }
  UniqueFD file(fd);
  if (checkRegular(fd, path) > maxBytes) fail("file is too large", path, EFBIG);
  return readAll(fd, path, maxBytes);
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open folder", folder, errno);
  UniqueFD guard(fd);
  // Some file systems cannot sync a folder; the rename itself has happened.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail("cannot flush folder", folder, errno);
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file beside `path` with exactly `mode`, filled by
// fill(fd, temporaryPath) and flushed to disk; returns its path. Removes it
// again on failure.
template <class Fill>
std::string writeTemporary(const std::string& path, mode_t mode, Fill&& fill) {
  std::string folder = Folders::parentPath(path);
  // The temporary name must fit a folder entry (255 bytes) even when the
  // file's own name nearly fills one: the name part is cut at a character
  // boundary.
  constexpr std::size_t maxNameBytes = 255;
  constexpr std::string_view tail = ".tavlo-XXXXXX";
  std::string name = fileName(path);
  name.resize(Text::characterBoundary(name, maxNameBytes - 1 - tail.size()));
  std::string pattern = folder + "/." + name + std::string(tail);
  std::vector<char> made(pattern.begin(), pattern.end());
  made.push_back('\0');
  int fd = ::mkostemp(made.data(), O_CLOEXEC);
  if (fd < 0) fail("cannot create temporary file", path, errno);
  std::string temporary(made.data());
  UniqueFD file(fd);
  try {
    fill(fd, temporary);
    if (::fchmod(fd, mode) != 0) fail("cannot set file mode", temporary, errno);
    if (::fsync(fd) != 0) fail("cannot flush file", temporary, errno);
    if (file.close() != 0) fail("cannot write file", temporary, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

std::string writeTemporary(const std::string& path, std::string_view bytes, mode_t mode) {
  return writeTemporary(path, mode,
                        [&](int fd, const std::string& temporary) { writeAll(fd, bytes, temporary); });
}

// Copies what is left of `from` to `to`: inside the kernel where the file
// systems allow it, so a large file never passes through this process's
// memory, and by reading and writing where they do not.
void copyAll(int from, int to, const std::string& fromPath, const std::string& toPath) {
  for (;;) {
    const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
    if (count > 0) continue;
    if (count < 0 && errno == EINTR) continue;
    // End of file, or no kernel copy between these two: some file systems
    // answer 0 instead of refusing, so whatever is left is read here.
    if (count == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EBADF)
      break;
    fail("cannot copy file", toPath, errno);
  }
  readChunks(from, fromPath, [&](std::string_view chunk) { writeAll(to, chunk, toPath); });
}

// Puts `temporary` at `path` unless something is there already; removes the
// temporary either way.
bool moveNew(const std::string& temporary, const std::string& path) {
  try {
    if (moveWithoutReplacing(temporary, path)) return true;
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

std::string readFile(const std::string& path) {
  int fd = openForReading(path);
  if (fd < 0) fail("cannot read file", path, errno);
  UniqueFD file(fd);
  return readAll(fd, path);
}

std::optional<std::string> readFileIfExists(const std::string& path) {
  int fd = openForReading(path);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail("cannot read file", path, errno);
  }
  UniqueFD file(fd);
  return readAll(fd, path);
}

std::optional<std::string> readRegularFileIfExists(const std::string& path, std::size_t maxBytes) {
  return readRegular(path, maxBytes, true);
}

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
  return *readRegular(path, maxBytes, false);
}

void replaceAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode) {
  mode_t mode = newFileMode & 07777;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) fail("cannot replace a folder", path, EISDIR);
    if (S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    fail("cannot replace file", path, errno);
  }
  std::string temporary = writeTemporary(path, bytes, mode);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot replace file", path, error);
  }
  syncFolder(Folders::parentPath(path));
}

bool writeNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return false;
  return moveNew(writeTemporary(path, bytes, mode & 07777), path);
}

bool copyToNewFile(const std::string& from, const std::string& path, mode_t mode) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return false;
  int fd = openRegularForReading(from);
  if (fd < 0) fail("cannot read file", from, errno);
  UniqueFD source(fd);
  checkRegular(fd, from);
  return moveNew(
      writeTemporary(path, mode & 07777,
                     [&](int to, const std::string& temporary) { copyAll(fd, to, from, temporary); }),
      path);
}

bool createExclusive(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  UniqueFD file(fd);
  try {
    writeAll(fd, bytes, path);
    if (::fsync(fd) != 0) fail("cannot flush file", path, errno);
    if (file.close() != 0) fail("cannot write file", path, errno);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to) {
  int error = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // File systems without the no-replace rename: a hard link is as exclusive.
    error = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (error == 0) ::unlink(from.c_str());
  }
  if (error == EEXIST) return false;
  if (error != 0) fail("cannot move file", to, error);
  syncFolder(Folders::parentPath(to));
  return true;
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("cannot write file", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace tavlo::FileIO
