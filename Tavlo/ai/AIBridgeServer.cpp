#include "Tavlo/ai/AIBridgeServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <system_error>

#include "mcpkit/MCPUnixSocket.h"
#include "platform/AppIdentity.h"

namespace tavlo {

namespace {

constexpr std::string_view unreadableRequestText =
    "Tavlo could not read the request from its AI helper. Ask the user to restart their AI app (Claude or "
    "Claude Code).";
constexpr std::string_view unfinishedText = "Tavlo did not finish the call.";
constexpr std::string_view unsentAnswerText = "Tavlo could not send its answer to this call. Try again.";

// One call's result, written by the main thread and read by the waiting call thread.
struct ResultBox {
  std::mutex lock;
  std::condition_variable filled;
  std::optional<JSONValue> value;
};

}  // namespace

struct AIBridgeServer::Shared {
  Shared(MainExecutor& executor, Dispatch dispatch, std::chrono::milliseconds timeout)
      : executor(executor), dispatch(std::move(dispatch)), timeout(timeout) {}

  MainExecutor& executor;
  const Dispatch dispatch;
  const std::chrono::milliseconds timeout;
  std::atomic<int> calls = 0;
  // Once the server stops, the executor may go at any moment (the application
  // ends): no call thread may reach it any more. Held while posting.
  std::mutex postLock;
  bool stopped = false;  // guarded by postLock

  JSONValue runOnMainThread(const MCPBridge::Request& request) {
    auto box = std::make_shared<ResultBox>();
    auto fill = [box](JSONValue value) {
      std::lock_guard guard(box->lock);
      if (box->value) return;
      box->value = std::move(value);
      box->filled.notify_all();
    };
    {
      std::lock_guard guard(postLock);
      if (stopped) return MCPBridge::textResult(unfinishedText, true);
      executor.post([this, request, fill] {
        try {
          dispatch(request, fill);
        } catch (...) {
          fill(MCPBridge::textResult(unfinishedText, true));
        }
      });
    }
    std::unique_lock guard(box->lock);
    box->filled.wait(guard, [&] { return box->value.has_value(); });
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

  void serve(int fd) {
    setTimeouts(fd);
    std::optional<std::string> line;
    try {
      line = MCPUnixSocket::readLine(fd, maxRequestBytes);
    } catch (const std::exception&) {
    }
    if (!line) return;  // silent, broken, too long or closed early: no answer

    std::string id;
    JSONValue result;
    try {
      MCPBridge::Request request = MCPBridge::Request::decode(*line);
      id = request.id;
      result = runOnMainThread(request);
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
    }
  }
};

AIBridgeServer::AIBridgeServer(MainExecutor& executor, Dispatch dispatch,
                               std::chrono::milliseconds connectionTimeout)
    : shared_(std::make_shared<Shared>(executor, std::move(dispatch), connectionTimeout)) {}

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
    if (!MCPUnixSocket::peerIsSameUser(fd) || shared_->calls.load() >= maxCallThreads) {
      ::close(fd);  // another user's peer, or too many calls at once: no reply
      continue;
    }
    ++shared_->calls;
    // The thread holds the shared state, so a call may outlive the server.
    auto work = [shared = shared_, fd] {
      ::pthread_setname_np(::pthread_self(), "Tavlo AI call");
      shared->serve(fd);
      ::close(fd);
      --shared->calls;
    };
    try {
      std::thread(work).detach();
    } catch (const std::system_error&) {
      ::close(fd);
      --shared_->calls;
    }
  }
}

}  // namespace tavlo
