#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TavloMCP/AppConnection.h"
#include "TavloMCP/tests/FakeApplication.h"

namespace tavlo::AppConnectionTests {
namespace {

using testing::FakeApplication;
using testing::TemporaryFolder;

std::string resultText(const JSONValue& result) {
  std::string text;
  for (const JSONValue& item : *result["content"]->arrayValue()) {
    if (!text.empty()) text += " | ";
    text += *item["text"]->stringValue();
  }
  return text;
}

bool isError(const JSONValue& result) {
  return *result["isError"]->boolValue();
}

void writeScript(const std::string& path, const std::string& body, mode_t mode = 0700) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), mode);
}

TEST(AppConnectionTests, EnvironmentChoosesApplicationSocketAndLaunching) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "root/share/tavlo");
  std::ofstream(folder / "root/share/tavlo/Info.json") << R"({"CFBundleShortVersionString":"2.5"})";

  AppConnection given({{"TAVLO_MCP_APP", folder / "root/bin/tavlo"},
                       {"TAVLO_MCP_SOCKET", "/x/y.sock"},
                       {"TAVLO_MCP_NO_LAUNCH", ""}},
                      std::nullopt);
  EXPECT_EQ(given.appPath, folder / "root/bin/tavlo");
  EXPECT_EQ(given.appVersion, "2.5");
  EXPECT_EQ(given.socketPath, "/x/y.sock");
  EXPECT_FALSE(given.mayLaunch);
  EXPECT_EQ(given.bundleIdentifier, "app.tavlo.Tavlo");

  AppConnection bare({}, std::nullopt);
  EXPECT_FALSE(bare.appPath);
  EXPECT_EQ(bare.appVersion, "dev");
  EXPECT_TRUE(bare.mayLaunch);
  EXPECT_EQ(bare.socketPath, MCPBridge::socketPath("app.tavlo.Tavlo", MCPBridge::realHomeDirectory()));
}

TEST(AppConnectionTests, ApplicationFoundOnlyThroughTheInstallLayout) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "root/libexec/tavlo");
  std::ofstream(folder / "root/libexec/tavlo/tavlo-mcp") << "";
  std::filesystem::create_symlink(folder / "root/libexec/tavlo/tavlo-mcp", folder / "link");
  std::ofstream(folder / "loose") << "";

  std::string root = std::filesystem::canonical(folder / "root").string();
  EXPECT_EQ(AppConnection::containingApplication(folder / "root/libexec/tavlo/tavlo-mcp"),
            root + "/bin/tavlo");
  EXPECT_EQ(AppConnection::containingApplication(folder / "link"), root + "/bin/tavlo");
  EXPECT_EQ(AppConnection::containingApplication(folder / "loose"), std::nullopt);
  EXPECT_EQ(AppConnection::containingApplication(folder / "missing"), std::nullopt);
}

TEST(AppConnectionTests, RelaysTheApplicationsResult) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_NO_LAUNCH", "1"}},
                           std::nullopt);
  JSONValue result = connection.call("get_status", JSONValue::object({}), "claude");
  EXPECT_EQ(result.encodedData(),
            R"({"content":[{"text":"get_status from claude","type":"text"}],"isError":false})");
}

TEST(AppConnectionTests, EveryFailureBecomesAnErrorResult) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}}, std::nullopt);

  // Quick failures get a time-out no busy machine reaches; only the late answer gets a short one.
  struct Case {
    JSONValue arguments;
    std::string text;
    int timeoutSeconds = 30;
  } cases[] = {
      {JSONValue::object({{"close", true}}),
       "Tavlo closed the connection without answering (it may have quit). Try again."},
      {JSONValue::object({{"reply", "{\"bridge\":1}"}}), "Could not talk to Tavlo: "},
      {JSONValue::object({{"reply", "not json"}}), "Could not talk to Tavlo: "},
      // Held until the test ends: the answer never comes within the time-out.
      {JSONValue::object({{"gate", "never"}}), "Could not talk to Tavlo: read: ", 1},
  };
  for (const Case& c : cases) {
    connection.callTimeoutSeconds = c.timeoutSeconds;
    JSONValue result = connection.call("show", c.arguments, std::nullopt);
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(resultText(result).rfind(c.text, 0), 0u) << resultText(result);
  }

  // An answer with another id is taken as it is.
  JSONValue other = connection.call(
      "show", JSONValue::object({{"reply", R"({"bridge":1,"id":"x","result":{"isError":false}})"}}), {});
  EXPECT_EQ(other, JSONValue::object({{"isError", false}}));
}

// A result that is not an object is no MCP tool result: relayed, the client
// would wait for its own time-out and fail.
TEST(AppConnectionTests, AResultThatIsNotAnObjectBecomesAnErrorResult) {
  TemporaryFolder folder;
  FakeApplication app(folder / "mcp.sock");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_NO_LAUNCH", ""}},
                           std::nullopt);
  for (const char* result : {"7", "null", "\"text\"", "[]"}) {
    std::string reply = std::string(R"({"bridge":1,"id":"x","result":)") + result + "}";
    EXPECT_EQ(
        connection.call("show", JSONValue::object({{"reply", reply}}), {}),
        MCPBridge::textResult("Tavlo answered with something that is not a tool result. Ask the user to "
                              "restart Tavlo, then try again.",
                              true))
        << result;
  }
}

// Tavlo answers a connection it has no room for at once, without reading its
// request, and hangs up. A request longer than the socket can buffer then
// fails to write; the answer already sent is still the one the AI needs.
TEST(AppConnectionTests, AnAnswerSentBeforeTheRequestWasReadIsRelayed) {
  TemporaryFolder folder;
  const int listener = MCPUnixSocket::listen(folder / "mcp.sock");
  const JSONValue busy =
      MCPBridge::textResult("Tavlo is busy with other calls; try again in a moment.", true);
  std::thread app([&] {
    if (std::optional<int> fd = MCPUnixSocket::accept(listener)) {
      MCPUnixSocket::writeLine(*fd, MCPBridge::Response("", busy).encoded());
      ::close(*fd);
    }
  });
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_NO_LAUNCH", ""}},
                           std::nullopt);
  const JSONValue result =
      connection.call("write_cells", JSONValue::object({{"rows", std::string(8 << 20, 'x')}}), {});
  app.join();
  ::close(listener);
  EXPECT_EQ(result.encodedData(), busy.encodedData());
}

// TAVLO_MCP_SOCKET set but empty names no socket file; the helper must neither
// use an abstract socket nor start an application that cannot listen either.
TEST(AppConnectionTests, AnEmptySocketPathIsRefusedWithoutLaunching) {
  TemporaryFolder folder;
  writeScript(folder / "app", "touch " + folder / "ran");
  AppConnection connection({{"TAVLO_MCP_SOCKET", ""}, {"TAVLO_MCP_APP", folder / "app"}}, std::nullopt);
  EXPECT_EQ(
      connection.call("get_status", JSONValue::object({}), std::nullopt),
      MCPBridge::textResult("The TAVLO_MCP_SOCKET setting for Tavlo in this AI app is empty. Ask the user to "
                            "remove it or set it to a socket path.",
                            true));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST(AppConnectionTests, NoApplicationAndNoLaunchingFailsAtOnce) {
  TemporaryFolder folder;
  writeScript(folder / "app", "touch " + folder / "ran");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"},
                            {"TAVLO_MCP_NO_LAUNCH", ""},
                            {"TAVLO_MCP_APP", folder / "app"}},
                           std::nullopt);
  auto started = std::chrono::steady_clock::now();
  JSONValue result = connection.call("get_status", JSONValue::object({}), std::nullopt);
  // A guard far below the wait for a launched application (45 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(result, MCPBridge::textResult("Tavlo is not running. Ask the user to open Tavlo.", true));
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST(AppConnectionTests, LaunchFailuresAreReported) {
  TemporaryFolder folder;
  writeScript(folder / "not-executable", "exit 0", 0600);
  writeScript(folder / "silent", "exit 0");
  struct Case {
    std::string app;
    std::string text;
  } cases[] = {
      {folder / "missing", "Could not start Tavlo: No such file or directory"},
      {folder / "not-executable", "Could not start Tavlo: Permission denied"},
      {folder / "silent",
       "Tavlo did not start answering within 45 seconds. If an older Tavlo without AI support is "
       "open, ask the user to quit it; otherwise ask them to open Tavlo and try again."},
  };
  for (const Case& c : cases) {
    AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_APP", c.app}},
                             std::nullopt);
    connection.launchTimeoutSeconds = 0.5;
    EXPECT_EQ(connection.call("get_status", JSONValue::object({}), std::nullopt),
              MCPBridge::textResult(c.text, true));
  }
}

// Without a display to reach (an AI client over SSH) the application quits at
// once with a line on its error output: the call says so at once, in that
// line's words, rather than waiting out the launch time-out.
TEST(AppConnectionTests, AnApplicationThatQuitsAtOnceIsReportedWithItsFirstErrorLine) {
  TemporaryFolder folder;
  writeScript(folder / "app",
              "echo >&2\necho 'qt.qpa.xcb: could not connect to display ' >&2\n"
              "echo 'more' >&2\nkill -ABRT $$");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_APP", folder / "app"}},
                           std::nullopt);
  connection.launchTimeoutSeconds = 60;  // far beyond what the test may take
  EXPECT_EQ(
      connection.call("get_status", JSONValue::object({}), std::nullopt),
      MCPBridge::textResult("Tavlo quit as soon as it started, saying \u201Cqt.qpa.xcb: could not connect "
                            "to display\u201D. Ask the user to open Tavlo on their desktop, then try again.",
                            true));  // The error output was read: nothing is left beside the socket.
  EXPECT_FALSE(std::filesystem::exists(folder / "mcp.sock.errors"));
}

// The quoted line is what the launched application wrote, read from the file
// the launcher opened, whatever now stands at its name; and it is plain text:
// no terminal control sequence of the application's output reaches the AI.
TEST(AppConnectionTests, TheQuotedErrorLineIsTheApplicationsOwnInPlainText) {
  TemporaryFolder folder;
  std::ofstream(folder / "secret") << "the first line of another file\n";
  struct Case {
    std::string said;
    std::string quoted;
  } cases[] = {
      {R"(printf 'cannot start\n' >&2)", "cannot start"},
      {R"(printf '\033[1;31mqt.qpa.xcb:\033[0m could not\033]0;a title\007 connect\033[2J\033P1;2|x\033\\ \302\233Kthere\r\n' >&2)",
       "qt.qpa.xcb: could not connect there"},
      {R"(printf '\033[31m\033[0m\n\tafter a line of nothing but colour\033' >&2)",
       "after a line of nothing but colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The application's name for its error output is taken over by a link to another file.
    writeScript(folder / "app", "rm -f " + folder / "mcp.sock.errors" + "; ln -s " + folder / "secret" + " " +
                                    folder / "mcp.sock.errors" + "\n" + c.said + "\nkill -ABRT $$");
    AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_APP", folder / "app"}},
                             std::nullopt);
    connection.launchTimeoutSeconds = 60;  // far beyond what the test may take
    EXPECT_EQ(connection.call("get_status", JSONValue::object({}), std::nullopt),
              MCPBridge::textResult("Tavlo quit as soon as it started, saying \u201C" + c.quoted +
                                        "\u201D. Ask the user to open Tavlo on their desktop, then try again.",
                                    true));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "mcp.sock.errors"));
  }
  std::ifstream secret(folder / "secret");
  std::string kept;
  std::getline(secret, kept);
  EXPECT_EQ(kept, "the first line of another file");
}

TEST(AppConnectionTests, LaunchedApplicationGetsTheArgumentAndTheNoteIsAdded) {
  TemporaryFolder folder;
  // The "application" records its arguments, then the test plays its bridge server.
  writeScript(folder / "app", "echo \"$@\" > " + folder / "args");
  AppConnection connection({{"TAVLO_MCP_SOCKET", folder / "mcp.sock"}, {"TAVLO_MCP_APP", folder / "app"}},
                           std::nullopt);
  std::optional<FakeApplication> app;
  std::thread starter([&] {
    while (!std::filesystem::exists(folder / "args"))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app.emplace(folder / "mcp.sock");
  });
  JSONValue first = connection.call("get_status", JSONValue::object({}), std::nullopt);
  starter.join();
  EXPECT_EQ(resultText(first), std::string(MCPBridge::relaunchNote) + " | get_status from nobody");
  std::ifstream args(folder / "args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "--launched-by-ai");
  // The application's later error output is nobody's to read: no file of it
  // stays beside the socket, growing for as long as the application runs.
  EXPECT_FALSE(std::filesystem::exists(folder / "mcp.sock.errors"));

  JSONValue second = connection.call("get_status", JSONValue::object({}), std::nullopt);
  EXPECT_EQ(resultText(second), "get_status from nobody");
}

}  // namespace
}  // namespace tavlo::AppConnectionTests
