// AI calls that must not hold up the application: the application's AI side
// (tavlo-ai-host: the real bridge socket, router, tools and documents) gets a
// hostile query and an open_file of a large workbook, and a get_status sent
// while each is under way is timed. Prints:
//   - the time from a hostile 1 MB query (a CASE of 50,000 arms) to its answer,
//     and the get_status latency while it is answered;
//   - the same for a short query that runs into the 3-second time-out;
//   - the time to the answer of nested common table expressions, each reading
//     the one before twice (1.7 KB, refused, and the deepest that the memory
//     budget for preparing lets through), which SQLite's code generation
//     works on without looking at the time-out;
//   - the get_status latency while open_file reads a workbook of 300,000 rows,
//     and the time open_file takes.
//
// The host is found in the build tree (../Tavlo/ai/tavlo-ai-host beside this
// program's folder) or named by TAVLO_AI_HOST.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TavloFiles/XLSXWriter.h"
#include "bench/BenchReport.h"
#include "bench/BenchSupport.h"
#include "bench/GeneratedPackage.h"
#include "mcpkit/MCPBridge.h"
#include "mcpkit/MCPUnixSocket.h"
#include "platform/FileDescriptor.h"
#include "platform/FileIO.h"
#include "platform/JSONValue.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Answer {
  std::string text;  // "error: " in front of an error result
  Clock::duration took{};
};

// One tool call over the bridge socket, timed from connecting to the answer.
Answer call(const std::string& socketPath, const std::string& tool, const tavlo::JSONValue& arguments) {
  const auto start = Clock::now();
  tavlo::UniqueFD socket(tavlo::MCPUnixSocket::connect(socketPath));
  tavlo::MCPUnixSocket::setTimeouts(socket.get(), 300);
  tavlo::MCPUnixSocket::writeLine(socket.get(), tavlo::MCPBridge::Request("b", tool, arguments).encoded());
  std::optional<std::string> line = tavlo::MCPUnixSocket::readLine(socket.get(), 64u << 20);
  Answer answer;
  answer.took = Clock::now() - start;
  if (!line) {
    answer.text = "error: no answer";
    return answer;
  }
  tavlo::JSONValue result = tavlo::MCPBridge::Response::decode(*line).result;
  answer.text = std::string(*(*result["isError"]).boolValue() ? "error: " : "") +
                std::string(*(*(*result["content"]->arrayValue())[0]["text"]).stringValue());
  return answer;
}

// A slow call, and a get_status sent `after` it started: both answers.
std::pair<Answer, Answer> statusDuring(const std::string& socketPath, const std::string& tool,
                                       const tavlo::JSONValue& arguments, Clock::duration after) {
  auto slow = std::async(std::launch::async, [&] { return call(socketPath, tool, arguments); });
  std::this_thread::sleep_for(after);
  Answer status = call(socketPath, "get_status", tavlo::JSONValue::object({}));
  return {slow.get(), status};
}

std::string firstWords(const std::string& text) {
  return text.size() > 90 ? text.substr(0, 90) + "..." : text;
}

void report(const std::string& what, const Answer& answer, double goalMilliseconds, const char* goal) {
  std::printf("%s: %.1f ms (%s)\n", what.c_str(), milliseconds(answer.took), firstWords(answer.text).c_str());
  tavlo::bench::printFigure(
      what, milliseconds(answer.took), "ms", goal,
      goalMilliseconds > 0 ? std::optional(milliseconds(answer.took) < goalMilliseconds) : std::nullopt);
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::string host = tavlo::bench::buildProgram("TAVLO_AI_HOST", "Tavlo/ai/tavlo-ai-host");

  const std::string folder = tavlo::bench::temporaryFolder();
  const std::string socketPath = folder + "/mcp.sock";
  const std::string small = folder + "/small.xlsx";
  const std::string large = folder + "/large.xlsx";
  auto write = [](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    tavlo::FileIO::replaceAtomically(path, std::string(bytes.begin(), bytes.end()));
  };
  write(small, tavlo::generatedPackage(1, 100, true));
  write(large, tavlo::generatedPackage(1, 300'000, true));

  int fromHost[2];
  if (::pipe2(fromHost, O_CLOEXEC) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fromHost[1], 1);
  std::vector<std::string> environment = {"TAVLO_MCP_SOCKET=" + socketPath, "HOME=" + folder};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string smallArgument = small;
  char* argv[] = {host.data(), smallArgument.data(), nullptr};
  pid_t child;
  if (posix_spawn(&child, host.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", host.c_str());
    return 1;
  }
  ::close(fromHost[1]);
  char buffer[64];
  if (::read(fromHost[0], buffer, sizeof buffer) <= 0) {
    std::fprintf(stderr, "%s did not start listening\n", host.c_str());
    return 1;
  }

  std::string hostileCase = "SELECT CASE 1";
  for (int i = 0; i < 50'000; ++i) hostileCase += " WHEN " + std::to_string(i) + " THEN " + std::to_string(i);
  hostileCase += " END";
  const std::string mebibyte = tavlo::bench::megabytesText(static_cast<double>(hostileCase.size()) / 1e6);
  auto [hostile, statusHostile] =
      statusDuring(socketPath, "query", tavlo::JSONValue::object({{"sql", hostileCase}}), 0ms);
  report("hostile " + mebibyte + " query to its answer", hostile, 4000, "under 4 s");
  report("get_status while the hostile query is answered", statusHostile, 50, "under 50 ms");

  const std::string endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
  auto [timedOut, statusTimedOut] =
      statusDuring(socketPath, "query", tavlo::JSONValue::object({{"sql", endless}}), 500ms);
  // The query runs on the main thread, as every tool but open_file does: get_status waits for its time-out.
  report("endless query to its time-out answer", timedOut, 4000, "under 4 s");
  report("get_status during the endless query", statusTimedOut, 0, "");

  // Each level doubles the work of preparing; 14 levels are the deepest that fit the budget.
  for (const int levels : {31, 14}) {
    std::string nested = "WITH a0 AS (SELECT 1 AS v)";
    for (int level = 1; level < levels; ++level) {
      const std::string below = "a" + std::to_string(level - 1);
      nested += ", a" + std::to_string(level) + " AS (SELECT v FROM " + below + " UNION ALL SELECT v FROM " +
                below + ")";
    }
    nested += " SELECT count(*) FROM a" + std::to_string(levels - 1);
    const Answer answer = call(socketPath, "query", tavlo::JSONValue::object({{"sql", nested}}));
    report("nested WITH of " + std::to_string(levels) + " levels (" + std::to_string(nested.size()) +
               " bytes) to its answer",
           answer, 1000, "about 1 s at most");
  }

  auto [opened, statusOpening] =
      statusDuring(socketPath, "open_file", tavlo::JSONValue::object({{"path", large}}), 100ms);
  report("open_file of a 300,000-row workbook", opened, 0, "");
  report("get_status during open_file of a 300,000-row workbook", statusOpening, 50, "under 50 ms");

  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
