#pragma once
// One running application per user: the first launch takes a lock in the
// folder of the bridge socket (the per-user runtime folder) and listens on a
// socket beside it; a later launch finds the lock taken, hands its files to
// the running instance over that socket and ends. A second lock in the
// folder of the recovery store keeps two instances with different bridge
// sockets from sharing one store. Locks are advisory file locks, released by
// the system when the process ends however it ends, so a crash never leaves
// a stale lock behind. When the lock or the socket cannot be made (a folder
// another user owns, a read-only home, a path too long for a socket), the
// launch runs without the hand-over rather than not at all.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/MainExecutor.h"

namespace tavlo {

class SingleInstance {
 public:
  // What a later launch asks of the running instance.
  struct Request {
    std::vector<std::string> files;  // absolute paths
    bool launchedByAI = false;
    friend bool operator==(const Request&, const Request&) = default;
  };

  // Why this launch can neither run nor hand over; the message is for the user.
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  enum class Claim { running, handedOver };

  static constexpr const char* lockName = "instance.lock";
  static constexpr const char* socketName = "instance.sock";
  static constexpr const char* storeLockName = "store.lock";
  // The longest request line taken: a launch names a few thousand files at most.
  static constexpr std::size_t maxRequestBytes = 4u << 20;

  // `folder` holds the instance's lock and socket (made private when missing);
  // `storeFolder` is the folder of the data only one instance may use.
  SingleInstance(std::string folder, std::string storeFolder);
  // Stops serving; the locks are held until the process ends.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The instance folder of the application: the folder of the bridge socket
  // (TAVLO_MCP_SOCKET's, else the per-user default), so two instances never
  // share one socket.
  static std::string applicationFolder();

  // Becomes the running instance (locks taken, listening), or hands the
  // request to the running one, waiting up to `patience` for it to answer (it
  // may be starting, or ending and about to free the lock). When the hand-over
  // cannot be set up this runs without it (see startProblem). Throws Error
  // when another instance is running and cannot be reached.
  Claim claim(const Request& request, std::chrono::milliseconds patience = std::chrono::seconds(10));
  // What the running instance does without (the hand-over to it, the lock
  // of its recovery store) and why, for one line on standard error; empty
  // when nothing is missing.
  std::string startProblem() const;

  // The running instance's side: every request of a later launch runs
  // `handler` on the main thread, through the executor. The executor and the
  // handler must outlive serving.
  void serve(MainExecutor& executor, std::function<void(Request)> handler);
  // Stops listening and removes the socket file.
  void stopServing();

  const std::string& socketPath() const { return socketPath_; }

  // One request as one line; every byte of a path survives (paths need not be UTF-8).
  static std::string encode(const Request& request);
  static std::optional<Request> decode(std::string_view line);

 private:
  bool tryLock();
  Claim runWithoutHandOver(const std::string& problem);
  void takeStoreLock();
  bool handOver(const Request& request);

  std::string folder_;
  std::string storeFolder_;
  std::string socketPath_;
  std::string handOverProblem_;
  std::string storeProblem_;
  UniqueFD lock_;
  UniqueFD storeLock_;
  std::mutex listenerLock_;
  int listener_ = -1;  // guarded by listenerLock_
  std::thread acceptThread_;
};

}  // namespace tavlo
