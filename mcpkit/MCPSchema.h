#pragma once

// Builders of the JSON Schema fragments that describe each tool's arguments to
// an AI client, and the fixed word lists those schemas offer. The schemas only
// inform the client; the tools check their arguments themselves.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcpkit/MCPToolName.h"
#include "platform/JSONValue.h"

namespace tavlo {

namespace MCPVocabulary {
extern const std::vector<std::string_view> numberFormatPresets;
extern const std::vector<std::string_view> horizontalAlignments;
extern const std::vector<std::string_view> verticalAlignments;
extern const std::vector<std::string_view> readExtras;
}  // namespace MCPVocabulary

namespace MCPSchema {

// {"type": "object", "properties": ...}, plus "required" when `required` is not
// empty and "description" when one is given.
JSONValue object(std::map<std::string, JSONValue> properties, const std::vector<std::string>& required = {},
                 std::optional<std::string> description = std::nullopt);
// {"type": "string", "description": ...}, plus "enum" whenever a list is given (even an empty one).
JSONValue string(std::string description,
                 const std::optional<std::vector<std::string_view>>& oneOf = std::nullopt);
JSONValue array(JSONValue items, std::string description, std::optional<int> minItems = std::nullopt);
JSONValue integer(std::string description, std::optional<std::int64_t> minimum = std::nullopt,
                  std::optional<std::int64_t> maximum = std::nullopt);
// Whether a number's lower bound is a value it may take.
enum class Bound { inclusive, exclusive };
JSONValue number(std::string description, std::optional<double> minimum = std::nullopt,
                 std::optional<double> maximum = std::nullopt, Bound lower = Bound::inclusive);
JSONValue boolean(std::string description);

// The shared "workbook" and "sheet" properties, built once and reused.
const JSONValue& workbook();
const JSONValue& sheet();

// The input schema a tool publishes: an object schema without description.
JSONValue forTool(MCPToolName tool);

}  // namespace MCPSchema

}  // namespace tavlo
