#pragma once
// The application's end of the bridge to tavlo-mcp: listens on the per-user
// Unix socket, takes one request line per connection from a peer of the same
// user, has the main thread run it (the router), writes one response line back
// and closes. An accept thread and one thread per connection only wait for the
// main thread; it never touches a socket. At most maxCallThreads connections are
// served at once: when one more arrives, the oldest connection still sending its
// request makes room, else the newcomer is told that Tavlo is busy; either way
// the connection turned away gets that answer, never silence.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "Tavlo/ai/AICallStart.h"
#include "mcpkit/MCPBridge.h"
#include "platform/JSONValue.h"
#include "platform/MainExecutor.h"

namespace tavlo {

class AIBridgeServer {
 public:
  // Runs one request on the main thread and calls `reply` once, there, with its tool result.
  using Dispatch = std::function<void(const MCPBridge::Request&, std::function<void(JSONValue)> reply)>;
  // The same, with the call's start: a dispatch that queues calls must not run
  // one whose start has been given up (AICallStart::begin). A plain Dispatch
  // begins each call as it is handed over.
  using StartingDispatch = std::function<void(const MCPBridge::Request&, std::shared_ptr<AICallStart> start,
                                              std::function<void(JSONValue)> reply)>;

  // How long a connection may take to send its whole request, counted from its
  // accept, and how long it may leave its answer unread, before it is closed.
  static constexpr std::chrono::seconds idleTimeout{120};
  // How long a call waits for the main thread's answer (its turn included):
  // less than the 60 s an MCP client commonly waits (the official SDK's
  // default), so a call queued too long is answered as never started while
  // the client still listens, rather than running after it gave up and retried.
  static constexpr std::chrono::seconds callTimeout{50};
  static constexpr std::size_t maxRequestBytes = 64u << 20;
  static constexpr int maxCallThreads = 64;

  // The executor and the dispatch must outlive every call (the process, in the
  // application). Tests pass short time-outs in place of the real ones.
  // A call that the main thread has not started when its answer time-out
  // passes, or when its caller hangs up, is answered as unfinished and never
  // starts.
  AIBridgeServer(MainExecutor& executor, Dispatch dispatch,
                 std::chrono::milliseconds connectionTimeout = idleTimeout,
                 std::chrono::milliseconds answerTimeout = callTimeout);
  AIBridgeServer(MainExecutor& executor, StartingDispatch dispatch,
                 std::chrono::milliseconds connectionTimeout = idleTimeout,
                 std::chrono::milliseconds answerTimeout = callTimeout);
  // Stops listening; calls in flight finish on their own threads.
  ~AIBridgeServer();
  AIBridgeServer(const AIBridgeServer&) = delete;
  AIBridgeServer& operator=(const AIBridgeServer&) = delete;

  // Listens on the path TAVLO_MCP_SOCKET names, else on the per-user default,
  // unless already listening. A failure is written to `errors` as one line
  // "Tavlo AI bridge: <error>" and the application runs on without a bridge.
  // True when listening afterwards.
  bool start(std::ostream& errors);
  bool start(const std::string& path, std::ostream& errors);
  // Removes the socket file and ends the accept thread. From then on no call
  // reaches the executor (calls that arrive are answered as unfinished), so
  // the executor may go once this returns.
  void stop();
  std::optional<std::string> socketPath() const;
  // Connections being served right now.
  int callsInFlight() const;

 private:
  struct Shared;
  void acceptLoop(int listener);

  std::shared_ptr<Shared> shared_;
  mutable std::mutex lock_;
  std::optional<std::string> socketPath_;  // guarded by lock_
  int listener_ = -1;                      // guarded by lock_
  std::thread acceptThread_;
};

}  // namespace tavlo
