#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

#include "Tavlo/ai/AIBridgeServer.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/FileDescriptor.h"
#include "platform/ManualExecutor.h"

namespace tavlo::AIBridgeServerTests {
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
      if (arguments["arrived"]) return JSONValue::object({{"arrived", JSONValue(arrivedCalls)}});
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

  // Runs the main thread's work until the condition holds. The limit is only
  // a guard: under the sanitizers on a loaded machine the bridge client took
  // more than 20 s, and once the pumping stopped its calls were never answered.
  template <class F>
  bool pumpUntil(F&& condition) {
    auto deadline = std::chrono::steady_clock::now() + 5min;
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
                          if (request.tool != "get_status") ++arrivedCalls;
                          router.handle(request, std::move(reply));
                        }};
  // Calls other than get_status that reached the main thread: the bridge
  // client sends its next call only once the one before has arrived.
  std::int64_t arrivedCalls = 0;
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

// What a connection of a call receives: its answer line, or none when it was closed without one.
std::optional<std::string> callOver(const std::string& socketPath, const MCPBridge::Request& request) {
  UniqueFD client(MCPUnixSocket::connect(socketPath));
  try {
    MCPUnixSocket::writeLine(client.get(), request.encoded());
  } catch (const MCPUnixSocket::SocketError&) {
    // A call turned away is answered before its request is read and closed,
    // so the write can fail while the answer waits to be read.
  }
  MCPUnixSocket::setTimeouts(client.get(), 20);
  try {
    return MCPUnixSocket::readLine(client.get(), 1 << 20);
  } catch (const MCPUnixSocket::SocketError&) {
    return std::nullopt;  // reset by the server: no answer
  }
}

const std::string busyLine =
    MCPBridge::Response("",
                        MCPBridge::textResult("Tavlo is busy with other calls; try again in a moment.", true))
        .encoded();

// Each connection holds a thread until it is answered. Past the cap, the
// connection turned away is told that Tavlo is busy, an answer the AI can act
// on: of 80 calls waiting behind a slow main thread, 64 wait and 16 hear at
// once that Tavlo is busy; the 64 are answered once the main thread runs.
TEST_F(AIBridgeServerTests, CallsPastTheCapAreToldTavloIsBusy) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  constexpr int callCount = 80;
  std::vector<std::future<std::optional<std::string>>> answers;
  for (int i = 0; i < callCount; ++i) {
    answers.push_back(std::async(std::launch::async, [this, i] {
      return callOver(path("mcp.sock"),
                      MCPBridge::Request(std::to_string(i), "write_cells", JSONValue::object({{"n", i}})));
    }));
  }
  auto ready = [&] {
    return std::count_if(answers.begin(), answers.end(),
                         [](auto& answer) { return answer.wait_for(0s) == std::future_status::ready; });
  };
  // The main thread is not run yet: only the calls turned away can have their answer.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (ready() < callCount - AIBridgeServer::maxCallThreads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ready(), callCount - AIBridgeServer::maxCallThreads);
  ASSERT_TRUE(pumpUntil([&] { return ready() == callCount; }));

  int busy = 0;
  for (auto& answer : answers) {
    std::optional<std::string> line = answer.get();
    ASSERT_TRUE(line) << "a call was closed without an answer";
    if (*line == busyLine) {
      ++busy;
      continue;
    }
    JSONValue result = MCPBridge::Response::decode(*line).result;
    EXPECT_FALSE(*result["isError"]->boolValue()) << *line;
  }
  EXPECT_EQ(busy, callCount - AIBridgeServer::maxCallThreads);
}

// A local process holding every place with idle connections locks no call
// out: the oldest connection that is still sending its request makes room
// (and hears that Tavlo is busy).
TEST_F(AIBridgeServerTests, IdleConnectionsMakeRoomForACall) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  std::vector<UniqueFD> idle;
  for (int i = 0; i < AIBridgeServer::maxCallThreads; ++i) {
    idle.emplace_back(MCPUnixSocket::connect(path("mcp.sock")));
  }
  ASSERT_TRUE(pumpUntil([&] { return server.callsInFlight() == AIBridgeServer::maxCallThreads; }));

  auto served = std::async(std::launch::async, [&] {
    return callOver(path("mcp.sock"), MCPBridge::Request("id", "get_status", JSONValue::object({})));
  });
  ASSERT_TRUE(pumpUntil([&] { return served.wait_for(0s) == std::future_status::ready; }));
  std::optional<std::string> line = served.get();
  ASSERT_TRUE(line);
  EXPECT_EQ(MCPBridge::Response::decode(*line).id, "id");
  EXPECT_FALSE(*MCPBridge::Response::decode(*line).result["isError"]->boolValue());

  MCPUnixSocket::setTimeouts(idle.front().get(), 5);
  EXPECT_EQ(MCPUnixSocket::readLine(idle.front().get(), 1 << 20), busyLine);
}

// The two-minute limit covers reading the whole request, not each read: a peer
// sending a byte now and then is closed once it has passed (here a short one).
TEST_F(AIBridgeServerTests, ARequestTricklingInIsClosedAtItsDeadline) {
  AIBridgeServer quick(
      executor, [](const MCPBridge::Request&, std::function<void(JSONValue)>) {},
      std::chrono::milliseconds(300));
  std::ostringstream errors;
  ASSERT_TRUE(quick.start(path("quick.sock"), errors)) << errors.str();
  UniqueFD client(MCPUnixSocket::connect(path("quick.sock")));
  bool closed = false;
  // Each byte comes well within the time-out of a single read.
  for (int i = 0; i < 100 && !closed; ++i) {
    closed = ::send(client.get(), "{", 1, MSG_NOSIGNAL) < 0;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(closed);
  ASSERT_TRUE(pumpUntil([&] { return quick.callsInFlight() == 0; }));
  quick.stop();
}

// A call the main thread never answers (a handler that forgets `done`) must
// not hold its thread and its place for ever: after its time-out the helper
// hears that the call did not finish.
TEST_F(AIBridgeServerTests, ACallNeverAnsweredEndsAsUnfinished) {
  AIBridgeServer forgetful(
      executor, [](const MCPBridge::Request&, std::function<void(JSONValue)>) {}, AIBridgeServer::idleTimeout,
      std::chrono::milliseconds(200));
  std::ostringstream errors;
  ASSERT_TRUE(forgetful.start(path("forgetful.sock"), errors)) << errors.str();
  auto answer = std::async(std::launch::async, [&] {
    return callOver(path("forgetful.sock"), MCPBridge::Request("late", "show", JSONValue::object({})));
  });
  ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  // Whether the main thread took the call before the deadline depends on the
  // machine's load; either way the call ends answered as unfinished.
  auto unfinished = [](const char* text) {
    return MCPBridge::Response("late", MCPBridge::textResult(text, true)).encoded();
  };
  EXPECT_THAT(
      answer.get(),
      testing::AnyOf(unfinished("Tavlo did not finish the call."),
                     unfinished("Tavlo did not finish the call: it was busy, and the call never started, so "
                                "nothing changed. Try it again.")));
  ASSERT_TRUE(pumpUntil([&] { return forgetful.callsInFlight() == 0; }));
  forgetful.stop();
}

// The receive and send time-outs (in seconds) of the sockets of this process
// that have a receive time-out: only the server's accepted connections do.
std::vector<std::pair<long, long>> receiveTimeouts() {
  std::vector<std::pair<long, long>> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    timeval receive{}, send{};
    socklen_t length = sizeof receive;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, &length) != 0 || receive.tv_sec == 0) continue;
    length = sizeof send;
    ::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, &length);
    found.emplace_back(receive.tv_sec, send.tv_sec);
  }
  return found;
}

TEST_F(AIBridgeServerTests, EveryConnectionGetsTheTwoMinuteTimeOutsBothWays) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  UniqueFD client(MCPUnixSocket::connect(path("mcp.sock")));
  std::vector<std::pair<long, long>> timeouts;
  ASSERT_TRUE(pumpUntil([&] {
    timeouts = receiveTimeouts();
    return !timeouts.empty();
  }));
  EXPECT_EQ(timeouts, (std::vector<std::pair<long, long>>{{120, 120}}));
}

// What the two-minute time-outs do, with a shorter time-out in their place: a
// peer that sends nothing, or half a line, is closed on without an answer; one
// that never reads its (large) answer is cut off. Either way the call's thread
// ends. The time-out is still far above the moment between this client's
// connecting and its sending, so that a slow machine cannot cut that short.
TEST_F(AIBridgeServerTests, AConnectionIdleForItsTimeOutIsClosedWithoutAnAnswer) {
  const std::string large(16u << 20, 'x');
  AIBridgeServer quick(
      executor,
      [&](const MCPBridge::Request&, std::function<void(JSONValue)> reply) {
        reply(MCPBridge::textResult(large, false));
      },
      std::chrono::seconds(2));
  std::ostringstream errors;
  ASSERT_TRUE(quick.start(path("quick.sock"), errors)) << errors.str();

  for (std::string sent : {"", "{\"bridge\":1,\"id\":"}) {  // nothing, then half a line
    UniqueFD client(MCPUnixSocket::connect(path("quick.sock")));
    if (!sent.empty()) {
      ASSERT_EQ(::send(client.get(), sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
    }
    MCPUnixSocket::setTimeouts(client.get(), 10);
    auto reading =
        std::async(std::launch::async, [&] { return MCPUnixSocket::readLine(client.get(), 1024); });
    ASSERT_TRUE(pumpUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(reading.get(), std::nullopt) << sent;
    ASSERT_TRUE(pumpUntil([&] { return quick.callsInFlight() == 0; }));
  }

  UniqueFD reader(MCPUnixSocket::connect(path("quick.sock")));
  MCPUnixSocket::writeLine(reader.get(),
                           MCPBridge::Request("id", "get_status", JSONValue::object({})).encoded());
  ASSERT_TRUE(pumpUntil([&] { return quick.callsInFlight() == 0; }));
  // What did arrive is not a whole answer.
  ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
  std::string arrived;
  char buffer[65536];
  for (ssize_t n; (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
    arrived.append(buffer, std::size_t(n));
  EXPECT_LT(arrived.size(), large.size());
  EXPECT_EQ(arrived.find('\n'), std::string::npos);
  quick.stop();
}

// A result that cannot be written as JSON, or a dispatch that fails, never
// goes out as a success, nor as silence: the helper gets an error result.
TEST_F(AIBridgeServerTests, AnAnswerThatCannotBeSentIsAnErrorResult) {
  AIBridgeServer odd(executor, [](const MCPBridge::Request& request, std::function<void(JSONValue)> reply) {
    if (request.tool == "show") throw std::runtime_error("no main thread");
    reply(JSONValue::object({{"x", std::numeric_limits<double>::quiet_NaN()}}));
  });
  std::ostringstream errors;
  ASSERT_TRUE(odd.start(path("odd.sock"), errors)) << errors.str();
  const std::pair<std::string, std::string> table[] = {
      {"get_status", "Tavlo could not send its answer to this call. Try again."},
      {"show", "Tavlo did not finish the call."},
  };
  for (const auto& [tool, text] : table) {
    UniqueFD client(MCPUnixSocket::connect(path("odd.sock")));
    MCPUnixSocket::writeLine(client.get(), MCPBridge::Request("q", tool, JSONValue::object({})).encoded());
    auto reading =
        std::async(std::launch::async, [&] { return MCPUnixSocket::readLine(client.get(), 1 << 20); });
    ASSERT_TRUE(pumpUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }));
    std::optional<std::string> line = reading.get();
    ASSERT_TRUE(line) << tool;
    EXPECT_EQ(*line, MCPBridge::Response("q", MCPBridge::textResult(text, true)).encoded()) << tool;
  }
  odd.stop();
  ASSERT_TRUE(pumpUntil([&] { return odd.callsInFlight() == 0; }));
}

// The application stops the bridge before its main-thread executor goes. A
// connection accepted before that must never reach the executor afterwards
// (it would post into freed memory): its call is answered as unfinished.
TEST_F(AIBridgeServerTests, ACallArrivingAfterStopNeverReachesTheExecutor) {
  std::ostringstream errors;
  ASSERT_TRUE(server.start(path("mcp.sock"), errors));
  UniqueFD client(MCPUnixSocket::connect(path("mcp.sock")));
  ASSERT_TRUE(pumpUntil([&] { return server.callsInFlight() == 1; }));
  server.stop();

  MCPUnixSocket::writeLine(client.get(),
                           MCPBridge::Request("late", "get_status", JSONValue::object({})).encoded());
  MCPUnixSocket::setTimeouts(client.get(), 5);
  std::optional<std::string> line;
  EXPECT_NO_THROW(line = MCPUnixSocket::readLine(client.get(), 1 << 20));
  EXPECT_EQ(executor.pendingCount(), 0u);
  ASSERT_TRUE(line);
  EXPECT_EQ(
      *line,
      MCPBridge::Response("late", MCPBridge::textResult("Tavlo did not finish the call.", true)).encoded());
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

// Whether a thread named "Tavlo AI call" is alive in this process.
bool aCallThreadIsAlive() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "Tavlo AI call") return true;
  }
  return false;
}

// The task that hands a call to the main thread may still be queued when its
// call has been answered as unfinished and the server has gone: running it
// then must touch nothing of the server (shown under the address sanitizer).
TEST_F(AIBridgeServerTests, ATaskStillQueuedWhenTheServerGoesRunsHarmlessly) {
  int dispatched = 0;
  auto gone = std::make_unique<AIBridgeServer>(
      executor, [&](const MCPBridge::Request&, std::function<void(JSONValue)>) { ++dispatched; },
      AIBridgeServer::idleTimeout, 100ms);
  std::ostringstream errors;
  ASSERT_TRUE(gone->start(path("gone.sock"), errors)) << errors.str();
  // The main thread is held: the call's task stays queued past its time-out.
  std::optional<std::string> answer =
      callOver(path("gone.sock"), MCPBridge::Request("late", "write_cells", JSONValue::object({})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(MCPBridge::Response::decode(*answer).id, "late");
  gone.reset();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (aCallThreadIsAlive() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(aCallThreadIsAlive());

  executor.runPending();
  EXPECT_EQ(dispatched, 0);  // its caller was answered: the call never starts
}

// A call that the main thread has not started when its time-out passes is
// answered as not started and never runs later, whether the main thread was
// held or the call waited behind another; the calls after it run as usual.
TEST_F(AIBridgeServerTests, ACallGivenUpBeforeItStartedNeverRuns) {
  AIBridgeServer quick(
      executor,
      [&](const MCPBridge::Request& request, std::shared_ptr<AICallStart> start,
          std::function<void(JSONValue)> reply) {
        router.handle(request, std::move(reply), std::move(start));
      },
      AIBridgeServer::idleTimeout, 300ms);
  std::ostringstream errors;
  ASSERT_TRUE(quick.start(path("quick.sock"), errors)) << errors.str();
  auto send = [&](const std::string& id, const std::string& tool, JSONValue arguments) {
    return std::async(std::launch::async, [this, id, tool, arguments] {
      return callOver(path("quick.sock"), MCPBridge::Request(id, tool, arguments));
    });
  };
  auto answer = [](const std::string& id, const std::string& text) {
    return MCPBridge::Response(id, MCPBridge::textResult(text, true)).encoded();
  };
  const std::string notStarted =
      "Tavlo did not finish the call: it was busy, and the call never started, so nothing changed. Try it "
      "again.";

  // The main thread is held (nothing runs its work) past the time-out.
  EXPECT_EQ(
      callOver(path("quick.sock"), MCPBridge::Request("1", "write_cells", JSONValue::object({{"n", 1}}))),
      answer("1", notStarted));
  // A call waiting behind open_file, which waits for its document.
  auto opening = send("2", "open_file", JSONValue::object({}));
  ASSERT_TRUE(pumpUntil([&] { return bool(openDone); }));
  auto queued = send("3", "write_cells", JSONValue::object({{"n", 3}}));
  ASSERT_TRUE(pumpUntil([&] { return queued.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(queued.get(), answer("3", notStarted));
  ASSERT_TRUE(pumpUntil([&] { return opening.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(opening.get(), answer("2", "Tavlo did not finish the call."));  // it had started
  openDone(JSONValue::object({}));

  auto after = send("4", "write_cells", JSONValue::object({{"n", 4}}));
  ASSERT_TRUE(pumpUntil([&] { return after.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(MCPBridge::Response::decode(*after.get()).result, MCPBridge::textResult(R"({"ran":[4]})", false));
  EXPECT_EQ(ran, JSONValue::Array{4});
  quick.stop();
  ASSERT_TRUE(pumpUntil([&] { return quick.callsInFlight() == 0; }));
}

// A helper hangs up on a call its client gave up (a cancel, or the client's own
// time-out). A call that has not started by then never starts, so the retry
// the AI sends next is the only one that runs; and the bridge itself gives a
// queued call up before the 60 s clients commonly wait.
TEST_F(AIBridgeServerTests, ACallWhoseCallerHungUpBeforeItStartedNeverRuns) {
  EXPECT_LT(AIBridgeServer::callTimeout, 60s);
  AIBridgeServer patient(executor, [&](const MCPBridge::Request& request, std::shared_ptr<AICallStart> start,
                                       std::function<void(JSONValue)> reply) {
    router.handle(request, std::move(reply), std::move(start));
  });
  std::ostringstream errors;
  ASSERT_TRUE(patient.start(path("patient.sock"), errors)) << errors.str();
  {
    UniqueFD client(MCPUnixSocket::connect(path("patient.sock")));
    MCPUnixSocket::writeLine(
        client.get(), MCPBridge::Request("gone", "write_cells", JSONValue::object({{"n", 1}})).encoded());
    // Its call thread has the request once it waits for the main thread.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (executor.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(executor.pendingCount(), 1u);
  }  // the caller hangs up while the main thread is held
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (patient.callsInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(patient.callsInFlight(), 0);  // its thread stopped waiting at once
  executor.runPending();
  EXPECT_TRUE(ran.empty());

  // A caller that stays is answered as always.
  auto kept = std::async(std::launch::async, [this] {
    return callOver(path("patient.sock"),
                    MCPBridge::Request("kept", "write_cells", JSONValue::object({{"n", 2}})));
  });
  ASSERT_TRUE(pumpUntil([&] { return kept.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(MCPBridge::Response::decode(*kept.get()).result, MCPBridge::textResult(R"({"ran":[2]})", false));
  patient.stop();
  ASSERT_TRUE(pumpUntil([&] { return patient.callsInFlight() == 0; }));
}

}  // namespace
}  // namespace tavlo::AIBridgeServerTests
