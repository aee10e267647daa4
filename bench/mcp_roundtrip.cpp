// Round-trip time of one tool call through tavlo-mcp: the MCP request line goes
// into the helper's standard input, the helper connects to a stand-in for the
// application on a Unix socket, and the reply line comes back on its standard
// output. Prints p50 and p99 over 1,000 calls made one after another.
//
// The helper is found beside this program in the build tree
// (../libexec/tavlo/tavlo-mcp) or named by TAVLO_MCP_HELPER.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/JSONValue.h"
#include "platform/NumberText.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Calls 1 to 50 are made and checked like the rest, but only the 1,000 calls after them are kept
// for the percentiles.
constexpr int warmUpCalls = 50;
constexpr int measuredCalls = 1000;

// Answers every request at once with a small text result, one connection at a time.
void serveApplication(int listener) {
  // The loop continues while accept yields a descriptor. Main calls shutdownListener before
  // joining this thread, so accept must stop yielding for the join to return.
  while (std::optional<int> fd = tavlo::MCPUnixSocket::accept(listener)) {
    // An exception from decoding or writing is swallowed, so one bad connection does not end the
    // thread. The descriptor is closed either way, after at most one line.
    try {
      if (auto line = tavlo::MCPUnixSocket::readLine(*fd, tavlo::MCPUnixSocket::maxLineBytes)) {
        auto request = tavlo::MCPBridge::Request::decode(*line);
        // The reply reuses the request's id. Main rejects any reply that lacks "isError":false.
        tavlo::MCPBridge::Response response(request.id, tavlo::MCPBridge::textResult("status", false));
        tavlo::MCPUnixSocket::writeLine(*fd, response.encoded());
      }
    } catch (const std::exception&) {
    }
    ::close(*fd);
  }
}

// Splits the helper's output into lines. Bytes past the last newline stay in pending_ for the next
// call, because one read may bring several lines or only part of one.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::string next() {
    while (true) {
      // A complete line that is already buffered is returned before anything more is read.
      if (size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      char buffer[65536];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // A read interrupted by a signal is retried. End of file or an error means no reply can
      // come, so the run ends with status 1.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "tavlo-mcp closed its output\n");
        std::exit(1);
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// Loops because write may take fewer bytes than asked.
void writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "cannot write to tavlo-mcp\n");
      std::exit(1);
    }
    written += static_cast<size_t>(n);
  }
}

// Rounds to one decimal: 123.456 us becomes 1234.56, rounds to 1235, and prints as 123.5.
std::string microseconds(Clock::duration duration) {
  double us = std::chrono::duration<double, std::micro>(duration).count();
  return tavlo::NumberText::shortest(std::round(us * 10) / 10);
}

}  // namespace

int main() {
  // With SIGPIPE ignored, writing to a helper that has exited makes write fail into writeAll's
  // error path instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string helper = tavlo::bench::buildProgram("TAVLO_MCP_HELPER", "libexec/tavlo/tavlo-mcp");

  std::string folder = tavlo::bench::temporaryFolder();
  std::string socketPath = folder + "/mcp.sock";
  // The listener and its serving thread exist before the helper is spawned, so the helper's
  // connection has somewhere to go.
  int listener = tavlo::MCPUnixSocket::listen(socketPath);
  std::thread application(serveApplication, listener);

  int toHelper[2], fromHelper[2];
  // Close-on-exec keeps the unused pipe ends out of the child. The descriptors that dup2 places on
  // 0 and 1 do not carry the flag, so the helper keeps them.
  if (::pipe2(toHelper, O_CLOEXEC) != 0 || ::pipe2(fromHelper, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], 1);
  // The child gets only these two entries as its environment; the first points it at the socket.
  std::vector<std::string> environment = {"TAVLO_MCP_SOCKET=" + socketPath, "TAVLO_MCP_NO_LAUNCH=1"};
  std::vector<char*> envp;
  // The pointers point into `environment`, which must stay alive until posix_spawn returns.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {helper.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", helper.c_str());
    return 1;
  }
  ::close(toHelper[0]);
  ::close(fromHelper[1]);
  LineReader replies(fromHelper[0]);

  // The initialize handshake (id 0) goes first. Its reply is read and discarded, untimed.
  writeAll(toHelper[1],
           R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
           "\n");
  replies.next();

  std::vector<Clock::duration> times;
  times.reserve(measuredCalls);
  for (int i = 1; i <= warmUpCalls + measuredCalls; ++i) {
    // Ids count up from 1 and follow the handshake's 0.
    std::string request = R"({"jsonrpc":"2.0","id":)" + tavlo::NumberText::shortest(i) +
                          R"(,"method":"tools/call","params":{"name":"get_status","arguments":{}}})"
                          "\n";
    // Each timing covers writing the request through receiving the whole reply line.
    auto start = Clock::now();
    writeAll(toHelper[1], request);
    std::string reply = replies.next();
    auto elapsed = Clock::now() - start;
    if (reply.find("\"isError\":false") == std::string::npos) {
      std::fprintf(stderr, "unexpected reply: %s\n", reply.c_str());
      return 1;
    }
    if (i > warmUpCalls) times.push_back(elapsed);
  }

  ::close(toHelper[1]);
  // Closing the helper's input gives it end of file. Main waits for it to exit, shuts the listener
  // so the serving loop ends, then joins.
  int status = 0;
  ::waitpid(child, &status, 0);
  tavlo::MCPUnixSocket::shutdownListener(listener);
  application.join();
  ::close(listener);
  std::filesystem::remove_all(folder);

  std::sort(times.begin(), times.end());
  // The index is p × (n − 1), truncated. With 1,000 times, p50 gives 499.5, so index 499, and p99
  // gives 989.01, so index 989.
  auto percentile = [&](double p) { return times[static_cast<size_t>(p * (times.size() - 1))]; };
  std::string line = "tool call round trip through tavlo-mcp over " +
                     tavlo::NumberText::shortest(measuredCalls) + " calls: p50 " +
                     microseconds(percentile(0.50)) + " us, p99 " + microseconds(percentile(0.99)) + " us\n";
  // The printed line uses the rounded values; printFigure gets the unrounded microseconds.
  std::fputs(line.c_str(), stdout);
  auto micros = [](Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
  };
  tavlo::bench::printFigure("tool call round trip through tavlo-mcp, p50", micros(percentile(0.50)), "us");
  tavlo::bench::printFigure("tool call round trip through tavlo-mcp, p99", micros(percentile(0.99)), "us");
  return 0;
}
