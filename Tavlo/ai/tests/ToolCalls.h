#pragma once
// One tool call through the router in a test, answered by running the
// executor's pending work: the result's text, with "error: " in front of an
// error result; and tables of such calls with the answers they must give.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Tavlo/ai/AIToolRouter.h"
#include "platform/ManualExecutor.h"

namespace tavlo::testing {

// The result's text, with "error: " in front of an error result.
inline std::string resultText(const JSONValue& result) {
  std::string text(*(*(*result["content"]->arrayValue())[0]["text"]).stringValue());
  return (*result["isError"]->boolValue() ? "error: " : "") + text;
}

// Runs the main thread's work until the condition holds (work may come from
// other threads, as a file read in the background); false after 20 s without.
template <class Condition>
bool runUntil(ManualExecutor& executor, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (executor.runPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// `client` is the name the calling AI client gives; none, like a client without one.
inline std::string callTool(AIToolRouter& router, ManualExecutor& executor, const std::string& tool,
                            const JSONValue& arguments, const std::optional<std::string>& client = std::nullopt) {
  auto result = std::make_shared<std::optional<JSONValue>>();
  router.handle(MCPBridge::Request("id", tool, arguments, client),
                [result](JSONValue value) { *result = std::move(value); });
  executor.runPending();
  if (!*result && !runUntil(executor, [&] { return result->has_value(); })) return "(no answer)";
  return resultText(**result);
}

inline std::string callTool(AIToolRouter& router, ManualExecutor& executor, const std::string& tool,
                            const std::string& arguments, const std::optional<std::string>& client = std::nullopt) {
  return callTool(router, executor, tool, JSONValue::decode(arguments), client);
}

struct ToolCase {
  const char* tool;
  std::string arguments;
  std::string expected;  // "error: " in front of an error's text
};

// Runs the calls in order, each answered before the next.
inline void expectToolCases(AIToolRouter& router, ManualExecutor& executor, const std::vector<ToolCase>& cases,
                            const std::optional<std::string>& client = std::nullopt) {
  for (const ToolCase& c : cases)
    EXPECT_EQ(callTool(router, executor, c.tool, c.arguments, client), c.expected) << c.tool << " " << c.arguments;
}

}  // namespace tavlo::testing
