#pragma once
// The bridge's transport: a per-user Unix-domain stream socket carrying one
// newline-terminated line each way per connection. Stateless: every operation
// works on a plain descriptor that the caller owns and closes. Every descriptor
// is close-on-exec, and sends never raise SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlo::MCPUnixSocket {

// The error of every operation here; `description` is also its what().
struct SocketError : std::runtime_error {
  explicit SocketError(const std::string& text) : std::runtime_error(text), description(text) {}
  std::string description;
};

// Longest socket path accepted, in UTF-8 bytes. An empty path, or one holding a
// NUL byte, is refused by every operation (it would name an abstract socket).
inline constexpr std::size_t maxPathBytes = 103;
// What both ends use for their time-outs and for the longest line they read.
inline constexpr int callTimeoutSeconds = 120;
inline constexpr std::size_t maxLineBytes = 64u << 20;

// Connects to the socket at `path`. A send time-out is set before connecting,
// since a connect to a listener with a full backlog otherwise waits for ever. A
// listener run by another user is refused. Throws SocketError.
int connect(const std::string& path, int connectTimeoutSeconds = callTimeoutSeconds);

// Makes the folder of a socket: missing folders with mode 0700
// (std::filesystem::filesystem_error when that fails); the folder must not be
// replaceable by another user (owned by this user or root, not writable by
// others unless sticky, not a symbolic link), else SocketError.
void prepareFolder(const std::string& folder);

// Listens on `path` (backlog 16, socket file mode 0600) after preparing its
// folder. A live listener at the path is refused; a file left at the path is
// removed only when it is a socket owned by this user, any other file is
// refused. Throws SocketError.
int listen(const std::string& path);

// The next connection on a listening descriptor. Interrupted and aborted
// connections are retried, a full descriptor table is waited out; nothing only
// once the listener is closed or shut down (see shutdownListener).
std::optional<int> accept(int listener);

// Wakes a thread blocked in accept() on `listener` so that it returns nothing.
// The caller still closes the descriptor.
void shutdownListener(int listener);

// True when `fd` is a Unix-domain socket whose peer runs under this process's
// real user id.
bool peerIsSameUser(int fd);

// The process id of the peer of a connected Unix-domain socket, when known.
std::optional<std::int64_t> peerProcess(int fd);

// When the process started, in clock ticks after boot (/proc/<pid>/stat), when
// known: with its id, it names one process for as long as the system runs.
std::optional<std::int64_t> processStart(std::int64_t pid);

// Receive and send time-outs of whole seconds; failures are ignored.
void setTimeouts(int fd, int seconds);

// Writes the bytes and a newline; the bytes must not hold a newline. Throws
// SocketError ("write: ...").
void writeLine(int fd, std::string_view bytes);

// Reads up to the first newline, which is dropped with anything after it in the
// same read; at end of stream the bytes so far, or nothing when there were none.
// Throws SocketError ("read: ..." or "message too large" once more than maxBytes
// have arrived without a newline).
std::optional<std::string> readLine(int fd, std::size_t maxBytes);
// The same, failing ("read: ...") once the deadline has passed however the
// bytes trickle in: the receive time-out only bounds each single read.
std::optional<std::string> readLine(int fd, std::size_t maxBytes,
                                    std::optional<std::chrono::steady_clock::time_point> deadline);

// Removes the socket file at `path` when it is a socket owned by this user (the
// listener's clean-up); any other file is left alone. True when removed.
bool removeSocketFile(const std::string& path);

}  // namespace tavlo::MCPUnixSocket
