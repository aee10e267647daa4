#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "Tavlo/ai/AIBridgeServer.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AIBridgeServerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavlo-bridge-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    router.setHandler(MCPToolName::getStatus, [this](const JSONValue& arguments) {
      if (arguments["release"] && openDone) openDone(JSONValue::object({{"opened", true}}));
      return JSONValue::object({{"workbooks", JSONValue::array({})}});
    });
    router.setAsyncHandler(MCPToolName::openFile,
                           [this](const JSONValue&, AIToolRouter::Done done) { openDone = std::move(done); });
    router.setHandler(MCPToolName::writeCells, [this](const JSONValue& arguments) {
      ran.push_back(*arguments["n"]);
      return JSONValue::object({{"ran", JSONValue(ran)}});
    });
  }
  void TearDown() override {
    server.stop();
    // Calls still waiting for the main thread are answered before the executor goes.
    pumpUntil([&] { return server.callsInFlight() == 0; });
    fs::remove_all(folder_);
  }

  // Runs the main thread's work until the condition holds (at most 20 s).
  template <class F>
  bool pumpUntil(F&& condition) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (executor.runPending() == 0) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // The output and exit status of a command, while the main thread serves calls.
  std::pair<std::string, int> runWhileServing(const std::string& command) {
    auto future = std::async(std::launch::async, [command] {
      std::string output;
      FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
      if (!pipe) return std::pair<std::string, int>{"popen failed", -1};
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      int status = ::pclose(pipe);
      return std::pair{output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    });
    pumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; });
    return future.get();
  }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
  ManualExecutor executor;
  AISession ai{executor};
  AIToolRouter router{executor, ai};
  AIBridgeServer server{executor,
                        [this](const MCPBridge::Request& request, std::function<void(JSONValue)> reply) {
                          router.handle(request, std::move(reply));
                        }};
  AIToolRouter::Done openDone;
  JSONValue::Array ran;
};

TEST_F(AIBridgeServerTests, AClientOverARealSocketGetsTheAnswersOfEachKindOfLine) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors)) << errors.str();
  auto [output, status] = runWhileServing(
      "/usr/bin/python3 " TAVLO_SOURCE_DIR "/Tavlo/ai/tests/bridge_client.py " + path("mcp.sock"));
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("done"), std::string::npos) << output;
}

TEST_F(AIBridgeServerTests, StartingTwiceListensOnceAndStopRemovesTheSocket) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  EXPECT_TRUE(server.start(path("other.sock"), errors));
  EXPECT_EQ(server.socketPath(), path("mcp.sock"));
  EXPECT_FALSE(fs::exists(path("other.sock")));

  // A second application finds the path taken and runs without a bridge.
  AIBridgeServer second(executor, [](const MCPBridge::Request&, std::function<void(JSONValue)>) {});
  EXPECT_FALSE(second.start(path("mcp.sock"), errors));
  EXPECT_EQ(errors.str(),
            "Tavlo AI bridge: another process is already listening on " + path("mcp.sock") + "\n");

  server.stop();
  EXPECT_FALSE(fs::exists(path("mcp.sock")));
  EXPECT_FALSE(server.socketPath());
}

TEST_F(AIBridgeServerTests, TheSocketPathComesFromTheEnvironmentAndAnEmptyOneIsRefused) {
  std::ostringstream errors;
  const char* saved = std::getenv("TAVLO_MCP_SOCKET");
  std::string savedValue = saved ? saved : "";
  ::setenv("TAVLO_MCP_SOCKET", path("env.sock").c_str(), 1);
  EXPECT_TRUE(server.start(errors));
  EXPECT_TRUE(fs::is_socket(path("env.sock")));
  server.stop();

  ::setenv("TAVLO_MCP_SOCKET", "", 1);
  EXPECT_FALSE(server.start(errors));
  EXPECT_EQ(errors.str(), "Tavlo AI bridge: the socket path is empty\n");
  if (saved) {
    ::setenv("TAVLO_MCP_SOCKET", savedValue.c_str(), 1);
  } else {
    ::unsetenv("TAVLO_MCP_SOCKET");
  }
}

// Each connection holds a thread until it is answered; past the cap, further
// connections are closed at once without a reply, and served again once calls end.
TEST_F(AIBridgeServerTests, ConnectionThreadsAreCapped) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  std::vector<UniqueFD> idle;
  for (int i = 0; i < AIBridgeServer::maxCallThreads; ++i) {
    idle.emplace_back(MCPUnixSocket::connect(path("mcp.sock")));
  }
  ASSERT_TRUE(pumpUntil([&] { return server.callsInFlight() == AIBridgeServer::maxCallThreads; }));

  UniqueFD refused(MCPUnixSocket::connect(path("mcp.sock")));
  MCPUnixSocket::setTimeouts(refused.get(), 5);
  EXPECT_EQ(MCPUnixSocket::readLine(refused.get(), 1024), std::nullopt);

  idle.clear();
  ASSERT_TRUE(pumpUntil([&] { return server.callsInFlight() == 0; }));
  UniqueFD served(MCPUnixSocket::connect(path("mcp.sock")));
  MCPUnixSocket::writeLine(served.get(),
                           MCPBridge::Request("id", "get_status", JSONValue::object({})).encoded());
  std::optional<std::string> line;
  auto reading =
      std::async(std::launch::async, [&] { return MCPUnixSocket::readLine(served.get(), 1 << 20); });
  pumpUntil([&] { return reading.wait_for(0s) == std::future_status::ready; });
  line = reading.get();
  ASSERT_TRUE(line);
  EXPECT_EQ(MCPBridge::Response::decode(*line).id, "id");
}

// A peer running as another user is closed on without a byte; needs root to
// switch users, skipped otherwise.
TEST_F(AIBridgeServerTests, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  // Let the other user reach the socket, so that only the peer check stands in its way.
  ::chmod(folder_.c_str(), 0711);
  ::chmod(path("mcp.sock").c_str(), 0666);
  // Made before forking: the child of a threaded process must not allocate.
  std::string line = MCPBridge::Request("x", "get_status", JSONValue::object({})).encoded() + "\n";
  auto child = std::async(std::launch::async, [socketPath = path("mcp.sock"), line] {
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
      if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) {
      }
      timeval timeout{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      char byte;
      ssize_t got = ::recv(fd, &byte, 1, 0);
      _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  });
  pumpUntil([&] { return child.wait_for(0s) == std::future_status::ready; });
  EXPECT_EQ(child.get(), 0);
}

}  // namespace
}  // namespace tavlo
