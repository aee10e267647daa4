/*
 * Tests AIToolRouter, which takes MCPBridge requests, checks the bridge version and the tool name,
 * runs the registered handlers through the executor, and answers each request with an MCP text
 * result. The fixture's `send` builds a request whose answer lands in a shared string, and which
 * appends the tool's name to `finished` in completion order. Tests then call
 * `executor.runPending()` so that queued handlers run. The tests cover the version and tool-name
 * refusals, how results and exceptions are worded, one-at-a-time execution with get_status
 * answered at once, and how client names and reads affect the AISession.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "TavloFiles/XLSXWriteError.h"
#include "platform/ManualExecutor.h"

namespace tavlo::AIToolRouterTests {
namespace {

using namespace std::chrono_literals;

class AIToolRouterTests : public ::testing::Test {
 protected:
  // Handles the request and returns its result as JSON text ("" while it has none).
  std::shared_ptr<std::string> send(const std::string& tool, JSONValue arguments = JSONValue::object({}),
                                    std::optional<std::string> client = std::nullopt,
                                    std::int64_t bridge = 1) {
    // Every request carries the id "id". The bridge defaults to 1, which the other tests rely on
    // being accepted.
    MCPBridge::Request request("id", tool, std::move(arguments), std::move(client));
    request.bridge = bridge;
    // Shared so the callback can fill it after `send` returns. It stays empty until the router
    // answers.
    auto result = std::make_shared<std::string>();
    // The callback captures `this` to record which tool finished, in the order the answers arrive.
    router.handle(request, [result, this, tool](JSONValue value) {
      *result = value.encodedData();
      finished.push_back(tool);
    });
    return result;
  }
  // Builds the expected answer through the same MCPBridge helper, so comparisons are against the
  // exact encoded form.
  static std::string text(const std::string& body, bool isError) {
    return MCPBridge::textResult(body, isError).encodedData();
  }

  ManualExecutor executor;
  AISession ai{executor};
  AIToolRouter router{executor, ai};
  std::vector<std::string> finished;
};

TEST_F(AIToolRouterTests, VersionAndToolNameAreCheckedFirst) {
  // A handler exists, so the only reason left for refusal is the version.
  router.setHandler(MCPToolName::getStatus, [](const JSONValue&) { return JSONValue::object({}); });
  // Bridge 2 is refused, and the named client "claude-code" yields advice about Claude Code. The
  // answer is read without running the executor, so this refusal is given during `handle` itself.
  EXPECT_EQ(
      *send("get_status", JSONValue::object({}), "claude-code", 2),
      text("This Tavlo and its AI helper come from different versions. Ask the user to restart Claude Code.",
           true));
  // A refused request records no client, and "AI" is the name the session reports before any
  // client is recorded.
  EXPECT_EQ(ai.clientName(), "AI");  // nothing recorded
  // An empty client name gets the generic "their AI app" wording.
  EXPECT_EQ(
      *send("get_status", JSONValue::object({}), "", 0),
      text("This Tavlo and its AI helper come from different versions. Ask the user to restart their AI app.",
           true));
  // Tool names are case-sensitive: an unknown name is reported as missing from Tavlo.
  EXPECT_EQ(*send("GET_STATUS"),
            text("This Tavlo does not have the tool GET_STATUS. Ask the user to update Tavlo.", true));
  // A known tool with no handler set gets the "cannot run ... yet" wording instead.
  EXPECT_EQ(*send("describe_sheet"),
            text("This Tavlo cannot run describe_sheet yet. Ask the user to update Tavlo.", true));
}

TEST_F(AIToolRouterTests, OutcomesAreWordedAsTextResults) {
  struct Case {
    std::function<JSONValue()> body;
    std::string expected;
  } cases[] = {
      {[] {
         // Keys come out sorted and "/" is not escaped.
         return JSONValue::object({{"b", "a/b"}, {"a", 1}});
       },
       text(R"({"a":1,"b":"a/b"})", false)},
      {[]() -> JSONValue { throw AIToolError("sheet is required."); }, text("sheet is required.", true)},
      {[]() -> JSONValue { throw XLSXWriteError::verificationFailed("Sheet1 differs"); },
       text("The saved copy didn't match what's in the window, so the original file was left unchanged. "
            "Sheet1 "
            "differs",
            true)},
      {[]() -> JSONValue { throw std::runtime_error("disk on fire"); },
       text("Tavlo could not do that: disk on fire", true)},
      // Encoded as "null", a result holding NaN would have passed for a success.
      {[] {
         return JSONValue::object({{"x", std::numeric_limits<double>::quiet_NaN()}});
       },
       text("Tavlo could not write the result of show as JSON. Try again.", true)},
  };
  for (const Case& c : cases) {
    // Each case replaces the show handler, which captures the case by reference for this
    // iteration.
    router.setHandler(MCPToolName::show, [&](const JSONValue&) { return c.body(); });
    auto result = send("show");
    // Handlers run only when the executor runs its pending work.
    executor.runPending();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST_F(AIToolRouterTests, CallsRunOneAtATimeInArrivalOrderAndGetStatusAnswersAtOnce) {
  // Holds the async completion so the test decides when open_file finishes.
  AIToolRouter::Done openDone;
  router.setAsyncHandler(MCPToolName::openFile,
                         [&](const JSONValue&, AIToolRouter::Done done) { openDone = std::move(done); });
  router.setHandler(MCPToolName::getStatus, [](const JSONValue&) { return JSONValue::object({}); });
  std::vector<std::string> ran;
  router.setHandler(MCPToolName::writeCells, [&](const JSONValue& arguments) -> JSONValue {
    ran.push_back(std::string(*arguments["n"]->stringValue()));
    // The first write throws, to show that later queued calls still run.
    if (ran.size() == 1) throw AIToolError("first fails");
    return JSONValue::object({});
  });

  auto opened = send("open_file");
  auto first = send("write_cells", JSONValue::object({{"n", "1"}}));
  auto second = send("write_cells", JSONValue::object({{"n", "2"}}));
  auto status = send("get_status");
  // Only get_status is answered: the writes queued behind open_file wait until it completes.
  executor.runPending();
  EXPECT_EQ(*status, text("{}", false));
  EXPECT_TRUE(ran.empty());  // both wait for open_file
  ASSERT_TRUE(openDone);

  // Completing open_file lets the next runPending run both writes in order.
  openDone(JSONValue::object({{"current", true}}));
  executor.runPending();
  EXPECT_EQ(*opened, text(R"({"current":true})", false));
  EXPECT_EQ(ran, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(*first, text("first fails", true));  // a failure does not stop the queue
  EXPECT_EQ(*second, text("{}", false));
  // get_status finished first although it was sent last.
  EXPECT_EQ(finished, (std::vector<std::string>{"get_status", "open_file", "write_cells", "write_cells"}));

  // A handler that finishes twice answers once.
  openDone(JSONValue::object({}));
  EXPECT_EQ(finished.size(), 4u);
}

TEST_F(AIToolRouterTests, TheClientIsRecordedAndReadsKeepAWorkingRoundOpen) {
  router.setHandler(MCPToolName::describeSheet, [](const JSONValue&) { return JSONValue::object({}); });
  router.setHandler(MCPToolName::writeCells, [](const JSONValue&) { return JSONValue::object({}); });
  // A write from "Cursor" records that client.
  send("write_cells", JSONValue::object({}), "Cursor");
  send("describe_sheet", JSONValue::object({}), "claude-code");  // a read credits nobody
  executor.runPending();
  EXPECT_EQ(ai.clientName(), "Cursor");
  // With no client name the session falls back to "an AI assistant".
  send("write_cells");  // a client without a name is not Cursor
  executor.runPending();
  EXPECT_EQ(ai.clientName(), "an AI assistant");
  EXPECT_EQ(ai.phase(), AISession::Phase::idle);  // a read does not start a round

  // `begin` starts a round on this session.
  auto session = std::make_shared<SheetSession>(makeBook());
  ai.begin(session);
  executor.advance(20s);
  // A read 20s into the round.
  send("describe_sheet");
  executor.advance(20s);
  // Still working 20s after the read.
  EXPECT_EQ(ai.phase(), AISession::Phase::working);
  executor.advance(10s);
  // Idle once 30s have passed since the read.
  EXPECT_EQ(ai.phase(), AISession::Phase::idle);
}

}  // namespace
}  // namespace tavlo::AIToolRouterTests
