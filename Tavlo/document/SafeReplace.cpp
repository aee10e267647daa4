#include "Tavlo/document/SafeReplace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/FileDescriptor.h"
#include "platform/FileIO.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/UUID.h"

namespace tavlo::SafeReplace {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary file unless released (after the rename).
class Temporary {
 public:
  Temporary(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  int close() { return fd_.close(); }
  void release() { path_.clear(); }

 private:
  std::string path_;
  UniqueFD fd_;
};

void step(const FaultHook& faults, Step which) {
  if (faults) faults(which);
}

}  // namespace

std::string resolvedTarget(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  if (error) return path;
  return resolved.string();
}

void replace(const std::string& path, std::string_view bytes, const Verify& verify, const FaultHook& faults) {
  std::string target = resolvedTarget(path);
  struct stat info {};
  bool exists = ::lstat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) fail("cannot replace file", target, errno);
  if (exists && !S_ISREG(info.st_mode))
    fail("not a regular file", target, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  // Renaming over a file needs only the folder's permission; a file the user
  // may not write, or marked read-only for everyone (also for root), is
  // protected and stays as it is.
  if (exists && ((info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
    fail("file is read-only", target, EACCES);

  std::string folder = Folders::parentPath(target);
  constexpr std::size_t maxNameBytes = 255;
  std::string tail = std::string(temporaryTail) + UUID::random().text().substr(0, 8);
  std::string name = fileName(target);
  name.resize(Text::characterBoundary(name, maxNameBytes - 1 - tail.size()));
  std::string temporaryPath = folder + "/." + name + tail;

  step(faults, Step::createTemporary);
  // A new file gets the creation mode the user's umask allows, as a plain write would.
  mode_t mode = exists ? (info.st_mode & 07777) : 0666;
  int fd;
  do fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("cannot create temporary file", temporaryPath, errno);
  Temporary temporary(temporaryPath, fd);
  if (exists) {
    if (::fchmod(fd, mode) != 0) fail("cannot set file mode", temporaryPath, errno);
    // Keeping the owner and group works only where we may; a file of our own stays ours.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) { /* not permitted: keep ours */
    }
  }

  std::size_t half = bytes.size() / 2;
  FileIO::writeAll(fd, bytes.substr(0, half), temporaryPath);
  step(faults, Step::write);
  FileIO::writeAll(fd, bytes.substr(half), temporaryPath);
  step(faults, Step::flush);
  if (::fsync(fd) != 0) fail("cannot flush file", temporaryPath, errno);
  if (temporary.close() != 0) fail("cannot write file", temporaryPath, errno);

  step(faults, Step::readBack);
  std::string readBack = FileIO::readFile(temporaryPath);
  step(faults, Step::verify);
  if (verify) verify(readBack);

  step(faults, Step::rename);
  if (::rename(temporaryPath.c_str(), target.c_str()) != 0) fail("cannot replace file", target, errno);
  temporary.release();
  // The new file is in place: a folder that cannot be flushed (some file
  // systems refuse) does not make the save a failure.
  int folderFD = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFD >= 0) {
    ::fsync(folderFD);
    ::close(folderFD);
  }
}

}  // namespace tavlo::SafeReplace
