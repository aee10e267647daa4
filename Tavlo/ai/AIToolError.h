#pragma once
// The failure a tool reports to the AI: one or two whole English sentences that
// name the argument or limit at fault and say what to do next. The router sends
// the message unchanged as a tool result flagged as an error.

#include <stdexcept>
#include <string>

namespace tavlo {

struct AIToolError : std::runtime_error {
  explicit AIToolError(const std::string& message) : std::runtime_error(message), message(message) {}
  friend bool operator==(const AIToolError& a, const AIToolError& b) { return a.message == b.message; }

  std::string message;
};

}  // namespace tavlo
