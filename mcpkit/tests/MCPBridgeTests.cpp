/*
 * Checks the MCPBridge helpers that frame messages between processes and find the socket they
 * travel over. Requests and responses are encoded as JSON objects with sorted member names and a
 * bridge number, and decode turns them back, throwing MessageError when a required member is
 * missing or has the wrong type. addingNote puts a text item at the front of a result's content.
 * socketPath picks a folder under a runtime or home directory, or falls back to a short per-user
 * path named by fallbackKey. appVersion and appBuildDate read an info object that readAppInfo
 * loads from an install tree.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mcpkit/MCPBridge.h"

namespace tavlo::MCPBridgeTests {
namespace {

// The encoder writes members in alphabetical order whatever order textResult builds them in, so
// content comes before isError and text before type.
TEST(MCPBridge, TextResultIsWrittenWithSortedMembers) {
  EXPECT_EQ(MCPBridge::textResult("ok", false).encodedData(),
            R"({"content":[{"text":"ok","type":"text"}],"isError":false})");
}

TEST(MCPBridge, AddingNote) {
  // The same item is used twice, so the first case also shows that duplicates in content are kept.
  JSONValue item = JSONValue::object({{"type", "text"}, {"text", "a"}});
  struct Case {
    JSONValue result;
    const char* expected;
  } cases[] = {
      {JSONValue::object({{"content", JSONValue::array({item, item})}, {"isError", false}}),
       R"({"content":[{"text":"N","type":"text"},{"text":"a","type":"text"},{"text":"a","type":"text"}],"isError":false})"},
      {JSONValue::object({{"isError", true}}), R"({"content":[{"text":"N","type":"text"}],"isError":true})"},
      {JSONValue::object({{"content", "not an array"}, {"extra", 1}}),
       R"({"content":[{"text":"N","type":"text"}],"extra":1})"},
      {MCPBridge::textResult("failed", true),
       R"({"content":[{"text":"N","type":"text"},{"text":"failed","type":"text"}],"isError":true})"},
      {"x", R"("x")"},
  };
  // An existing content array gets the note in front, with both duplicates kept. A missing or
  // non-array content becomes a one-item array, and other members such as extra stay. A result
  // that is not an object, such as the string x, comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(MCPBridge::addingNote("N", c.result).encodedData(), c.expected);
}

TEST(MCPBridge, RequestRoundTrip) {
  // The fourth argument is the client name; the anonymous request below shows it is optional.
  MCPBridge::Request request("ID-1", "read_range", JSONValue::object({{"range", "A1:B2"}, {"path", "/a/b"}}),
                             "claude-code");
  // The constructor sets bridge to 1; it is not passed in.
  EXPECT_EQ(request.bridge, 1);
  EXPECT_EQ(
      request.encoded(),
      R"({"arguments":{"path":"/a/b","range":"A1:B2"},"bridge":1,"client":"claude-code","id":"ID-1","tool":"read_range"})");
  // Decoding the encoded text must restore every field, so encoded and decode agree on member
  // names and types.
  MCPBridge::Request back = MCPBridge::Request::decode(request.encoded());
  EXPECT_EQ(back.id, "ID-1");
  EXPECT_EQ(back.tool, "read_range");
  EXPECT_EQ(back.arguments, request.arguments);
  EXPECT_EQ(back.client, "claude-code");

  // Without a client the encoded object has no client member at all, rather than a null one.
  MCPBridge::Request anonymous("2", "get_status", JSONValue::object({}));
  EXPECT_EQ(anonymous.encoded(), R"({"arguments":{},"bridge":1,"id":"2","tool":"get_status"})");
}

// Decode accepts any arguments value, including null and an array, a bridge number other than 1,
// unknown members, and a null client, which it treats as absent. It rejects a missing arguments
// member, a bridge that is a string or a fraction, a non-string id, tool or client, any
// non-object, and text that does not parse.
TEST(MCPBridge, ReadingRequests) {
  struct Case {
    const char* line;
    bool readable;
    std::optional<std::string> client;
  } cases[] = {
      {R"({"bridge":1,"id":"a","tool":"t","arguments":null})", true, std::nullopt},
      {R"({"bridge":1,"id":"a","tool":"t","arguments":{},"client":null})", true, std::nullopt},
      {R"({"tool":"t","client":"c","id":"a","arguments":[1],"bridge":2,"other":{"x":1}})", true, "c"},
      {R"({"bridge":1,"id":"a","tool":"t","arguments":{},"client":"x\/y"})", true, "x/y"},
      {R"({"bridge":1,"id":"a","tool":"t"})", false, std::nullopt},
      {R"({"bridge":"1","id":"a","tool":"t","arguments":{}})", false, std::nullopt},
      {R"({"bridge":1.5,"id":"a","tool":"t","arguments":{}})", false, std::nullopt},
      {R"({"bridge":1,"id":7,"tool":"t","arguments":{}})", false, std::nullopt},
      {R"({"bridge":1,"id":"a","tool":null,"arguments":{}})", false, std::nullopt},
      {R"({"bridge":1,"id":"a","tool":"t","arguments":{},"client":5})", false, std::nullopt},
      {R"({})", false, std::nullopt},
      {R"([1])", false, std::nullopt},
      {R"({"bridge":1,)", false, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.readable) {
      // The escaped slash in x\/y must come back as a plain x/y.
      EXPECT_EQ(MCPBridge::Request::decode(c.line).client, c.client) << c.line;
    } else {
      EXPECT_THROW(MCPBridge::Request::decode(c.line), MCPBridge::MessageError) << c.line;
    }
  }
}

TEST(MCPBridge, Responses) {
  MCPBridge::Response response("ID", MCPBridge::textResult("done", false));
  EXPECT_EQ(response.encoded(),
            R"({"bridge":1,"id":"ID","result":{"content":[{"text":"done","type":"text"}],"isError":false}})");
  MCPBridge::Response back = MCPBridge::Response::decode(response.encoded());
  EXPECT_EQ(back.id, "ID");
  EXPECT_EQ(back.result, response.result);
  // Each bad line lacks result, bridge or id, or is empty text or a bare null; decode must throw
  // rather than return a partial response.
  for (const char* bad :
       {R"({"bridge":1,"id":"a"})", R"({"id":"a","result":1})", R"({"bridge":1,"result":1})", "", "null"}) {
    EXPECT_THROW(MCPBridge::Response::decode(bad), MCPBridge::MessageError) << bad;
  }
}

TEST(MCPBridge, SocketPathLengthRule) {
  std::string home = "/home/ab";  // 8 bytes
  // The fallback sits in a per-user folder under /tmp and ends with the decimal fallbackKey of the
  // identifier, then .sock.
  std::string fallback =
      "/tmp/tavlo-mcp-" + std::to_string(getuid()) + "/tavlo-mcp-" + std::to_string(getuid()) + "-";
  // The folder must hold "instance.sock" beside "mcp.sock":
  // 8 + 14 ("/.local/share/") + 67 + 14 ("/instance.sock") = 103 bytes: kept.
  std::string id67(67, 'a');
  // A kept path is the home, then /.local/share/, the identifier and /mcp.sock.
  EXPECT_EQ(MCPBridge::socketPath(id67, home, std::nullopt), home + "/.local/share/" + id67 + "/mcp.sock");
  // One byte more makes the instance.sock check 104 bytes, over the 103-byte limit, so the
  // fallback is chosen.
  std::string id68(68, 'a');
  std::string longPath = MCPBridge::socketPath(id68, home, std::nullopt);
  EXPECT_EQ(longPath, fallback + std::to_string(MCPBridge::fallbackKey(id68)) + ".sock");
  // The fallback depends on the user and the identifier only.
  EXPECT_EQ(MCPBridge::socketPath(id68, "/elsewhere/home/that/is/much/longer", std::nullopt), longPath);

  // A home of 63 bytes: mcp.sock would fit (101 bytes), instance.sock beside it not (106).
  std::string home63 = "/home/" + std::string(57, 'h');
  EXPECT_EQ(MCPBridge::socketPath("app.tavlo.Tavlo", home63, std::nullopt),
            fallback + std::to_string(MCPBridge::fallbackKey("app.tavlo.Tavlo")) + ".sock");

  // A runtime directory replaces the home folder and drops the /.local/share/ part.
  EXPECT_EQ(MCPBridge::socketPath("app.tavlo.Tavlo", home, "/run/user/1000"),
            "/run/user/1000/app.tavlo.Tavlo/mcp.sock");
  std::string runtime = "/run/user/" + std::string(75, 'r');  // 85 + 1 + 15 + 9 = 110 bytes
  // A runtime path that is too long goes straight to the fallback, even though the short home
  // would have fitted.
  EXPECT_EQ(MCPBridge::socketPath("app.tavlo.Tavlo", home, runtime),
            fallback + std::to_string(MCPBridge::fallbackKey("app.tavlo.Tavlo")) + ".sock");
}

TEST(MCPBridge, SocketPathFromEnvironment) {
  // An empty variable is returned as it is, not treated as unset.
  setenv("TAVLO_MCP_SOCKET", "", 1);
  EXPECT_EQ(MCPBridge::socketPathFromEnvironment(), "");
  setenv("TAVLO_MCP_SOCKET", "/tmp/x/y.sock", 1);
  EXPECT_EQ(MCPBridge::socketPathFromEnvironment(), "/tmp/x/y.sock");
  unsetenv("TAVLO_MCP_SOCKET");
  // Without the variable the path follows the home of the user database, not $HOME.
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  // HOME is pointed elsewhere to show that realHomeDirectory does not read it; the saved value is
  // restored at the end.
  setenv("HOME", "/elsewhere", 1);
  EXPECT_EQ(MCPBridge::socketPathFromEnvironment(),
            MCPBridge::socketPath(AppIdentity::bundleIdentifier, MCPBridge::realHomeDirectory()));
  EXPECT_EQ(MCPBridge::socketPathFromEnvironment().find("/elsewhere"), std::string::npos);
  setenv("HOME", saved.c_str(), 1);
}

TEST(MCPBridge, FallbackKeyIsFNV1aModulo100000) {
  // FNV-1a 64 of "" is the offset basis 14695981039346656037; of "a" 0xaf63dc4c8601ec8c.
  EXPECT_EQ(MCPBridge::fallbackKey(""), 14695981039346656037ULL % 100000);
  EXPECT_EQ(MCPBridge::fallbackKey("a"), 0xaf63dc4c8601ec8cULL % 100000);
  // Every key is below 100000, so the fallback name has at most five digits.
  EXPECT_LT(MCPBridge::fallbackKey("app.tavlo.Tavlo"), 100000u);
}

TEST(MCPBridge, AppVersionAndBuildDate) {
  struct Case {
    std::optional<JSONValue> info;
    std::string version;
    std::optional<std::string> built;
  } cases[] = {
      {std::nullopt, "dev", std::nullopt},
      {JSONValue::object({}), "dev", std::nullopt},
      {JSONValue::object({{"CFBundleShortVersionString", "1.2"}, {"TavloBuildDate", "2026-12-14"}}), "1.2",
       "2026-12-14"},
      {JSONValue::object({{"CFBundleShortVersionString", ""}, {"TavloBuildDate", ""}}), "", std::nullopt},
      {JSONValue::object({{"CFBundleShortVersionString", 2}, {"TavloBuildDate", 20261214}}), "dev",
       std::nullopt},
  };
  // Missing info or a missing key gives dev and no build date, and a non-string value counts as
  // missing. An empty version string is returned as empty, while an empty build date gives no
  // date.
  for (const auto& c : cases) {
    EXPECT_EQ(MCPBridge::appVersion(c.info), c.version);
    EXPECT_EQ(MCPBridge::appBuildDate(c.info), c.built);
  }
}

TEST(MCPBridge, ReadsInfoFromInstallTree) {
  char pattern[] = "/tmp/tavlo-bridge-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path root(pattern);
  // Before the file exists readAppInfo returns nullopt rather than throwing.
  EXPECT_EQ(MCPBridge::readAppInfo(root), std::nullopt);
  std::filesystem::create_directories(root / "share/tavlo");
  // The bytes before the opening brace are accepted, so the version 0.3 is still read.
  std::ofstream(root / "share/tavlo/Info.json") << "\xEF\xBB\xBF{\"CFBundleShortVersionString\":\"0.3\"}";
  EXPECT_EQ(MCPBridge::appVersion(MCPBridge::readAppInfo(root)), "0.3");
  // A file that parses but holds an array, not an object, also gives nullopt.
  std::ofstream(root / "share/tavlo/Info.json") << "[\"not an object\"]";
  EXPECT_EQ(MCPBridge::readAppInfo(root), std::nullopt);
  // The temporary tree is removed only when the test gets this far.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavlo::MCPBridgeTests
