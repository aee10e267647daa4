#include "TavloMCP/AppConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/AppIdentity.h"
#include "platform/Folders.h"
#include "platform/Launcher.h"
#include "platform/Text.h"

extern char** environ;

namespace tavlo {

namespace {

constexpr std::string_view notRunningText = "Tavlo is not running. Ask the user to open Tavlo.";
constexpr std::string_view noAnswerText =
    "Tavlo did not start answering within 45 seconds. If an older Tavlo without AI support is open, ask the "
    "user to quit it; otherwise ask them to open Tavlo and try again.";
constexpr std::string_view closedText =
    "Tavlo closed the connection without answering (it may have quit). Try again.";
constexpr std::string_view emptySocketText =
    "The TAVLO_MCP_SOCKET setting for Tavlo in this AI app is empty. Ask the user to remove it or set it to "
    "a "
    "socket path.";
constexpr std::string_view notAToolResultText =
    "Tavlo answered with something that is not a tool result. Ask the user to restart Tavlo, then try again.";
constexpr std::string_view cancelledText = "The call was cancelled.";
constexpr std::size_t maxErrorLineBytes = 500;
constexpr auto retryInterval = std::chrono::milliseconds(300);

// How long an answer the application sent before hanging up may take to be
// readable once writing the request failed.
constexpr auto sentAnswerWait = std::chrono::seconds(1);

// Writes the request line and reads the answer line. The application answers a
// connection it has no room for at once, without reading the request, and
// hangs up: a request longer than the socket buffers then fails to write,
// and the answer already sent is still the one to give.
std::optional<std::string> exchange(int fd, const std::string& line) {
  try {
    MCPUnixSocket::writeLine(fd, line);
  } catch (const MCPUnixSocket::SocketError&) {
    std::optional<std::string> sent;
    try {
      sent = MCPUnixSocket::readLine(fd, MCPUnixSocket::maxLineBytes,
                                     std::chrono::steady_clock::now() + sentAnswerWait);
    } catch (const MCPUnixSocket::SocketError&) {
      // Nothing was sent: the failed write is what happened.
    }
    if (sent) return sent;
    throw;
  }
  return MCPUnixSocket::readLine(fd, MCPUnixSocket::maxLineBytes);
}

// A random (version 4) UUID in upper case: the request id.
std::string newRequestId() {
  static thread_local std::random_device device;
  std::array<unsigned char, 16> bytes;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned value = device();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

// The install root of an application program at <root>/bin/tavlo.
std::string installRootOf(const std::string& appPath) {
  std::filesystem::path path(appPath);
  return path.parent_path().parent_path().string();
}

// A descriptor that becomes readable when the process ends; -1 when there is
// none to be had (no id, an old kernel): the launch is then only waited for.
int processHandle(int pid) {
  if (pid <= 0) return -1;
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Sleeps for the interval, or less when the process ends; whether it has ended.
bool waitForEnd(const UniqueFD& process, std::chrono::milliseconds interval) {
  if (!process) {
    std::this_thread::sleep_for(interval);
    return false;
  }
  pollfd watched{process.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&watched, 1, static_cast<int>(interval.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// The first line of the file with text, cut to a readable length; none when empty.
// The line without terminal control sequences (colours, cursor moves, titles)
// and control characters: the application's error output is meant for a
// terminal, and the AI, or a terminal showing its transcript, must get only
// the words. Sequences are read as ECMA-48 has them, in their 7-bit form (ESC
// and a letter) and their 8-bit form (the C1 character in UTF-8).
std::string withoutTerminalControls(std::string_view line) {
  const auto byte = [&](std::size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0; };
  // The C1 control at i as the character after ESC in its 7-bit form, or 0.
  const auto introducer = [&](std::size_t i) -> unsigned char {
    if (byte(i) == 0x1B) return byte(i + 1);
    if (byte(i) == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return byte(i + 1) - 0x40;
    return 0;
  };
  std::string plain;
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = byte(i);
    if (c != 0x1B && !introducer(i)) {
      if (c >= 0x20 && c != 0x7F) plain += static_cast<char>(c);
      ++i;
      continue;
    }
    const unsigned char kind = introducer(i);
    i += 2;
    if (kind == '[') {
      // Parameters and intermediates, then one final byte.
      while (i < line.size() && (byte(i) < 0x40 || byte(i) > 0x7E)) ++i;
      ++i;
    } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
      // A control string, ended by BEL or the string terminator.
      while (i < line.size() && byte(i) != 0x07 && introducer(i) != '\\') ++i;
      i += byte(i) == 0x07 ? 1 : 2;
    }
  }
  return plain;
}

// The first line with words of what the launched application wrote to its
// error output, read from the descriptor the launcher wrote through, never
// from the file's name, which someone else may have given another file since.
std::optional<std::string> firstLine(int fd) {
  if (fd < 0) return std::nullopt;
  std::string text(64 * 1024, '\0');
  ssize_t got;
  do {
    got = ::pread(fd, text.data(), text.size(), 0);
  } while (got < 0 && errno == EINTR);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line(Text::trimmed(withoutTerminalControls(std::string_view(text).substr(start, end - start))));
    start = end + 1;
    if (line.empty()) continue;
    if (line.size() > maxErrorLineBytes) line.resize(Text::characterBoundary(line, maxErrorLineBytes));
    return Text::isValidUTF8(line) ? line : Text::repairUTF8(line);
  }
  return std::nullopt;
}

std::optional<UniqueFD> tryConnect(const std::string& path) {
  try {
    return UniqueFD(MCPUnixSocket::connect(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

AppConnection::AppConnection(const Environment& environment,
                             const std::optional<std::string>& helperExecutable) {
  std::optional<std::string> installRoot;
  if (auto app = environment.find("TAVLO_MCP_APP"); app != environment.end()) {
    appPath = app->second;
    installRoot = installRootOf(app->second);
  } else if (helperExecutable) {
    appPath = containingApplication(*helperExecutable);
    if (appPath) installRoot = installRootOf(*appPath);
  }
  bundleIdentifier = std::string(AppIdentity::bundleIdentifier);
  appVersion = MCPBridge::appVersion(installRoot ? MCPBridge::readAppInfo(*installRoot) : std::nullopt);
  if (auto socket = environment.find("TAVLO_MCP_SOCKET"); socket != environment.end()) {
    socketPath = socket->second;
  } else {
    socketPath = MCPBridge::socketPath(bundleIdentifier, MCPBridge::realHomeDirectory());
  }
  mayLaunch = !environment.contains("TAVLO_MCP_NO_LAUNCH");
}

AppConnection AppConnection::fromProcess() {
  Environment environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  std::optional<std::string> executable;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) executable = self.string();
  return AppConnection(environment, executable);
}

std::optional<std::string> AppConnection::containingApplication(const std::string& helperExecutable) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(helperExecutable, error);
  if (error) return std::nullopt;
  std::filesystem::path folder = resolved.parent_path();
  if (folder.filename() != "tavlo" || folder.parent_path().filename() != "libexec") return std::nullopt;
  return (folder.parent_path().parent_path() / "bin" / "tavlo").string();
}

void CallCancel::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  // Wakes the call's read and tells the application; the call thread closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CallCancel::cancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

bool CallCancel::attach(int fd) {
  std::lock_guard guard(lock_);
  if (cancelled_) return false;
  fd_ = fd;
  return true;
}

void CallCancel::detach() {
  std::lock_guard guard(lock_);
  fd_ = -1;
}

JSONValue AppConnection::call(std::string_view tool, const JSONValue& arguments,
                              const std::optional<std::string>& client, CallCancel* cancel) const {
  // An empty path would name no socket file at all; neither end uses one.
  if (socketPath.empty()) return MCPBridge::textResult(emptySocketText, true);
  try {
    MCPBridge::Request request(newRequestId(), std::string(tool), arguments, client);
    std::string line = request.encoded();
    auto [socket, launched] = connectOrLaunch();
    if (cancel && !cancel->attach(socket.get())) return MCPBridge::textResult(cancelledText, true);
    // Detached before the socket closes: its number may be reused at once.
    struct Detach {
      CallCancel* cancel;
      ~Detach() {
        if (cancel) cancel->detach();
      }
    } detach{cancel};
    MCPUnixSocket::setTimeouts(socket.get(), callTimeoutSeconds);
    std::optional<std::string> answer = exchange(socket.get(), line);
    if (!answer) return MCPBridge::textResult(closedText, true);
    // The answer's bridge version and id are taken as they come.
    JSONValue result = MCPBridge::Response::decode(*answer).result;
    // The client would wait for a result it cannot read until its own time-out.
    if (!result.objectValue()) return MCPBridge::textResult(notAToolResultText, true);
    return launched ? MCPBridge::addingNote(MCPBridge::relaunchNote, result) : result;
  } catch (const ConnectionFailure& failure) {
    return MCPBridge::textResult(failure.message(), true);
  } catch (const std::exception& error) {
    return MCPBridge::textResult("Could not talk to Tavlo: " + std::string(error.what()), true);
  }
}

std::pair<UniqueFD, bool> AppConnection::connectOrLaunch() const {
  if (std::optional<UniqueFD> socket = tryConnect(socketPath)) return {std::move(*socket), false};
  if (!mayLaunch) throw ConnectionFailure(std::string(notRunningText));

  // One launch at a time, across helpers and threads: whoever waited for the
  // lock finds the application that the holder started and connects to it.
  std::optional<Launcher::FileLock> lock;
  try {
    Folders::makePrivateFolders(Folders::parentPath(socketPath));
    lock = Launcher::FileLock::acquire(socketPath + ".lock", launchTimeoutSeconds + 15);
  } catch (const std::exception&) {
    // Without a lock two applications may start; the second finds the socket
    // taken and the calls still reach the first.
  }
  if (std::optional<UniqueFD> socket = tryConnect(socketPath)) return {std::move(*socket), false};

  const std::string errors = launchErrorsPath();
  // Read only while the launch is in doubt. The application keeps writing to
  // it, unnamed, and nothing of it is left beside the socket.
  struct RemoveErrors {
    const std::string& path;
    ~RemoveErrors() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removeErrors{errors};
  // A new file, never through a link: whatever stood at the name (an earlier
  // launch's file, a link to another file) is neither written nor read.
  std::error_code ignored;
  std::filesystem::remove(errors, ignored);
  UniqueFD errorOutput(::open(errors.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  UniqueFD launched(processHandle(launch(errorOutput.get())));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(launchTimeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool ended = waitForEnd(launched, retryInterval);
    if (std::optional<UniqueFD> socket = tryConnect(socketPath)) return {std::move(*socket), true};
    if (!ended) continue;
    // An application that cannot start (no display to reach) quits at once and
    // says why on its error output. One that quits silently may have handed
    // over to another (a wrapper): its socket may still come.
    if (std::optional<std::string> line = firstLine(errorOutput.get()))
      throw ConnectionFailure(
          "Tavlo quit as soon as it started, saying \u201C" + *line + "\u201D" +
          (std::string_view(".!?").find(line->back()) == std::string_view::npos ? "." : "") +
          " Ask the user to open Tavlo on their desktop, then try again.");
    launched.reset();
  }
  throw ConnectionFailure(std::string(noAnswerText));
}

int AppConnection::launch(int errorOutput) const {
  std::vector<std::string> arguments = {std::string(MCPBridge::launchedByAIArgument)};
  Launcher::Outcome outcome = Launcher::launchDetached(appPath.value_or("tavlo"), arguments, errorOutput);
  switch (outcome.kind) {
    case Launcher::Outcome::Kind::started:
      return outcome.pid;
    case Launcher::Outcome::Kind::forkFailed:
    case Launcher::Outcome::Kind::execFailed:
      throw ConnectionFailure("Could not start Tavlo: " + systemErrorText(outcome.error));
    case Launcher::Outcome::Kind::launcherFailed:
      throw ConnectionFailure("Could not start Tavlo (the launcher exited with " +
                              std::to_string(outcome.status) + ").");
  }
  return -1;
}

}  // namespace tavlo
