/*
 * Keeps to one running application per user and lets later launches pass their files to it.
 * claim() first tries the instance lock. If it gets it, it also takes the store lock and starts
 * listening on the socket. If another process holds it, claim() sends the request over the socket
 * and retries until its patience runs out. serve() runs an accept thread that decodes each request
 * line, posts the handler to the main executor and answers "ok". stopServing() ends that thread.
 * When a lock or the socket cannot be set up, the launch still runs and the reason is kept for
 * startProblem().
 */
#include "Tavlo/document/SingleInstance.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/Folders.h"

namespace tavlo {
namespace {

// The first word of every request line; decode() refuses a line that starts with anything else, so
// stray clients on the socket get no answer.
constexpr std::string_view requestWord = "tavlo-open/1";
constexpr std::string_view acceptedAnswer = "ok";
constexpr int exchangeTimeoutSeconds = 5;
static_assert(MCPBridge::instanceSocketName == SingleInstance::socketName);

// Plain bytes are the printable ASCII ones other than space and '%'. Spaces separate words in a
// request line, so a space inside a path must be escaped.
bool isPlain(unsigned char c) {
  return c > ' ' && c < 0x7f && c != '%';
}

// Each byte that is not plain becomes "%" and two uppercase hex digits, so any byte of a path
// survives. For example "a b" becomes "a%20b", and a byte 0xE9 becomes "%E9".
std::string percentEncoded(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (isPlain(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Only uppercase hex digits are accepted, matching what percentEncoded writes; "%e9" is refused.
std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// This is the inverse of percentEncoded. A raw non-plain byte, a '%' without two more characters
// after it, or a bad hex digit makes the whole word invalid.
std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (!isPlain(static_cast<unsigned char>(text[i]))) return std::nullopt;
      out += text[i];
      continue;
    }
    // With "%4" (size 2), i + 2 is 2, which is not below the size, so the escape is cut short and
    // refused; "%41" (size 3) decodes to "A".
    if (i + 2 >= text.size()) return std::nullopt;
    auto high = hexDigit(text[i + 1]);
    auto low = hexDigit(text[i + 2]);
    if (!high || !low) return std::nullopt;
    out += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  return out;
}

// Splits on every single space and keeps empty parts. An empty line gives one empty word, and "a
// b" gives "a", "", "b", so decode() later refuses a doubled or trailing space as an empty file.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t space = line.find(' ', start);
    if (space == std::string_view::npos) space = line.size();
    result.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return result;
}

// An advisory lock on a file of a private folder; none when another process holds it.
UniqueFD lockFile(const std::string& path) {
  // The file is created if missing with owner-only permissions. O_NOFOLLOW refuses a symbolic link
  // planted at the lock's name.
  UniqueFD fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    throw SingleInstance::Error("Tavlo cannot use its lock file " + path + ": " + systemErrorText(errno));
  }
  // The lock is non-blocking: EWOULDBLOCK means another process holds it, which is answered with
  // an empty descriptor rather than an error. EINTR just tries again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return UniqueFD();
    throw SingleInstance::Error("Tavlo cannot lock " + path + ": " + systemErrorText(errno));
  }
  return fd;
}

// Turns the folder helper's filesystem_error into the user-facing Error type that claim() and
// takeStoreLock() handle.
void makePrivate(const std::string& folder) {
  try {
    Folders::makePrivateFolders(folder);
  } catch (const std::filesystem::filesystem_error& error) {
    throw SingleInstance::Error("Tavlo cannot make its folder " + folder + ": " + error.code().message());
  }
}

}  // namespace

// The socket path is fixed here, so handOver() and listen() use the same file.
SingleInstance::SingleInstance(std::string folder, std::string storeFolder)
    : folder_(std::move(folder)),
      storeFolder_(std::move(storeFolder)),
      socketPath_(folder_ + "/" + socketName) {}

SingleInstance::~SingleInstance() {
  stopServing();
}

// The instance folder is the bridge socket's parent, so instances that use different bridge
// sockets also use different instance locks and sockets.
std::string SingleInstance::applicationFolder() {
  return Folders::parentPath(MCPBridge::socketPathFromEnvironment());
}

// Builds a line such as "tavlo-open/1 user /a/x%20y.csv". There is one word for the origin, then
// one percent-encoded word for each file.
std::string SingleInstance::encode(const Request& request) {
  std::string line(requestWord);
  line += request.launchedByAI ? " ai" : " user";
  for (const auto& file : request.files) line += " " + percentEncoded(file);
  return line;
}

// Needs at least the request word and an origin word; "user" and "ai" are the only origins
// accepted. Zero files is a valid request.
std::optional<SingleInstance::Request> SingleInstance::decode(std::string_view line) {
  std::vector<std::string_view> parts = words(line);
  if (parts.size() < 2 || parts[0] != requestWord) return std::nullopt;
  Request request;
  if (parts[1] == "ai") {
    request.launchedByAI = true;
  } else if (parts[1] != "user") {
    return std::nullopt;
  }
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::optional<std::string> file = percentDecoded(parts[i]);
    // An empty file word can only come from a doubled or trailing space, so it is refused rather
    // than handed on as an empty path.
    if (!file || file->empty()) return std::nullopt;
    request.files.push_back(std::move(*file));
  }
  return request;
}

bool SingleInstance::tryLock() {
  // The folder is checked like the socket's: a lock file in a folder another
  // user controls could be held or replaced by that user.
  MCPUnixSocket::prepareFolder(folder_);
  // The descriptor is kept in lock_; the lock lasts as long as it stays open.
  lock_ = lockFile(folder_ + "/" + lockName);
  return static_cast<bool>(lock_);
}

// Called when the lock or the socket could not be set up. The instance lock is given back and the
// reason is kept for startProblem(). The store lock is still taken unless it is already held or
// already known to fail. Errors thrown from takeStoreLock() here pass out of claim().
SingleInstance::Claim SingleInstance::runWithoutHandOver(const std::string& problem) {
  // Without our lock a later launch does not wait for an answer that cannot
  // come; the store lock still keeps it from sharing our recovery store.
  lock_.reset();
  handOverProblem_ = problem;
  if (!storeLock_ && storeProblem_.empty()) takeStoreLock();
  return Claim::running;
}

// A store folder that cannot be made or locked is noted and tolerated. A store lock held by
// another process ends this launch with an Error, whose wording depends on whether the hand-over
// was also unavailable.
void SingleInstance::takeStoreLock() {
  try {
    makePrivate(storeFolder_);
    storeLock_ = lockFile(storeFolder_ + "/" + storeLockName);
  } catch (const Error& error) {
    // Nothing can be kept in a store that cannot even hold its lock (a
    // read-only home): the application still runs.
    storeProblem_ = error.what();
    return;
  }
  // The empty descriptor means another running instance owns this recovery store. The instance
  // lock is released before throwing, because this launch will not run.
  if (!storeLock_) {
    lock_.reset();
    if (!handOverProblem_.empty()) {
      throw Error("Another Tavlo is running and uses the same recovery folder (" + storeFolder_ +
                  "), and this launch cannot hand its files to it (" + handOverProblem_ +
                  "). Quit it first.");
    }
    throw Error("Another Tavlo is running with another AI bridge socket and uses the same recovery folder (" +
                storeFolder_ + "). Quit it first.");
  }
}

// Joins the two reasons with "; ", for example "later launches cannot hand their files to this
// one: X; Y". It is empty when neither problem was recorded.
std::string SingleInstance::startProblem() const {
  std::string line;
  if (!handOverProblem_.empty())
    line = "later launches cannot hand their files to this one: " + handOverProblem_;
  if (!storeProblem_.empty()) line += (line.empty() ? "" : "; ") + storeProblem_;
  return line;
}

// Any socket failure (nobody listening, timeout, hang-up) counts as "not handed over", so claim()
// keeps retrying until its deadline.
bool SingleInstance::handOver(const Request& request) {
  try {
    UniqueFD fd(MCPUnixSocket::connect(socketPath_, exchangeTimeoutSeconds));
    MCPUnixSocket::setTimeouts(fd.get(), exchangeTimeoutSeconds);
    MCPUnixSocket::writeLine(fd.get(), encode(request));
    // The answer is read with a 64-byte limit. Only the exact "ok" counts; no answer or any other
    // answer is a failure.
    std::optional<std::string> answer = MCPUnixSocket::readLine(fd.get(), 64);
    return answer && *answer == acceptedAnswer;
  } catch (const MCPUnixSocket::SocketError&) {
    return false;
  }
}

// Each round does one of three things. It takes the lock and becomes the running instance, or it
// hands the request over, or it waits 50 ms and tries again. A failure to even try the lock runs
// the launch without the hand-over.
SingleInstance::Claim SingleInstance::claim(const Request& request, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    bool locked = false;
    try {
      locked = tryLock();
    } catch (const std::exception& error) {
      return runWithoutHandOver(error.what());
    }
    if (locked) {
      // The store lock is taken before listening. A store conflict then throws before a socket
      // file exists that later launches could reach.
      takeStoreLock();
      int listener = -1;
      try {
        listener = MCPUnixSocket::listen(socketPath_);
      } catch (const std::exception& error) {
        return runWithoutHandOver(error.what());
      }
      // listener_ is published under the mutex because serve() and stopServing() read it, and
      // stopServing() may run from the destructor.
      std::lock_guard guard(listenerLock_);
      listener_ = listener;
      return Claim::running;
    }
    // With the default 10-second patience and 50 ms pauses, this makes roughly two hundred
    // attempts before giving up.
    if (handOver(request)) return Claim::handedOver;
    // The running instance is starting (not listening yet) or ending (its
    // lock about to go): look again shortly.
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Error("Tavlo is already running but did not answer; quit it and try again.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Does nothing when not listening or when an accept thread already runs, so calling it twice does
// not start a second thread.
void SingleInstance::serve(MainExecutor& executor, std::function<void(Request)> handler) {
  int listener;
  {
    std::lock_guard guard(listenerLock_);
    if (listener_ < 0 || acceptThread_.joinable()) return;
    listener = listener_;
  }
  // The handler is held by a shared pointer. Each posted task then refers to the one handler
  // instead of carrying its own copy.
  auto shared = std::make_shared<std::function<void(Request)>>(std::move(handler));
  acceptThread_ = std::thread([listener, &executor, shared] {
    ::pthread_setname_np(::pthread_self(), "Tavlo instance");
    while (std::optional<int> connection = MCPUnixSocket::accept(listener)) {
      UniqueFD fd(*connection);
      // Connections from another user are dropped without reading or answering.
      if (!MCPUnixSocket::peerIsSameUser(fd.get())) continue;
      MCPUnixSocket::setTimeouts(fd.get(), exchangeTimeoutSeconds);
      std::optional<Request> request;
      try {
        if (auto line = MCPUnixSocket::readLine(fd.get(), maxRequestBytes)) request = decode(*line);
      } catch (const MCPUnixSocket::SocketError&) {
        // A peer that hung up or stalled before a whole request: nothing was asked, so nothing is lost.
      }
      // A malformed or empty request gets no answer. Its sender then sees a failed hand-over and
      // retries until its own deadline.
      if (!request) continue;  // not a launch of ours: no answer
      // The handler is posted before "ok" is written. A launch that receives "ok" can therefore
      // end, knowing its files are already queued on the main thread.
      executor.post([shared, request = std::move(*request)] { (*shared)(request); });
      try {
        MCPUnixSocket::writeLine(fd.get(), acceptedAnswer);
      } catch (const MCPUnixSocket::SocketError&) {
        // The launch hung up before our answer; its files open here all the same.
      }
    }
  });
}

// listener_ is swapped to -1 under the mutex, so only the first of several calls goes on to tear
// down.
void SingleInstance::stopServing() {
  int listener;
  {
    std::lock_guard guard(listenerLock_);
    if (listener_ < 0) return;
    listener = std::exchange(listener_, -1);
  }
  // The socket file is removed first so that new launches stop finding it. Shutting the listener
  // down then lets the blocked accept return and end the thread's loop.
  MCPUnixSocket::removeSocketFile(socketPath_);
  MCPUnixSocket::shutdownListener(listener);
  // The descriptor is closed only after the thread has ended. Its number cannot be reused while
  // the thread might still be accepting on it.
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listener);
}

}  // namespace tavlo
