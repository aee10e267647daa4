#include "Tavlo/ai/AIBridgeServer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <list>
#include <system_error>

#include "mcpkit/MCPUnixSocket.h"
#include "platform/AppIdentity.h"

namespace tavlo {

namespace {

constexpr std::string_view unreadableRequestText =
    "Tavlo could not read the request from its AI helper. Ask the user to restart their AI app (Claude or "
    "Claude Code).";
constexpr std::string_view unfinishedText = "Tavlo did not finish the call.";
constexpr std::string_view unstartedText =
    "Tavlo did not finish the call: it was busy, and the call never started, so nothing changed. Try it "
    "again.";
constexpr std::string_view unsentAnswerText = "Tavlo could not send its answer to this call. Try again.";
constexpr std::string_view busyText = "Tavlo is busy with other calls; try again in a moment.";

// One call's result, written by the main thread and read by the waiting call
// thread, which watches its connection at the same time: `ready` becomes
// readable once the value is in.
struct ResultBox {
  ResultBox() : ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ResultBox() {
    if (ready >= 0) ::close(ready);
  }
  ResultBox(const ResultBox&) = delete;
  ResultBox& operator=(const ResultBox&) = delete;

  std::mutex lock;
  std::optional<JSONValue> value;  // guarded by lock
  const int ready;
};

// Waits until the box is filled (true), the peer hangs up (false) or the
// deadline passes (false). A helper hangs up on a call its client gave up.
bool waitForValue(ResultBox& box, int connection, std::chrono::steady_clock::time_point deadline,
                  bool& hungUp) {
  while (true) {
    {
      std::lock_guard guard(box.lock);
      if (box.value) return true;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched[2] = {{box.ready, POLLIN, 0}, {connection, POLLRDHUP, 0}};
    const int count = box.ready >= 0 ? 2 : 1;
    if (box.ready < 0) watched[0] = watched[1];
    // Without its event the box is looked at now and then.
    const int timeout = static_cast<int>(
        std::min<std::int64_t>(left.count(), box.ready >= 0 ? std::numeric_limits<int>::max() : 50));
    if (::poll(watched, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR) return false;
    const pollfd& peer = watched[count - 1];
    if (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      std::lock_guard guard(box.lock);
      if (box.value) return true;
      hungUp = true;
      return false;
    }
  }
}

// One accepted connection while its thread serves it.
struct Connection {
  int fd;
  std::chrono::steady_clock::time_point accepted;
  bool reading = true;      // its request line has not yet been taken
  bool turnedAway = false;  // told that Tavlo is busy, to make room for a newer one
};

// The busy answer, without an id (the request was never read). Small enough to
// fit the empty send buffer of a fresh connection, so it never blocks.
void answerBusy(int fd) {
  const std::string line = MCPBridge::Response("", MCPBridge::textResult(busyText, true)).encoded() + "\n";
  if (::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // The peer has gone away: nobody is left to tell.
  }
}

}  // namespace

struct AIBridgeServer::Shared : std::enable_shared_from_this<Shared> {
  Shared(MainExecutor& executor, StartingDispatch dispatch, std::chrono::milliseconds timeout,
         std::chrono::milliseconds answerTimeout)
      : executor(executor), dispatch(std::move(dispatch)), timeout(timeout), answerTimeout(answerTimeout) {}

  MainExecutor& executor;
  const StartingDispatch dispatch;
  const std::chrono::milliseconds timeout;
  const std::chrono::milliseconds answerTimeout;
  std::atomic<int> calls = 0;
  // Once the server stops, the executor may go at any moment (the application
  // ends): no call thread may reach it any more. Held while posting.
  std::mutex postLock;
  bool stopped = false;  // guarded by postLock
  // The connections being served, oldest first. A descriptor stays open while
  // its entry is here, so the accept thread may write to it under the lock.
  std::mutex connectionsLock;
  std::list<std::shared_ptr<Connection>> connections;  // guarded by connectionsLock

  // A place for a new connection; none when every place is taken by a call
  // that has sent its request. The oldest connection still sending one (idle,
  // or trickling) is turned away to make room: a legitimate helper sends its
  // line as soon as it connects, so a connection that is still sending is old.
  std::shared_ptr<Connection> admit(int fd) {
    std::lock_guard guard(connectionsLock);
    const auto counted = std::count_if(connections.begin(), connections.end(),
                                       [](const auto& connection) { return !connection->turnedAway; });
    if (counted >= maxCallThreads) {
      auto idle = std::find_if(connections.begin(), connections.end(), [](const auto& connection) {
        return connection->reading && !connection->turnedAway;
      });
      if (idle == connections.end()) return nullptr;
      (*idle)->turnedAway = true;
      answerBusy((*idle)->fd);
      // Wakes its thread's read; the thread ends without another answer.
      ::shutdown((*idle)->fd, SHUT_RDWR);
    }
    auto connection = std::make_shared<Connection>(Connection{fd, std::chrono::steady_clock::now()});
    connections.push_back(connection);
    return connection;
  }

  // Whether the connection's request may go on to the main thread: false once it was turned away.
  bool startWorking(Connection& connection) {
    std::lock_guard guard(connectionsLock);
    if (connection.turnedAway) return false;
    connection.reading = false;
    return true;
  }

  void forget(const std::shared_ptr<Connection>& connection) {
    std::lock_guard guard(connectionsLock);
    connections.remove(connection);
  }

  JSONValue runOnMainThread(const MCPBridge::Request& request, int connection) {
    auto box = std::make_shared<ResultBox>();
    auto fill = [box](JSONValue value) {
      std::lock_guard guard(box->lock);
      if (box->value) return;
      box->value = std::move(value);
      const std::uint64_t one = 1;
      if (box->ready >= 0 && ::write(box->ready, &one, sizeof one) < 0) {
        // Full or gone: the waiting thread finds the value at its next look.
      }
    };
    auto start = std::make_shared<AICallStart>();
    {
      std::lock_guard guard(postLock);
      if (stopped) return MCPBridge::textResult(unfinishedText, true);
      // The task holds the shared state: it may still be queued when the server
      // and this thread are gone.
      executor.post([shared = shared_from_this(), request, fill, start] {
        if (start->isAbandoned()) return;  // its caller has been answered
        try {
          shared->dispatch(request, start, fill);
        } catch (...) {
          fill(MCPBridge::textResult(unfinishedText, true));
        }
      });
    }
    // A handler that never answers must not hold this thread and its place for
    // ever; an answer that comes later fills a box nobody reads. A caller that
    // hangs up has given the call up: unless it has started, it never will.
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    bool hungUp = false;
    if (!waitForValue(*box, connection, deadline, hungUp)) {
      if (hungUp && !start->abandon())
        waitForValue(*box, -1, deadline, hungUp);  // it runs: its end frees the thread
      std::lock_guard guard(box->lock);
      if (!box->value) return MCPBridge::textResult(start->abandon() ? unstartedText : unfinishedText, true);
    }
    std::lock_guard guard(box->lock);
    return std::move(*box->value);
  }

  // Receive and send time-outs: a read or write that makes no progress for that
  // long fails, so a silent peer cannot hold its thread (and a place under the cap).
  void setTimeouts(int fd) const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timeval value{};
    value.tv_sec = seconds.count();
    value.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
  }

  void serve(Connection& connection) {
    const int fd = connection.fd;
    setTimeouts(fd);
    std::optional<std::string> line;
    try {
      // One deadline for the whole request: a peer trickling a byte now and
      // then would pass every single read's time-out.
      line = MCPUnixSocket::readLine(fd, maxRequestBytes, connection.accepted + timeout);
    } catch (const std::exception&) {
      // Silent, broken or too long: the line stays unset and nothing is answered.
    }
    if (!startWorking(connection) || !line) return;  // turned away (answered), or nothing to answer

    std::string id;
    JSONValue result;
    try {
      MCPBridge::Request request = MCPBridge::Request::decode(*line);
      request.peer = MCPUnixSocket::peerProcess(fd);
      // Read while the peer waits for its answer, so its id cannot have been reused yet.
      if (request.peer) request.peerStarted = MCPUnixSocket::processStart(*request.peer);
      id = request.id;
      result = runOnMainThread(request, fd);
    } catch (const MCPBridge::MessageError&) {
      result = MCPBridge::textResult(unreadableRequestText, true);
    }
    std::string response;
    try {
      response = MCPBridge::Response(id, std::move(result)).encoded();
    } catch (const std::exception&) {
      // Never silence: the helper would report a closed connection as a crash.
      response = MCPBridge::Response(id, MCPBridge::textResult(unsentAnswerText, true)).encoded();
    }
    try {
      MCPUnixSocket::writeLine(fd, response);
    } catch (const std::exception&) {
      // The peer hung up or stopped reading: nobody is left to tell.
    }
  }
};

AIBridgeServer::AIBridgeServer(MainExecutor& executor, Dispatch dispatch,
                               std::chrono::milliseconds connectionTimeout,
                               std::chrono::milliseconds answerTimeout)
    : AIBridgeServer(
          executor,
          [dispatch = std::move(dispatch)](const MCPBridge::Request& request,
                                           std::shared_ptr<AICallStart> start,
                                           std::function<void(JSONValue)> reply) {
            if (start->begin()) dispatch(request, std::move(reply));
          },
          connectionTimeout, answerTimeout) {}

AIBridgeServer::AIBridgeServer(MainExecutor& executor, StartingDispatch dispatch,
                               std::chrono::milliseconds connectionTimeout,
                               std::chrono::milliseconds answerTimeout)
    : shared_(std::make_shared<Shared>(executor, std::move(dispatch), connectionTimeout, answerTimeout)) {}

AIBridgeServer::~AIBridgeServer() {
  stop();
}

bool AIBridgeServer::start(std::ostream& errors) {
  return start(MCPBridge::socketPathFromEnvironment(AppIdentity::bundleIdentifier), errors);
}

bool AIBridgeServer::start(const std::string& path, std::ostream& errors) {
  std::lock_guard guard(lock_);
  if (socketPath_) return true;
  int listener = -1;
  try {
    listener = MCPUnixSocket::listen(path);
  } catch (const std::exception& error) {
    errors << "Tavlo AI bridge: " << error.what() << "\n" << std::flush;
    return false;
  }
  try {
    acceptThread_ = std::thread([this, listener] { acceptLoop(listener); });
  } catch (const std::system_error& error) {
    ::close(listener);
    MCPUnixSocket::removeSocketFile(path);
    errors << "Tavlo AI bridge: " << error.what() << "\n" << std::flush;
    return false;
  }
  socketPath_ = path;
  listener_ = listener;
  std::lock_guard posting(shared_->postLock);
  shared_->stopped = false;
  return true;
}

void AIBridgeServer::stop() {
  std::thread accepting;
  {
    std::lock_guard guard(lock_);
    if (!socketPath_) return;
    {
      std::lock_guard posting(shared_->postLock);
      shared_->stopped = true;
    }
    MCPUnixSocket::removeSocketFile(*socketPath_);
    MCPUnixSocket::shutdownListener(listener_);
    socketPath_.reset();
    accepting = std::move(acceptThread_);
  }
  if (accepting.joinable()) accepting.join();
  std::lock_guard guard(lock_);
  ::close(listener_);
  listener_ = -1;
}

std::optional<std::string> AIBridgeServer::socketPath() const {
  std::lock_guard guard(lock_);
  return socketPath_;
}

int AIBridgeServer::callsInFlight() const {
  return shared_->calls.load();
}

void AIBridgeServer::acceptLoop(int listener) {
  ::pthread_setname_np(::pthread_self(), "Tavlo AI bridge");
  // Interrupted, aborted and resource-starved accepts are retried inside
  // accept(); it gives up only once the listener is shut down by stop().
  while (std::optional<int> accepted = MCPUnixSocket::accept(listener)) {
    int fd = *accepted;
    if (!MCPUnixSocket::peerIsSameUser(fd)) {
      ::close(fd);  // another user's peer: not a byte
      continue;
    }
    std::shared_ptr<Connection> connection = shared_->admit(fd);
    if (!connection) {
      answerBusy(fd);
      ::close(fd);
      continue;
    }
    ++shared_->calls;
    // The thread holds the shared state, so a call may outlive the server.
    auto work = [shared = shared_, connection] {
      ::pthread_setname_np(::pthread_self(), "Tavlo AI call");
      shared->serve(*connection);
      shared->forget(connection);
      ::close(connection->fd);
      --shared->calls;
    };
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      answerBusy(fd);
      shared_->forget(connection);
      ::close(fd);
      --shared_->calls;
    }
  }
}

}  // namespace tavlo
