#include "mcpkit/MCPUnixSocket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"

namespace tavlo::MCPUnixSocket {

namespace {

constexpr int listenBacklog = 16;
constexpr std::size_t readChunkBytes = 65536;
// How long a listen waits on a connect to a possibly stale socket.
constexpr int staleCheckSeconds = 2;

[[noreturn]] void failWithErrno(const std::string& prefix, int error) {
  throw SocketError(prefix + systemErrorText(error));
}

sockaddr_un makeAddress(const std::string& path) {
  // Linux takes an address that begins with a NUL byte as an abstract socket: no
  // file, no folder and no file mode to keep other users out.
  if (path.empty()) throw SocketError("the socket path is empty");
  if (path.find('\0') != std::string::npos) throw SocketError("the socket path holds a NUL byte");
  if (path.size() > maxPathBytes) throw SocketError("socket path is longer than 103 bytes: " + path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

UniqueFD makeSocket() {
  UniqueFD fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) failWithErrno("socket(): ", errno);
  return fd;
}

void setTimeout(int fd, int option, int seconds) {
  timeval value{};
  value.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// A folder in which only this user (or root) can add, remove or rename files.
void requireSafeFolder(const std::string& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) failWithErrno("lstat(" + folder + "): ", errno);
  bool safe = S_ISDIR(status.st_mode) && (status.st_uid == ::getuid() || status.st_uid == 0) &&
              ((status.st_mode & 022) == 0 || (status.st_mode & S_ISVTX) != 0);
  if (!safe) throw SocketError("the socket's folder is not private to this user: " + folder);
}

bool isOwnSocket(const struct stat& status) {
  return S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

bool someoneListensOn(const std::string& path) {
  try {
    UniqueFD live(connect(path, staleCheckSeconds));
    return true;
  } catch (const SocketError&) {
    return false;
  }
}

// Clears the way for a new listener: refuses a live one, removes a stale socket of
// this user, and never removes anything else (a mistaken path must not cost a file).
void removeStaleSocket(const std::string& path) {
  if (someoneListensOn(path)) throw SocketError("another process is already listening on " + path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;  // nothing there (or unreachable: bind reports it)
  if (!isOwnSocket(status)) {
    throw SocketError("not removing " + path + ": it is not a socket left by this user");
  }
  ::unlink(path.c_str());
}

bool isTemporaryAcceptError(int error) {
  return error == EINTR || error == ECONNABORTED || error == EPROTO;
}

bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Waits until `fd` is readable or the deadline passes (then fails as a timed-out read would).
void awaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) failWithErrno("read: ", ETIMEDOUT);
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) failWithErrno("read: ", errno);
  }
}

}  // namespace

int connect(const std::string& path, int connectTimeoutSeconds) {
  sockaddr_un address = makeAddress(path);
  UniqueFD fd = makeSocket();
  setTimeout(fd.get(), SO_SNDTIMEO, connectTimeoutSeconds);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failWithErrno("connect(" + path + "): ", errno);
  }
  if (!peerIsSameUser(fd.get())) {
    throw SocketError("connect(" + path + "): the listener runs as another user");
  }
  return fd.release();
}

void prepareFolder(const std::string& folder) {
  Folders::makePrivateFolders(folder);
  requireSafeFolder(folder);
}

int listen(const std::string& path) {
  sockaddr_un address = makeAddress(path);
  prepareFolder(Folders::parentPath(path));
  removeStaleSocket(path);

  UniqueFD fd = makeSocket();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failWithErrno("bind(" + path + "): ", errno);
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), listenBacklog) != 0) failWithErrno("listen(" + path + "): ", errno);
  return fd.release();
}

std::optional<int> accept(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    int error = errno;
    if (isTemporaryAcceptError(error)) continue;
    if (isResourceShortage(error)) {
      // Another connection will close soon; spinning would only burn the CPU.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd wait{listener, POLLIN, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    return std::nullopt;  // closed, shut down or not a listener
  }
}

void shutdownListener(int listener) {
  ::shutdown(listener, SHUT_RDWR);
}

bool peerIsSameUser(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) return false;
  ucred credentials{};
  length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

std::optional<std::int64_t> peerProcess(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
    return std::nullopt;
  return credentials.pid;
}

std::optional<std::int64_t> processStart(std::int64_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The name, in parentheses, may hold blanks and parentheses of its own;
  // the start time is the 20th field after it.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  for (int i = 0; i < 20; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::int64_t ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return ticks;
}

void setTimeouts(int fd, int seconds) {
  setTimeout(fd, SO_RCVTIMEO, seconds);
  setTimeout(fd, SO_SNDTIMEO, seconds);
}

void writeLine(int fd, std::string_view bytes) {
  std::string line;
  line.reserve(bytes.size() + 1);
  line.append(bytes);
  line += '\n';
  std::size_t written = 0;
  bool isSocket = true;
  while (written < line.size()) {
    const char* start = line.data() + written;
    std::size_t count = line.size() - written;
    // send with MSG_NOSIGNAL: a peer that has gone away gives EPIPE, not SIGPIPE.
    ssize_t result = isSocket ? ::send(fd, start, count, MSG_NOSIGNAL) : ::write(fd, start, count);
    if (result < 0 && errno == ENOTSOCK && isSocket) {
      isSocket = false;
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) failWithErrno("write: ", errno);
    written += static_cast<std::size_t>(result);
  }
}

std::optional<std::string> readLine(int fd, std::size_t maxBytes) {
  return readLine(fd, maxBytes, std::nullopt);
}

std::optional<std::string> readLine(int fd, std::size_t maxBytes,
                                    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::string line;
  std::string buffer(readChunkBytes, '\0');
  for (;;) {
    if (deadline) awaitReadable(fd, *deadline);
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failWithErrno("read: ", errno);
    if (count == 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    std::string_view piece(buffer.data(), static_cast<std::size_t>(count));
    std::size_t newline = piece.find('\n');
    if (newline != std::string_view::npos) {
      line.append(piece.substr(0, newline));
      return line;
    }
    line.append(piece);
    if (line.size() > maxBytes) throw SocketError("message too large");
  }
}

bool removeSocketFile(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !isOwnSocket(status)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace tavlo::MCPUnixSocket
