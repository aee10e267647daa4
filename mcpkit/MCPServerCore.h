#pragma once

// The protocol side of tavlo-mcp: answers every JSON-RPC message of the MCP
// client itself (initialize, ping, discovery, the tool list, the empty resource
// and prompt lists) and hands each valid tool call back to the caller, which
// runs it against the application. Speaks both the session-based protocol
// (initialize first, client name remembered) and the per-request one (version
// and client in each request's "_meta"). Never writes output itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcpkit/MCPToolName.h"
#include "platform/JSONValue.h"

namespace tavlo {

class MCPServerCore {
 public:
  static constexpr std::string_view serverName = "tavlo";
  static constexpr std::array<std::string_view, 4> legacyVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                     "2024-11-05"};
  static constexpr std::array<std::string_view, 1> modernVersions = {"2026-07-28"};
  static constexpr std::array<std::string_view, 5> supportedVersions = {
      "2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

  // The error codes of JSON-RPC 2.0, and the one MCP adds for a protocol
  // version that the server does not speak.
  struct ErrorCode {
    static constexpr int parseError = -32700;
    static constexpr int invalidRequest = -32600;
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidParams = -32602;
    static constexpr int unsupportedProtocolVersion = -32022;
  };

  // The longest tool-call reply, in bytes of its line. The official TypeScript
  // client closes the whole session once a message passes 10 MiB in its read
  // buffer, so a larger result is answered with an error that asks for less.
  static constexpr std::size_t maxToolReplyBytes = 8u << 20;

  struct ToolCall {
    JSONValue id;  // the request's id, any kind, as sent
    MCPToolName name;
    JSONValue arguments;                // as sent; an empty object when there were none
    std::optional<std::string> client;  // the AI client's name, when known
    bool modern = false;                // the request named a supported version in "_meta"
  };

  struct Reply {
    JSONValue value;
  };
  // The client gave up on the request with this id (notifications/cancelled):
  // its reply must not be sent.
  struct Cancel {
    JSONValue requestId;
  };
  struct None {};
  // What to do with a message: write a reply, run a tool call, drop the reply
  // of a call in flight, or nothing.
  using Outcome = std::variant<Reply, ToolCall, Cancel, None>;

  explicit MCPServerCore(std::string serverVersion);

  const std::string& serverVersion() const { return serverVersion_; }

  // One decoded message in, one outcome out. Never fails.
  Outcome handle(const JSONValue& message);

  // The JSON-RPC success response carrying the application's tool result; a
  // response longer than maxToolReplyBytes carries an error result instead.
  // Safe to call from any thread while handle() runs.
  JSONValue toolCallResponse(const ToolCall& call, JSONValue result) const;

  static JSONValue success(JSONValue id, JSONValue result);
  static JSONValue error(JSONValue id, int code, std::string message,
                         std::optional<JSONValue> data = std::nullopt);

 private:
  JSONValue serverInfo() const;
  JSONValue initializeResult(const JSONValue& params);
  Outcome extractToolCall(const JSONValue& id, const JSONValue& params, bool modern);
  JSONValue decorated(JSONValue result, bool cacheHints) const;
  JSONValue listResult(std::string_view key, JSONValue list, bool modern) const;

  const std::string serverVersion_;
  mutable std::mutex lock_;
  std::optional<std::string> legacyClientName_;  // guarded by lock_
};

}  // namespace tavlo
