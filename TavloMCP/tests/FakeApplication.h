#pragma once

// Stands in for the application's bridge server in tests: listens on a socket,
// answers each request line on its own thread with a tool result that names the
// tool, after the delay in milliseconds given as the argument "delay_ms".
// The argument "gate" holds the answer until the test opens the gate of that
// name (so that tests order calls without guessing at delays). The argument
// "reply" replaces the whole answer line with its text, and "close" makes it
// hang up without answering. "until_hang_up" holds the answer until the helper
// hangs up (counted by hangUps) or 20 s pass, as the application's wait does.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/JSONValue.h"

namespace tavlo::testing {

class FakeApplication {
 public:
  explicit FakeApplication(std::string socketPath) : path_(std::move(socketPath)) {
    listener_ = MCPUnixSocket::listen(path_);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~FakeApplication() {
    {
      std::lock_guard guard(gateLock_);
      allOpen_ = true;
    }
    gateOpened_.notify_all();
    MCPUnixSocket::shutdownListener(listener_);
    acceptor_.join();
    ::close(listener_);
    std::lock_guard guard(lock_);
    for (std::thread& worker : workers_) worker.join();
    std::filesystem::remove(path_);
  }

  int requestCount() const { return requests_; }
  int hangUps() const { return hangUps_; }

  // Lets the calls held at the gate of this name, and those that come to it
  // later, answer.
  void open(const std::string& gate) {
    {
      std::lock_guard guard(gateLock_);
      openGates_.insert(gate);
    }
    gateOpened_.notify_all();
  }

 private:
  void acceptLoop() {
    while (std::optional<int> fd = MCPUnixSocket::accept(listener_)) {
      std::lock_guard guard(lock_);
      workers_.emplace_back([this, fd = *fd] { answer(fd); });
    }
  }

  void answer(int fd) {
    try {
      std::optional<std::string> line = MCPUnixSocket::readLine(fd, MCPUnixSocket::maxLineBytes);
      if (line) {
        ++requests_;
        MCPBridge::Request request = MCPBridge::Request::decode(*line);
        const JSONValue& arguments = request.arguments;
        if (const JSONValue* delay = arguments["delay_ms"]) {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay->intValue().value_or(0)));
        }
        if (const JSONValue* gate = arguments["gate"]) {
          std::unique_lock guard(gateLock_);
          gateOpened_.wait(guard, [&] { return allOpen_ || openGates_.contains(*gate->stringValue()); });
        }
        if (arguments["until_hang_up"]) {
          pollfd peer{fd, POLLRDHUP, 0};
          if (::poll(&peer, 1, 20'000) > 0 && (peer.revents & (POLLRDHUP | POLLHUP))) ++hangUps_;
        }
        if (const JSONValue* reply = arguments["reply"]) {
          MCPUnixSocket::writeLine(fd, *reply->stringValue());
        } else if (!arguments["close"]) {
          std::string text = request.tool + " from " + request.client.value_or("nobody");
          MCPUnixSocket::writeLine(
              fd, MCPBridge::Response(request.id, MCPBridge::textResult(text, false)).encoded());
        }
      }
    } catch (const std::exception&) {
    }
    ::close(fd);
  }

  std::string path_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> workers_;
  std::atomic<int> requests_ = 0;
  std::atomic<int> hangUps_ = 0;
  std::mutex gateLock_;
  std::condition_variable gateOpened_;
  std::set<std::string, std::less<>> openGates_;
  bool allOpen_ = false;
};

// A private temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-mcp-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tavlo::testing
