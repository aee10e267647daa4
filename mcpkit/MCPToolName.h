#pragma once

// The fixed catalogue of the fifteen tools offered to an AI: raw names, titles,
// descriptions, input schemas and behaviour hints, plus the server instructions.
// The texts are read by the model and promise limits the tools keep, so they
// change only together with the tools.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/JSONValue.h"

namespace tavlo {

struct MCPToolDefinition;

class MCPToolName {
 public:
  // In published order.
  enum Case : std::uint8_t {
    getStatus,
    openFile,
    describeSheet,
    readRange,
    query,
    evaluate,
    exportSheet,
    show,
    addSheet,
    writeCells,
    formatCells,
    editRowsColumns,
    editSheet,
    undo,
    saveCopy,
  };
  static constexpr std::size_t count = 15;

  constexpr MCPToolName(Case value) : value_(value) {}
  constexpr operator Case() const { return value_; }

  // The tool whose raw name is exactly `rawValue` (letter case included).
  static std::optional<MCPToolName> fromRawValue(std::string_view rawValue);
  std::string_view rawValue() const;
  static const std::array<MCPToolName, count>& allCases();

  const MCPToolDefinition& definition() const;
  // The "tools" array of a tools/list answer: every definition's json in order.
  static const JSONValue& listJSON();

 private:
  Case value_;
};

struct MCPToolDefinition {
  MCPToolName name;
  std::string title;
  std::string description;
  JSONValue inputSchema;
  bool readOnly = false;
  bool destructive = false;

  MCPToolDefinition(MCPToolName name, std::string title, std::string description, JSONValue input,
                    bool readOnly, bool destructive);

  // {"name", "title", "description", "inputSchema", "annotations": {"title",
  // "readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}}.
  // A tool counts as idempotent exactly when it is read-only.
  JSONValue json() const;
};

namespace MCPInstructions {
// How the model should work with the application, sent with initialize and discovery.
const std::string& text();
}  // namespace MCPInstructions

}  // namespace tavlo
