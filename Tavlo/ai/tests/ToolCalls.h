#pragma once
// One tool call through the router in a test, answered by running the
// executor's pending work: the result's text, with "error: " in front of an
// error result; and tables of such calls with the answers they must give.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/ai/AIToolRouter.h"
#include "platform/ManualExecutor.h"

namespace tavlo::testing {

inline std::string callTool(AIToolRouter& router, ManualExecutor& executor, const std::string& tool,
                            const std::string& arguments) {
  auto result = std::make_shared<std::optional<JSONValue>>();
  router.handle(MCPBridge::Request("id", tool, JSONValue::decode(arguments)),
                [result](JSONValue value) { *result = std::move(value); });
  executor.runPending();
  if (!*result) return "(no answer)";
  const JSONValue& value = **result;
  std::string text(*(*(*value["content"]->arrayValue())[0]["text"]).stringValue());
  return (*value["isError"]->boolValue() ? "error: " : "") + text;
}

struct ToolCase {
  const char* tool;
  std::string arguments;
  std::string expected;  // "error: " in front of an error's text
};

// Runs the calls in order, each answered before the next.
inline void expectToolCases(AIToolRouter& router, ManualExecutor& executor,
                            const std::vector<ToolCase>& cases) {
  for (const ToolCase& c : cases)
    EXPECT_EQ(callTool(router, executor, c.tool, c.arguments), c.expected) << c.tool << " " << c.arguments;
}

}  // namespace tavlo::testing
