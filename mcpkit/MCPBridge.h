#pragma once
// What tavlo-mcp and the application agree on for the bridge between them: the
// bridge version, one request line per tool call and one response line back, the
// shape of a tool result, the launch argument, the application's version from its
// install tree, and where the bridge socket lives.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/AppIdentity.h"
#include "platform/JSONValue.h"

namespace tavlo::MCPBridge {

inline constexpr int version = 1;

// Thrown when a line is not a well-formed request or response.
struct MessageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One tool call from tavlo-mcp to the application.
struct Request {
  Request(std::string id, std::string tool, JSONValue arguments, std::optional<std::string> client = {});

  std::int64_t bridge = version;
  std::string id;
  std::string tool;
  JSONValue arguments;
  std::optional<std::string> client;
  // The process that sent the request, as the receiving socket's peer
  // credentials name it: one per AI client's connection, which tells apart
  // clients that give no usable name. Never encoded.
  std::optional<std::int64_t> peer;
  // When that process started (clock ticks after boot): with `peer`, one
  // process for as long as the system runs, where a process id alone is
  // reused once ids wrap. Never encoded.
  std::optional<std::int64_t> peerStarted;

  // One JSON object on one line ("client" left out when there is none). Throws
  // JSONValue::EncodingError only when the arguments hold a non-finite number.
  std::string encoded() const;
  // Needs "bridge" (an integer), "id" and "tool" (strings) and "arguments" (any
  // value, null included); "client" may be missing or null. Other members are
  // ignored. Throws MessageError.
  static Request decode(std::string_view line);
};

// The application's answer to one request.
struct Response {
  Response(std::string id, JSONValue result);

  std::int64_t bridge = version;
  std::string id;
  JSONValue result;

  std::string encoded() const;
  // Needs "bridge" (an integer), "id" (a string) and "result". Throws MessageError.
  static Response decode(std::string_view line);
};

// {"content": [{"type": "text", "text": text}], "isError": isError}
JSONValue textResult(std::string_view text, bool isError);

// The result with a text item put in front of its content; every other member
// is kept. A result that is not an object is returned unchanged.
JSONValue addingNote(std::string_view note, const JSONValue& result);

inline constexpr std::string_view relaunchNote =
    "Note: Tavlo was not running, so it was just started. Workbooks opened before are no longer open: "
    "call get_status, and open_file again before using earlier sheets.";

// The argument with which tavlo-mcp starts the application.
inline constexpr std::string_view launchedByAIArgument = "--launched-by-ai";

// The information file of an install tree (<root>/share/tavlo/Info.json) as an
// object; nothing when it is missing or is not a JSON object.
std::optional<JSONValue> readAppInfo(const std::string& installRoot);
// "CFBundleShortVersionString" when it is a string (even empty); "dev" otherwise.
std::string appVersion(const std::optional<JSONValue>& info);
// "TavloBuildDate" when it is a non-empty string; nothing otherwise.
std::optional<std::string> appBuildDate(const std::optional<JSONValue>& info);

// The user's home from the user database (see Folders::realHomeDirectory).
std::string realHomeDirectory();

// The sockets of the bridge's folder: the bridge's own and, beside it, the one
// through which a later launch of the application hands its files to the
// running one. The folder is chosen so that the longer name fits too.
inline constexpr std::string_view bridgeSocketName = "mcp.sock";
inline constexpr std::string_view instanceSocketName = "instance.sock";

// Where both programs meet: <runtime>/<bundle>/mcp.sock when the per-user runtime
// folder is private, else <home>/.local/share/<bundle>/mcp.sock. When that folder
// cannot hold instance.sock in a socket address (103 bytes at most), both sockets
// go to the short fallback folder /tmp/tavlo-mcp-<uid>, made private by the
// listener: the bridge's as tavlo-mcp-<uid>-<key>.sock.
std::string socketPath(std::string_view bundleIdentifier, std::string_view home);
// The same rule with the runtime folder given (nothing: there is none).
std::string socketPath(std::string_view bundleIdentifier, std::string_view home,
                       const std::optional<std::string>& runtimeDirectory);

// The environment variable that names the socket path explicitly.
inline constexpr std::string_view socketPathVariable = "TAVLO_MCP_SOCKET";
// The path both programs use: the value of TAVLO_MCP_SOCKET when the environment
// holds it (whatever the value), else socketPath(bundleIdentifier, realHomeDirectory()).
std::string socketPathFromEnvironment(std::string_view bundleIdentifier = AppIdentity::bundleIdentifier);

// FNV-1a 64-bit hash of the bytes modulo 100000: the key of the fallback name.
std::uint64_t fallbackKey(std::string_view bundleIdentifier);

}  // namespace tavlo::MCPBridge
