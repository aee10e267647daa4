/*
 * Drives MCPServerCore, which turns each decoded JSON-RPC message into an Outcome: a Reply to
 * write, a ToolCall to pass on, a Cancel or None. A table of request lines and expected reply
 * lines runs in order against one core, because initialize records the client name that later tool
 * calls carry, and a later initialize replaces it. outcomeLine flattens each Outcome to one
 * comparable line, and expand fills in placeholders with the texts the core embeds. Further tests
 * cover toolCallResponse, which wraps a tool's result, decorates it for modern calls and turns
 * results over maxToolReplyBytes into error results, along with cancellations and error objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPServerCore.h"

namespace tavlo::MCPServerCoreTests {
namespace {

// The outcome as one line: the reply itself, "call " and the tool call's fields,
// or an empty line for no reply.
std::string outcomeLine(const MCPServerCore::Outcome& outcome) {
  // A Reply is compared as its encoded JSON, unchanged.
  if (const auto* reply = std::get_if<MCPServerCore::Reply>(&outcome)) return reply->value.encodedData();
  if (const auto* call = std::get_if<MCPServerCore::ToolCall>(&outcome)) {
    std::vector<JSONValue::Member> fields = {{"id", call->id},
                                             {"name", call->name.rawValue()},
                                             {"arguments", call->arguments},
                                             {"modern", call->modern}};
    // client is added only when it is present, so a call with no known client shows no client
    // member.
    if (call->client) fields.emplace_back("client", *call->client);
    // The call line is encoded like any object, so its members come out sorted.
    return "call " + JSONValue::object(std::move(fields)).encodedData();
  }
  // Every other alternative, None and Cancel included, maps to the empty line that stands for no
  // reply.
  return "";
}

std::string expand(std::string line) {
  // $INSTRUCTIONS becomes the instructions encoded as a JSON string, quotes and escapes included,
  // so it can stand wherever a JSON value goes.
  const std::pair<std::string, std::string> tokens[] = {
      {"$INSTRUCTIONS", JSONValue(MCPInstructions::text()).encodedData()},
      {"$TOOLS", MCPToolName::listJSON().encodedData()},
      {"$SERVER", R"({"name":"tavlo","title":"Tavlo","version":"1.2.3"})"},
      {"$SUPPORTED", R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])"},
  };
  for (const auto& [token, text] : tokens) {
    // The search resumes after the inserted text, so text inside a replacement is never expanded
    // again.
    for (size_t at = line.find(token); at != std::string::npos; at = line.find(token, at + text.size())) {
      line.replace(at, token.size(), text);
    }
  }
  return line;
}

struct Exchange {
  const char* request;
  // The reply may hold placeholders that expand fills in.
  const char* reply;  // "" when nothing must be written
};

// Run in order against one core: initialize changes what later legacy calls see.
const Exchange exchanges[] = {
    // Envelope rules.
    {R"([1])", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
    {R"("text")", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
    {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
    {R"({"jsonrpc":"2.0","id":{"x":[1]},"method":"ping"})",
     R"({"id":{"x":[1]},"jsonrpc":"2.0","result":{}})"},
    {R"({"jsonrpc":"2.0","method":"ping"})", ""},
    {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
    {R"({"jsonrpc":"2.0","id":1,"result":{}})", ""},
    {R"({"jsonrpc":"2.0","id":1,"method":5})", ""},
    {R"({"jsonrpc":"2.0","id":"a","method":"nope"})",
     R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":"a","jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":8,"method":"logging/setLevel","params":{"level":"debug"}})",
     R"({"id":8,"jsonrpc":"2.0","result":{}})"},

    // Session-based protocol: the version is negotiated and the client remembered.
    {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"claude-ai","version":"1"}}})",
     R"({"id":2,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"protocolVersion":"2025-06-18","serverInfo":$SERVER}})"},
    {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"read_range"}})",
     R"(call {"arguments":{},"client":"claude-ai","id":3,"modern":false,"name":"read_range"})"},
    {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})",
     R"({"id":4,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"protocolVersion":"2025-11-25","serverInfo":$SERVER}})"},
    {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"query","arguments":{"sql":"SELECT 1"}}})",
     R"(call {"arguments":{"sql":"SELECT 1"},"id":5,"modern":false,"name":"query"})"},
    {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":"1999-01-01","clientInfo":{"name":5}}})",
     R"({"id":6,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"protocolVersion":"2025-11-25","serverInfo":$SERVER}})"},
    {R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":20250618}})",
     R"({"id":9,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"protocolVersion":"2025-11-25","serverInfo":$SERVER}})"},
    {R"({"jsonrpc":"2.0","id":10,"method":"initialize"})",
     R"({"id":10,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"protocolVersion":"2025-11-25","serverInfo":$SERVER}})"},

    // Tool calls.
    {R"({"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"get_status","arguments":[1]}})",
     R"(call {"arguments":[1],"id":11,"modern":false,"name":"get_status"})"},
    {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"Read_Range"}})",
     R"({"error":{"code":-32602,"message":"Unknown tool: Read_Range"},"id":12,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"query "}})",
     R"({"error":{"code":-32602,"message":"Unknown tool: query "},"id":13,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"arguments":{}}})",
     R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":14,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":15,"method":"tools/call","params":"get_status"})",
     R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":15,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":16,"method":"tools/call"})",
     R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":16,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"show","_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientInfo":{"name":"claude-code"}}}})",
     R"(call {"arguments":{},"client":"claude-code","id":17,"modern":true,"name":"show"})"},
    {R"({"jsonrpc":"2.0","id":18,"method":"tools/call","params":{"name":"show","_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
     R"(call {"arguments":{},"id":18,"modern":true,"name":"show"})"},

    // Per-request protocol version in "_meta".
    {R"({"jsonrpc":"2.0","id":19,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"1999-01-01"}}})",
     R"({"error":{"code":-32022,"data":{"requested":"1999-01-01","supported":$SUPPORTED},"message":"Unsupported protocol version"},"id":19,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":20,"method":"nope","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"x"}}})",
     R"({"error":{"code":-32022,"data":{"requested":"x","supported":$SUPPORTED},"message":"Unsupported protocol version"},"id":20,"jsonrpc":"2.0"})"},
    {R"({"jsonrpc":"2.0","id":21,"method":"tools/list"})",
     R"({"id":21,"jsonrpc":"2.0","result":{"tools":$TOOLS}})"},
    {R"({"jsonrpc":"2.0","id":22,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":5}}})",
     R"({"id":22,"jsonrpc":"2.0","result":{"tools":$TOOLS}})"},
    {R"({"jsonrpc":"2.0","id":23,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})",
     R"({"id":23,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":$SERVER},"cacheScope":"private","resultType":"complete","tools":$TOOLS,"ttlMs":3600000}})"},
    {R"({"jsonrpc":"2.0","id":24,"method":"server/discover"})",
     R"({"id":24,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":$SERVER},"cacheScope":"private","capabilities":{"tools":{}},"instructions":$INSTRUCTIONS,"resultType":"complete","supportedVersions":$SUPPORTED,"ttlMs":3600000}})"},
    {R"({"jsonrpc":"2.0","id":25,"method":"resources/list"})",
     R"({"id":25,"jsonrpc":"2.0","result":{"resources":[]}})"},
    {R"({"jsonrpc":"2.0","id":26,"method":"resources/templates/list"})",
     R"({"id":26,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
    {R"({"jsonrpc":"2.0","id":27,"method":"prompts/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
     R"({"id":27,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":$SERVER},"cacheScope":"private","prompts":[],"resultType":"complete","ttlMs":3600000}})"},
};

// The table covers these rules. A message that is not an object gets -32600 with id null. Any id
// is echoed, null and objects included. A message without an id, a response, or a method that is
// not a string gets no reply. An unsupported, non-string or missing protocolVersion in initialize
// gets the server's default version instead of an error. Tool names must match exactly. A bad
// version in _meta gets -32022 listing the supported versions, even for an unknown method. A valid
// one adds serverInfo, cache and resultType members.
TEST(MCPServerCoreTests, AnswersEachRequestLineWithItsReplyLine) {
  // The version given here appears as version in serverInfo, as $SERVER shows.
  MCPServerCore core("1.2.3");
  for (const Exchange& exchange : exchanges) {
    // The trace names the request in any failure, because one loop checks every row.
    SCOPED_TRACE(exchange.request);
    EXPECT_EQ(outcomeLine(core.handle(JSONValue::decode(exchange.request))), expand(exchange.reply));
  }
}

// Only a ToolCall with modern set gets _meta serverInfo and resultType added, and only when the
// result is an object. A string result passes through untouched.
TEST(MCPServerCoreTests, ToolCallResponseDecoratesOnlyModernObjectResults) {
  MCPServerCore core("dev");
  JSONValue result = JSONValue::object({{"content", JSONValue::array({})}, {"isError", false}});
  // The fields are id, tool name, arguments, client and the modern flag.
  MCPServerCore::ToolCall legacy{"r1", MCPToolName::undo, JSONValue::object({}), std::nullopt, false};
  EXPECT_EQ(core.toolCallResponse(legacy, result).encodedData(),
            R"({"id":"r1","jsonrpc":"2.0","result":{"content":[],"isError":false}})");

  MCPServerCore::ToolCall modern = legacy;
  modern.modern = true;
  EXPECT_EQ(
      core.toolCallResponse(modern, result).encodedData(),
      R"({"id":"r1","jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"tavlo",)"
      R"("title":"Tavlo","version":"dev"}},"content":[],"isError":false,"resultType":"complete"}})");

  // An existing "_meta" object keeps its members; one of another kind is replaced.
  JSONValue withMeta = JSONValue::object({{"_meta", JSONValue::object({{"k", 1}})}});
  // The serverInfo entry is merged into the existing _meta, next to k.
  EXPECT_EQ(
      core.toolCallResponse(modern, withMeta).encodedData(),
      R"({"id":"r1","jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"tavlo",)"
      R"("title":"Tavlo","version":"dev"},"k":1},"resultType":"complete"}})");
  JSONValue oddMeta = JSONValue::object({{"_meta", 3}});
  EXPECT_EQ(
      core.toolCallResponse(modern, oddMeta).encodedData(),
      R"({"id":"r1","jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"tavlo",)"
      R"("title":"Tavlo","version":"dev"}},"resultType":"complete"}})");

  // A result that is not an object is sent as it is, even for a modern call.
  EXPECT_EQ(core.toolCallResponse(modern, "text").encodedData(),
            R"({"id":"r1","jsonrpc":"2.0","result":"text"})");
}

// The official TypeScript client closes the whole session on a message above
// 10 MiB; such a result must reach it as an error result asking for less.
TEST(MCPServerCoreTests, ToolRepliesAboveTheClientsLimitBecomeErrorResults) {
  MCPServerCore core("dev");
  MCPServerCore::ToolCall call{7, MCPToolName::readRange, JSONValue::object({}), std::nullopt, false};
  // The envelope is the whole reply around an empty text, so fits is exactly the number of text
  // bytes that bring the reply to maxToolReplyBytes.
  const std::string envelope = core.toolCallResponse(call, MCPBridge::textResult("", false)).encodedData();
  const std::size_t fits = MCPServerCore::maxToolReplyBytes - envelope.size();
  // The cap sits below 10 << 20 bytes, so a reply of maxToolReplyBytes stays under the client's
  // limit.
  EXPECT_LT(MCPServerCore::maxToolReplyBytes, 10u << 20);

  JSONValue largest = MCPBridge::textResult(std::string(fits, 'x'), false);
  // A reply of exactly the cap is still the plain success reply.
  EXPECT_EQ(core.toolCallResponse(call, largest), MCPServerCore::success(7, largest));

  // One byte more replaces the result with an error result that names the tool and the sizes.
  std::string tooLarge =
      core.toolCallResponse(call, MCPBridge::textResult(std::string(fits + 1, 'x'), false)).encodedData();
  EXPECT_EQ(
      tooLarge,
      R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"The result of read_range is too large for )"
      R"(the AI app (9 MB; at most 8 MB can be passed on). Ask for less at a time: a smaller range, fewer )"
      R"(rows or columns, or a narrower query.","type":"text"}],"isError":true}})");

  // A modern call still gets its decoration, on top of the error result.
  call.modern = true;
  JSONValue modern = JSONValue::decode(
      core.toolCallResponse(call, MCPBridge::textResult(std::string(fits + 1, 'x'), false)).encodedData());
  EXPECT_EQ(*modern["result"]->operator[]("isError"), JSONValue(true));
  EXPECT_EQ(*modern["result"]->operator[]("resultType"), JSONValue("complete"));
}

TEST(MCPServerCoreTests, ACancellationNamesTheRequestWhoseReplyIsDropped) {
  MCPServerCore core("dev");
  // A cancellation with a requestId gives Cancel carrying that id.
  auto outcome = core.handle(JSONValue::decode(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"r-4","reason":"x"}})"));
  ASSERT_TRUE(std::holds_alternative<MCPServerCore::Cancel>(outcome));
  EXPECT_EQ(std::get<MCPServerCore::Cancel>(outcome).requestId, JSONValue("r-4"));
  // Without params or requestId, a cancellation gives None, like any other notification.
  for (const char* other : {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})",
                            R"({"jsonrpc":"2.0","method":"notifications/cancelled"})",
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})"}) {
    EXPECT_TRUE(std::holds_alternative<MCPServerCore::None>(core.handle(JSONValue::decode(other)))) << other;
  }
}

TEST(MCPServerCoreTests, ErrorCarriesDataOnlyWhenGiven) {
  EXPECT_EQ(MCPServerCore::error(1, -32700, "Parse error").encodedData(),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":1,"jsonrpc":"2.0"})");
  // An explicit null is a given value, so data is written as null; it is left out only when the
  // argument is omitted.
  EXPECT_EQ(MCPServerCore::error(nullptr, -1, "m", JSONValue(nullptr)).encodedData(),
            R"({"error":{"code":-1,"data":null,"message":"m"},"id":null,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace tavlo::MCPServerCoreTests
