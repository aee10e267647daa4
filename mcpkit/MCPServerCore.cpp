/*
 * Turns each decoded JSON-RPC message into an Outcome. Protocol requests are answered here with
 * success() or error(), a tools/call becomes a ToolCall for the caller to run, and a cancellation
 * becomes a Cancel. A request whose params._meta names a supported version is treated as modern:
 * lists and tool results are then passed through decorated(). Otherwise a tool call takes the
 * client name saved by initializeResult() under lock_. toolCallResponse() later wraps the
 * application's result and swaps in an error text when the encoded reply is too long.
 */
#include "mcpkit/MCPServerCore.h"

#include <algorithm>
#include <utility>

#include "mcpkit/MCPBridge.h"

namespace tavlo {

namespace {

// The first two keys are read from a request's "_meta"; the third is written into decorated
// results.
constexpr std::string_view protocolVersionKey = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view clientInfoKey = "io.modelcontextprotocol/clientInfo";
constexpr std::string_view serverInfoKey = "io.modelcontextprotocol/serverInfo";

// Exact, case-sensitive match against one of the fixed version lists.
template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

template <size_t N>
JSONValue stringArray(const std::array<std::string_view, N>& list) {
  JSONValue::Array elements;
  for (std::string_view text : list) elements.emplace_back(text);
  return JSONValue(std::move(elements));
}

// A missing member and one whose stringValue() is empty both give an empty result, so callers need
// not tell them apart.
std::optional<std::string_view> stringMember(const JSONValue& value, std::string_view key) {
  const JSONValue* member = value[key];
  return member ? member->stringValue() : std::nullopt;
}

// The "_meta" object of request parameters, when there is one.
const JSONValue* metaOf(const JSONValue& params) {
  // A "_meta" that is present but is not an object counts as absent.
  const JSONValue* meta = params["_meta"];
  return meta && meta->objectValue() ? meta : nullptr;
}

// Only the tools capability is advertised, as an empty object.
JSONValue capabilities() {
  return JSONValue::object({{"tools", JSONValue::object({})}});
}

}  // namespace

MCPServerCore::MCPServerCore(std::string serverVersion) : serverVersion_(std::move(serverVersion)) {}

// The id is echoed back exactly as the request sent it, whatever its JSON type.
JSONValue MCPServerCore::success(JSONValue id, JSONValue result) {
  return JSONValue::object({{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(result)}});
}

JSONValue MCPServerCore::error(JSONValue id, int code, std::string message, std::optional<JSONValue> data) {
  std::vector<JSONValue::Member> body = {{"code", code}, {"message", std::move(message)}};
  if (data) body.emplace_back("data", std::move(*data));
  return JSONValue::object(
      {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", JSONValue::object(std::move(body))}});
}

JSONValue MCPServerCore::serverInfo() const {
  return JSONValue::object({{"name", serverName}, {"title", "Tavlo"}, {"version", serverVersion_}});
}

MCPServerCore::Outcome MCPServerCore::handle(const JSONValue& message) {
  // No id can be read from a non-object message, so the error carries a null id.
  if (!message.objectValue()) {
    return Reply{error(nullptr, ErrorCode::invalidRequest, "Invalid Request")};
  }
  std::optional<std::string_view> methodText = stringMember(message, "method");
  if (!methodText) return None{};  // responses from the client, and anything else without a method
  const JSONValue* idMember = message["id"];
  if (!idMember) {
    // A notification: never answered. A cancellation names a call whose reply
    // must then not be sent (the call itself cannot be taken back).
    if (*methodText == "notifications/cancelled") {
      const JSONValue* params = message["params"];
      const JSONValue* requestId = params ? (*params)["requestId"] : nullptr;
      // A cancellation without params or requestId is dropped like any other notification.
      if (requestId) return Cancel{*requestId};
    }
    return None{};
  }
  const std::string method(*methodText);
  const JSONValue id = *idMember;

  const JSONValue* paramsMember = message["params"];
  // Missing params become an empty object, so later lookups on params need no null check.
  const JSONValue params = paramsMember ? *paramsMember : JSONValue::object({});

  // The version check runs before the method is looked at, so even a ping with an unlisted version
  // gets error -32022. A "_meta" without a version string leaves the request on the session-based
  // path.
  bool modern = false;
  if (const JSONValue* meta = metaOf(params)) {
    if (std::optional<std::string_view> version = stringMember(*meta, protocolVersionKey)) {
      if (!contains(supportedVersions, *version)) {
        return Reply{error(
            id, ErrorCode::unsupportedProtocolVersion, "Unsupported protocol version",
            JSONValue::object({{"supported", stringArray(supportedVersions)}, {"requested", *version}}))};
      }
      modern = true;
    }
  }

  // initialize is answered the same way for modern and session requests and is never decorated.
  if (method == "initialize") return Reply{success(id, initializeResult(params))};
  // logging/setLevel is acknowledged with an empty result and otherwise ignored.
  if (method == "ping" || method == "logging/setLevel") return Reply{success(id, JSONValue::object({}))};
  if (method == "server/discover") {
    JSONValue result = JSONValue::object({{"supportedVersions", stringArray(supportedVersions)},
                                          {"capabilities", capabilities()},
                                          {"instructions", MCPInstructions::text()}});
    // Discovery is always decorated with cache hints, modern or not.
    return Reply{success(id, decorated(std::move(result), true))};
  }
  if (method == "tools/list") return Reply{success(id, listResult("tools", MCPToolName::listJSON(), modern))};
  // The resource, template and prompt lists are always empty.
  if (method == "resources/list")
    return Reply{success(id, listResult("resources", JSONValue::array({}), modern))};
  if (method == "resources/templates/list") {
    return Reply{success(id, listResult("resourceTemplates", JSONValue::array({}), modern))};
  }
  if (method == "prompts/list")
    return Reply{success(id, listResult("prompts", JSONValue::array({}), modern))};
  if (method == "tools/call") return extractToolCall(id, params, modern);
  // Only tools/call can produce something other than a Reply.
  return Reply{error(id, ErrorCode::methodNotFound, "Method not found: " + method)};
}

JSONValue MCPServerCore::initializeResult(const JSONValue& params) {
  std::string_view requested = stringMember(params, "protocolVersion").value_or("");
  // A missing or unlisted version is answered with legacyVersions.front() rather than refused. A
  // listed legacy version is echoed back.
  std::string_view answered = contains(legacyVersions, requested) ? requested : legacyVersions.front();

  std::optional<std::string> clientName;
  if (const JSONValue* clientInfo = params["clientInfo"]) {
    if (std::optional<std::string_view> name = stringMember(*clientInfo, "name"))
      clientName = std::string(*name);
  }
  {
    // Each initialize replaces the saved name and clears it when clientInfo has no string name.
    // extractToolCall reads the name under the same lock.
    std::lock_guard guard(lock_);
    legacyClientName_ = std::move(clientName);
  }
  return JSONValue::object({{"protocolVersion", answered},
                            {"capabilities", capabilities()},
                            {"serverInfo", serverInfo()},
                            {"instructions", MCPInstructions::text()}});
}

MCPServerCore::Outcome MCPServerCore::extractToolCall(const JSONValue& id, const JSONValue& params,
                                                      bool modern) {
  // params may be any JSON value here, so a non-object gives the same error as a missing name.
  std::optional<std::string_view> name = params.objectValue() ? stringMember(params, "name") : std::nullopt;
  if (!name) return Reply{error(id, ErrorCode::invalidParams, "tools/call needs a tool name")};
  std::optional<MCPToolName> tool = MCPToolName::fromRawValue(*name);
  if (!tool) return Reply{error(id, ErrorCode::invalidParams, "Unknown tool: " + std::string(*name))};

  std::optional<std::string> client;
  // A modern request takes the client name only from its own "_meta", never from an earlier
  // initialize.
  if (modern) {
    const JSONValue* meta = metaOf(params);
    const JSONValue* clientInfo = meta ? (*meta)[clientInfoKey] : nullptr;
    if (clientInfo && clientInfo->objectValue()) {
      if (std::optional<std::string_view> clientName = stringMember(*clientInfo, "name")) {
        client = std::string(*clientName);
      }
    }
  } else {
    std::lock_guard guard(lock_);
    client = legacyClientName_;
  }

  const JSONValue* arguments = params["arguments"];
  return ToolCall{id, *tool, arguments ? *arguments : JSONValue::object({}), std::move(client), modern};
}

// Non-object results come back unchanged. Otherwise an existing "_meta" object is kept and the
// server info is added to it.
JSONValue MCPServerCore::decorated(JSONValue result, bool cacheHints) const {
  const JSONValue::Object* members = result.objectValue();
  if (!members) return result;
  JSONValue::Object object = *members;
  JSONValue::Object meta;
  if (auto found = object.find("_meta"); found != object.end() && found->second.objectValue()) {
    meta = *found->second.objectValue();
  }
  insertMember(meta, std::string(serverInfoKey), serverInfo());
  insertMember(object, "_meta", JSONValue(std::move(meta)));
  insertMember(object, "resultType", "complete");
  if (cacheHints) {
    // Only lists and discovery get cache hints (3600000 ms, one hour); tool results pass false.
    insertMember(object, "ttlMs", 3600000);
    insertMember(object, "cacheScope", "private");
  }
  return JSONValue(std::move(object));
}

JSONValue MCPServerCore::listResult(std::string_view key, JSONValue list, bool modern) const {
  JSONValue result = JSONValue::object({{std::string(key), std::move(list)}});
  // Session-based requests get the bare {key: list} object.
  return modern ? decorated(std::move(result), true) : result;
}

JSONValue MCPServerCore::toolCallResponse(const ToolCall& call, JSONValue result) const {
  // Decoration happens before measuring, so the checked size covers it and the JSON-RPC envelope
  // too.
  if (call.modern) result = decorated(std::move(result), false);
  JSONValue response = success(call.id, std::move(result));
  std::string tool(call.name.rawValue());
  std::string text;
  try {
    std::size_t size = response.encodedData().size();
    if (size <= maxToolReplyBytes) return response;
    // The size is rounded up to whole MiB: 9437185 bytes (9 MiB plus one) gives (9437185 +
    // 1048575) >> 20 = 10, and the limit 8u << 20 prints as 8.
    text = "The result of " + tool + " is too large for the AI app (" +
           std::to_string((size + (1u << 20) - 1) >> 20) + " MB; at most " +
           std::to_string(maxToolReplyBytes >> 20) +
           " MB can be passed on). Ask for less at a time: a smaller range, fewer rows or columns, or a "
           "narrower "
           "query.";
  } catch (const JSONValue::EncodingError&) {
    // Sent as it is, the reply would be dropped and the client left waiting.
    text = "The result of " + tool + " could not be passed on to the AI app. Try again.";
  }
  // Both failure texts are still sent as a JSON-RPC success carrying a tool result, decorated like
  // a normal result for modern calls.
  JSONValue error = MCPBridge::textResult(text, true);
  return success(call.id, call.modern ? decorated(std::move(error), false) : std::move(error));
}

}  // namespace tavlo
