#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "TavloMCP/HelperLoop.h"
#include "TavloMCP/tests/FakeApplication.h"
#include "mcpkit/MCPToolName.h"

namespace tavlo::HelperLoopTests {
namespace {

using testing::FakeApplication;
using testing::TemporaryFolder;

// The helper's output, read line by line from a pipe.
class Output {
 public:
  Output() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Output() {
    ::close(read_);
    ::close(write_);
  }
  int fd() const { return write_; }

  // The next line, or "" when none arrives within the time.
  std::string line(int timeoutMs = 5000) {
    while (true) {
      if (size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return text;
      }
      pollfd poller{read_, POLLIN, 0};
      if (::poll(&poller, 1, timeoutMs) <= 0) return "";
      char buffer[65536];
      ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n <= 0) return "";
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::string pending_;
};

AppConnection connectionTo(const std::string& socketPath) {
  return AppConnection({{"TAVLO_MCP_SOCKET", socketPath}, {"TAVLO_MCP_NO_LAUNCH", ""}}, std::nullopt);
}

std::string callLine(int id, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"show","arguments":)" + arguments + "}}";
}

std::string answerLine(int id, const std::string& text) {
  return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" + text +
         R"(","type":"text"}],"isError":false}})";
}

TEST(HelperLoopTests, BlankLinesEmptyBatchesAndNotificationsWriteNothing) {
  TemporaryFolder folder;
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  for (const char* line :
       {"", "   \t", "\r", "\xC2\xA0 \xE2\x80\x83", "[]", R"([{"jsonrpc":"2.0","method":"x"}])"}) {
    loop.handleLine(line);
  }
  loop.handleLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(output.line(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

// A JavaScript client may cut an id inside an emoji; it matches the answer's id
// exactly, so the id goes back as it came, not as U+FFFD.
TEST(HelperLoopTests, AnIdHoldingALoneSurrogateIsAnsweredAsReceived) {
  TemporaryFolder folder;
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  for (const char* id : {R"("req-\ud83d")", R"("\ude00 and \ud83dA")"}) {
    loop.handleLine(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})");
    EXPECT_EQ(output.line(), std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
  }
}

// A call the client cancels (the official SDK sends the same notice when its
// own time-out passes) is given up at the application too: the helper hangs up,
// so a call that has not started there never starts. It gets no answer.
TEST(HelperLoopTests, ACancelledCallIsGivenUpAtTheApplication) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  loop.handleLine(callLine(7, R"({"until_hang_up":true})"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.requestCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(app.requestCount(), 1);
  loop.handleLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  while (app.hangUps() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(app.hangUps(), 1);
  loop.handleLine(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(output.line(), R"({"id":8,"jsonrpc":"2.0","result":{}})");
}

TEST(HelperLoopTests, UnreadableLinesGetParseErrors) {
  TemporaryFolder folder;
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  const std::string parseError =
      R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
  for (const char* line : {"{", "\xFF\xFE", "{\"id\":1,\"method\":\"ping\"} x", "nul"}) {
    loop.handleLine(line);
    EXPECT_EQ(output.line(), parseError) << line;
  }
  // Any JSON value is read; a scalar is then refused by the protocol.
  loop.handleLine("  7 \r");
  EXPECT_EQ(output.line(),
            R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})");
}

// A client waits for the answer with its request's id: a line that carries a
// readable id is answered with that id, exactly once, even when the strict reader
// refuses the line. Read through the loop, as a client's lines arrive.
TEST(HelperLoopTests, EveryRequestWithAReadableIdIsAnsweredWithThatId) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  const std::string deepArray = std::string(600, '[') + std::string(600, ']');
  std::string deepObject = "1";
  for (int i = 0; i < 600; ++i) deepObject = R"({"a":)" + deepObject + "}";
  struct Case {
    std::string line;
    JSONValue id;
    bool answered;  // by the application; otherwise with a parse error
  } cases[] = {
      // A text cut inside an emoji, as JavaScript clients send it.
      {callLine(1, R"({"text":"cut \ud83d"})"), 1, true},
      {callLine(2, R"({"text":"\ude00 and \ud83d\u0041"})"), 2, true},
      // The official SDK writes the id after the parameters.
      {R"({"method":"tools/call","params":{"name":"show","arguments":{"deep":)" + deepArray +
           R"(}},"jsonrpc":"2.0","id":"deep"})",
       "deep", false},
      {callLine(4, R"({"deep":)" + deepObject + R"(,"text":"}]{[\"\\"})"), 4, false},
      {callLine(5, R"({"n":1e400})"), 5, false},
      {R"({"method":"ping","\u0069d":6,"params":{"x":)" + deepArray + "}}", 6, false},
  };
  // A notification that cannot be read has no id to answer with.
  std::string lines = R"({"jsonrpc":"2.0","method":"notifications/x","params":)" + deepArray + "}\n";
  for (const Case& c : cases) lines += c.line + "\n";
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(input[1]);
  });
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  EXPECT_TRUE(loop.run(input[0]));
  writer.join();
  ::close(input[0]);

  std::vector<JSONValue> replies;
  for (std::string line = output.line(0); !line.empty(); line = output.line(0))
    replies.push_back(JSONValue::decode(line));
  ASSERT_EQ(replies.size(), std::size(cases) + 1);
  EXPECT_EQ(*replies.front()["id"], nullptr);
  EXPECT_EQ(*(*replies.front()["error"])["code"], -32700);
  for (const Case& c : cases) {
    auto withId = [&](const JSONValue& reply) { return *reply["id"] == c.id; };
    EXPECT_EQ(std::count_if(replies.begin(), replies.end(), withId), 1) << c.line.substr(0, 80);
    auto reply = std::find_if(replies.begin(), replies.end(), withId);
    if (reply == replies.end()) continue;
    if (c.answered) {
      EXPECT_EQ(reply->encodedData(), answerLine(*c.id.intValue(), "show from nobody"));
    } else {
      const JSONValue* error = (*reply)["error"];
      ASSERT_NE(error, nullptr) << reply->encodedData();
      EXPECT_EQ(*(*error)["code"], -32700);
      EXPECT_TRUE((*error)["message"]->stringValue()->starts_with("Parse error: ")) << reply->encodedData();
    }
  }
  EXPECT_EQ(app.requestCount(), 2);
}

TEST(HelperLoopTests, InvalidUTF8IsRepairedAndWhiteSpaceTrimmed) {
  EXPECT_EQ(HelperLoop::cleanedLine("\xE2\x80\x83 {\"a\":\"x\xFFy\"}\r\n\xC2\xA0"),
            "{\"a\":\"x\xEF\xBF\xBDy\"}");
  EXPECT_EQ(HelperLoop::cleanedLine("\xC3\xA9"), "\xC3\xA9");
}

TEST(HelperLoopTests, BatchRepliesKeepTheirOrderOnOneLine) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  loop.handleLine("[" + callLine(1, R"({"delay_ms":100})") + R"(,{"jsonrpc":"2.0","id":2,"method":"ping"}])");
  EXPECT_EQ(output.line(),
            "[" + answerLine(1, "show from nobody") + R"(,{"id":2,"jsonrpc":"2.0","result":{}}])");
}

TEST(HelperLoopTests, SingleCallsRunAtOnceAndAnswerAsTheyFinish) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  loop.handleLine(callLine(1, R"({"gate":"first"})"));
  loop.handleLine(callLine(2, R"({"gate":"second"})"));
  // Answered while both calls are held.
  loop.handleLine(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(output.line(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
  // The second call ends, and is answered, while the first is still held.
  app.open("second");
  EXPECT_EQ(output.line(), answerLine(2, "show from nobody"));
  app.open("first");
  EXPECT_EQ(output.line(), answerLine(1, "show from nobody"));
}

// MCP: a request cancelled by notifications/cancelled gets no response. Ids are
// told apart by kind (1 is not "1"); other calls are answered as before.
TEST(HelperLoopTests, ACancelledCallIsNotAnswered) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  loop.handleLine(callLine(1, R"({"gate":"cancelled"})"));
  loop.handleLine(R"({"jsonrpc":"2.0","id":"1","method":"tools/call","params":{"name":"show",)"
                  R"("arguments":{"gate":"kept"}}})");
  // Both reach the application first: a call cancelled before it connects never does.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.requestCount() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const char* cancel :
       {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})"}) {
    loop.handleLine(cancel);
  }
  app.open("kept");
  EXPECT_EQ(output.line(),
            R"({"id":"1","jsonrpc":"2.0","result":{"content":[{"text":"show from nobody","type":"text"}],)"
            R"("isError":false}})");
  app.open("cancelled");
  // An input that has ended: the loop waits for the calls in flight, so
  // afterwards the cancelled call has run to its end.
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ::close(input[1]);
  EXPECT_TRUE(loop.run(input[0]));
  ::close(input[0]);
  // Its reply was dropped.
  EXPECT_EQ(app.requestCount(), 2);
  EXPECT_EQ(output.line(0), "");

  // The same id may be used again once its call is over.
  loop.handleLine(callLine(1, "{}"));
  EXPECT_EQ(output.line(), answerLine(1, "show from nobody"));
}

TEST(HelperLoopTests, EndOfInputWaitsForCallsInFlightWithinTheLimit) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  Output output;
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  std::string lines = callLine(1, "{}") + "\n" + callLine(2, R"({"gate":"late"})");  // no final LF
  ASSERT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(input[1]);

  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  auto started = std::chrono::steady_clock::now();
  // The limit is far above what the first call takes, however loaded the machine.
  EXPECT_FALSE(loop.run(input[0], std::chrono::seconds(3)));
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(3));
  EXPECT_LT(waited, std::chrono::seconds(60));  // a guard: the held call is not waited for
  EXPECT_EQ(output.line(0), answerLine(1, "show from nobody"));
  ::close(input[0]);
  // The abandoned call still owns what it uses; let it end before the fake server goes.
  app.open("late");
  EXPECT_EQ(output.line(), answerLine(2, "show from nobody"));
}

// A client may hand over non-blocking pipes: an input with nothing to read yet has
// not ended, and a full output still gets every reply whole.
TEST(HelperLoopTests, NonBlockingPipesAreWaitedOn) {
  TemporaryFolder folder;
  Output output;
  ASSERT_GT(::fcntl(output.fd(), F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(::fcntl(output.fd(), F_SETFL, O_NONBLOCK), 0);
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC | O_NONBLOCK), 0);

  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  std::thread reader([&] { loop.run(input[0]); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string lines = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                      "\n";
  EXPECT_EQ(::write(input[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(input[1]);

  std::string list = output.line();
  std::string ping = output.line();
  reader.join();
  EXPECT_EQ(list,
            R"({"id":1,"jsonrpc":"2.0","result":{"tools":)" + MCPToolName::listJSON().encodedData() + "}}");
  EXPECT_EQ(ping, R"({"id":2,"jsonrpc":"2.0","result":{}})");
  ::close(input[0]);
}

TEST(HelperLoopTests, EndOfInputWithNothingInFlightReturnsAtOnce) {
  TemporaryFolder folder;
  Output output;
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ::close(input[1]);
  HelperLoop loop(connectionTo(folder / "mcp.sock"), output.fd());
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.run(input[0]));
  // Far below the two minutes it would wait for a call in flight.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  ::close(input[0]);
}

}  // namespace
}  // namespace tavlo::HelperLoopTests
