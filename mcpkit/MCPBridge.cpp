/*
 * Defines the line protocol between the helper and the application, plus a few helpers that both
 * sides share. Requests and responses are each one JSON object per line; the decoders reject
 * anything missing a required member by throwing MessageError. Tool results can be built as text
 * content, and a note can be prepended to an existing result. The same file reads the install
 * tree's Info.json for the version strings and works out the socket path from the runtime folder,
 * the home folder or a per-user short name in /tmp.
 */
#include "mcpkit/MCPBridge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/FileIO.h"
#include "platform/Folders.h"

namespace tavlo::MCPBridge {

namespace {

constexpr std::size_t maxSocketPathBytes = 103;

// Both failures become MessageError naming which message was bad, so callers catch one exception
// type for any malformed line.
JSONValue decodeObject(std::string_view line, const char* what) {
  JSONValue value;
  try {
    value = JSONValue::decode(line);
  } catch (const JSONValue::DecodingError& error) {
    throw MessageError(std::string("the ") + what + " is not valid JSON: " + error.what());
  }
  if (!value.objectValue()) throw MessageError(std::string("the ") + what + " is not a JSON object");
  return value;
}

std::int64_t requireInteger(const JSONValue& message, const char* key, const char* what) {
  const JSONValue* member = message[key];
  // A non-integer number such as 1.5, like a missing member, fails here because only intValue is
  // accepted.
  if (!member || !member->intValue()) {
    throw MessageError(std::string("the ") + what + " has no integer \"" + key + "\"");
  }
  return *member->intValue();
}

std::string requireString(const JSONValue& message, const char* key, const char* what) {
  const JSONValue* member = message[key];
  if (!member || !member->stringValue()) {
    throw MessageError(std::string("the ") + what + " has no string \"" + key + "\"");
  }
  return std::string(*member->stringValue());
}

// Presence is all that is checked here, so an explicit null counts as present; this is how a
// request's "arguments" may be null.
const JSONValue& requireMember(const JSONValue& message, const char* key, const char* what) {
  const JSONValue* member = message[key];
  if (!member) throw MessageError(std::string("the ") + what + " has no \"" + key + "\"");
  return *member;
}

}  // namespace

Request::Request(std::string id, std::string tool, JSONValue arguments, std::optional<std::string> client)
    : id(std::move(id)), tool(std::move(tool)), arguments(std::move(arguments)), client(std::move(client)) {}

std::string Request::encoded() const {
  JSONValue::Object members;
  // The peer fields are not written, so a decoded request never carries them; they are filled in
  // only on the receiving side.
  members.emplace("bridge", bridge);
  insertMember(members, "id", id);
  insertMember(members, "tool", tool);
  insertMember(members, "arguments", arguments);
  if (client) insertMember(members, "client", *client);
  return JSONValue(std::move(members)).encodedData();
}

Request Request::decode(std::string_view line) {
  const char* what = "request";
  JSONValue message = decodeObject(line, what);
  Request request(requireString(message, "id", what), requireString(message, "tool", what),
                  requireMember(message, "arguments", what));
  // The version is stored as read and not compared with version here, so a caller that cares must
  // check it.
  request.bridge = requireInteger(message, "bridge", what);
  // A missing or null client leaves the field empty; any other non-string value is refused.
  if (const JSONValue* client = message["client"]; client && !client->isNull()) {
    if (!client->stringValue()) throw MessageError("the request's \"client\" is not a string");
    request.client = std::string(*client->stringValue());
  }
  return request;
}

Response::Response(std::string id, JSONValue result) : id(std::move(id)), result(std::move(result)) {}

std::string Response::encoded() const {
  return JSONValue::object({{"bridge", bridge}, {"id", id}, {"result", result}}).encodedData();
}

Response Response::decode(std::string_view line) {
  const char* what = "response";
  JSONValue message = decodeObject(line, what);
  Response response(requireString(message, "id", what), requireMember(message, "result", what));
  response.bridge = requireInteger(message, "bridge", what);
  return response;
}

JSONValue textResult(std::string_view text, bool isError) {
  return JSONValue::object(
      {{"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
       {"isError", isError}});
}

JSONValue addingNote(std::string_view note, const JSONValue& result) {
  const JSONValue::Object* members = result.objectValue();
  if (!members) return result;
  // The note comes first, followed by the old content items in order; if the old content is
  // missing or not an array, the result holds only the note.
  JSONValue::Array content{JSONValue::object({{"type", "text"}, {"text", note}})};
  if (const JSONValue* old = result["content"]; old && old->arrayValue()) {
    content.insert(content.end(), old->arrayValue()->begin(), old->arrayValue()->end());
  }
  JSONValue::Object changed = *members;
  insertMember(changed, "content", JSONValue(std::move(content)));
  return JSONValue(std::move(changed));
}

std::optional<JSONValue> readAppInfo(const std::string& installRoot) {
  try {
    // An information file is small; anything else at its place is not one.
    std::string bytes = FileIO::readRegularFile(installRoot + "/share/tavlo/Info.json", 1u << 20);
    JSONValue info = JSONValue::decode(bytes, {.skipByteOrderMark = true});
    if (info.objectValue()) return info;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string appVersion(const std::optional<JSONValue>& info) {
  if (!info) return "dev";
  const JSONValue* value = (*info)["CFBundleShortVersionString"];
  if (!value || !value->stringValue()) return "dev";
  return std::string(*value->stringValue());
}

std::optional<std::string> appBuildDate(const std::optional<JSONValue>& info) {
  if (!info) return std::nullopt;
  const JSONValue* value = (*info)["TavloBuildDate"];
  if (!value || !value->stringValue() || value->stringValue()->empty()) return std::nullopt;
  return std::string(*value->stringValue());
}

std::string realHomeDirectory() {
  return Folders::realHomeDirectory();
}

std::string socketPathFromEnvironment(std::string_view bundleIdentifier) {
  if (const char* path = std::getenv(std::string(socketPathVariable).c_str())) return path;
  return socketPath(bundleIdentifier, realHomeDirectory());
}

std::uint64_t fallbackKey(std::string_view bundleIdentifier) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : bundleIdentifier) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  // The key always lies between 0 and 99999, so the fallback file name stays short whatever the
  // identifier's length.
  return hash % 100000;
}

std::string socketPath(std::string_view bundleIdentifier, std::string_view home) {
  return socketPath(bundleIdentifier, home, Folders::userRuntimeDirectory());
}

std::string socketPath(std::string_view bundleIdentifier, std::string_view home,
                       const std::optional<std::string>& runtimeDirectory) {
  std::string bundle(bundleIdentifier);
  // A runtime folder is used whenever one is given; the home-based folder applies only when there
  // is none.
  std::string folder =
      runtimeDirectory ? *runtimeDirectory + "/" + bundle : std::string(home) + "/.local/share/" + bundle;
  // Both sockets live in one folder, so it must fit the longer name: a folder
  // that fits only the bridge's would leave the application unable to listen
  // for later launches.
  constexpr std::size_t longestName = std::max(bridgeSocketName.size(), instanceSocketName.size());
  // The check uses the longer socket name: a 90-byte folder fits mcp.sock (99 bytes) but not
  // instance.sock (104 > 103), so it goes to the fallback.
  if (folder.size() + 1 + longestName <= maxSocketPathBytes)
    return folder + "/" + std::string(bridgeSocketName);
  // Too long for a socket address: a short name that depends only on the user and
  // the application, in a folder of its own that the listener makes private.
  std::string user = std::to_string(::getuid());
  // For uid 1000 this gives /tmp/tavlo-mcp-1000/tavlo-mcp-1000-<key>.sock; the same user and
  // identifier always give the same path.
  return "/tmp/tavlo-mcp-" + user + "/tavlo-mcp-" + user + "-" + std::to_string(fallbackKey(bundle)) +
         ".sock";
}

}  // namespace tavlo::MCPBridge
