/*
 * Checks MCPSchema, which builds the JSON Schema objects that describe tool inputs. The builders
 * string, integer, number, boolean, array and object add optional members such as enum, bounds,
 * minItems, required and description only when an argument is given. forTool assembles each tool's
 * input schema from these builders and shares common properties such as workbook. Comparisons use
 * encodedData, which writes members in sorted order, so the expected texts are independent of
 * build order.
 */
#include <gtest/gtest.h>

#include "mcpkit/MCPSchema.h"

namespace tavlo::MCPSchemaTests {
namespace {

// The encoded text of one tool's input schema, used for exact comparisons.
std::string schemaText(MCPToolName tool) {
  return MCPSchema::forTool(tool).encodedData();
}

// An empty enum list still writes enum, so an empty list and no list differ. Bound::exclusive
// turns only the minimum into exclusiveMinimum, and the maximum stays inclusive. object writes
// properties even when it is empty, but writes required and description only when they are given.
TEST(MCPSchemaTests, BuildersAddOptionalMembersOnlyWhenGiven) {
  struct Case {
    JSONValue schema;
    const char* text;
  } cases[] = {
      {MCPSchema::string("d"), R"({"description":"d","type":"string"})"},
      {MCPSchema::string("d", std::vector<std::string_view>{}),
       R"({"description":"d","enum":[],"type":"string"})"},
      {MCPSchema::string("d", std::vector<std::string_view>{"b", "a"}),
       R"({"description":"d","enum":["b","a"],"type":"string"})"},
      {MCPSchema::integer("d", 1), R"({"description":"d","minimum":1,"type":"integer"})"},
      {MCPSchema::integer("d", std::nullopt, 0), R"({"description":"d","maximum":0,"type":"integer"})"},
      {MCPSchema::number("d", 0, 255), R"({"description":"d","maximum":255,"minimum":0,"type":"number"})"},
      {MCPSchema::number("d", 0.5), R"({"description":"d","minimum":0.5,"type":"number"})"},
      {MCPSchema::number("d", 0, 1, MCPSchema::Bound::exclusive),
       R"({"description":"d","exclusiveMinimum":0,"maximum":1,"type":"number"})"},
      {MCPSchema::boolean("d"), R"({"description":"d","type":"boolean"})"},
      {MCPSchema::array(JSONValue::object({}), "d"), R"({"description":"d","items":{},"type":"array"})"},
      {MCPSchema::array(JSONValue::object({}), "d", 1),
       R"({"description":"d","items":{},"minItems":1,"type":"array"})"},
      {MCPSchema::object({}), R"({"properties":{},"type":"object"})"},
      {MCPSchema::object({{"x", MCPSchema::boolean("b")}}, {"x"}, "o"),
       R"({"description":"o","properties":{"x":{"description":"b","type":"boolean"}},"required":["x"],"type":"object"})"},
  };
  // Each schema is compared as encoded text, so member names, values and nesting must all match.
  for (const Case& c : cases) EXPECT_EQ(c.schema.encodedData(), c.text);
}

TEST(MCPSchemaTests, ToolSchemasKeepRequiredOrderAndBounds) {
  // A tool without arguments gets an object with empty properties and no required member.
  EXPECT_EQ(schemaText(MCPToolName::getStatus), R"({"properties":{},"type":"object"})");
  JSONValue undo = MCPSchema::forTool(MCPToolName::undo);
  // undo has no required member, and operator[] returns a null pointer for it.
  EXPECT_EQ(undo["required"], nullptr);
  // required keeps the order in which the tool lists its names; the list is not sorted.
  EXPECT_EQ(MCPSchema::forTool(MCPToolName::writeCells)["required"]->encodedData(),
            R"(["sheet","start","rows"])");
  EXPECT_EQ(MCPSchema::forTool(MCPToolName::formatCells)["required"]->encodedData(), R"(["sheet","range"])");

  // Sizes above 0: the tool refuses 0 (hidden=true hides lines), so the schema must not offer it.
  JSONValue lines = *MCPSchema::forTool(MCPToolName::editRowsColumns)["properties"];
  EXPECT_EQ(
      lines["width"]->encodedData(),
      R"({"description":"Column width in characters.","exclusiveMinimum":0,"maximum":255,"type":"number"})");
  EXPECT_EQ(lines["height"]->encodedData(),
            R"({"description":"Row height in points.","exclusiveMinimum":0,"maximum":409,"type":"number"})");
  // move_to has a lower bound of 1 and no upper bound.
  JSONValue moveTo = *(*MCPSchema::forTool(MCPToolName::editSheet)["properties"])["move_to"];
  EXPECT_EQ(moveTo["maximum"], nullptr);
  EXPECT_EQ(moveTo["minimum"]->intValue(), 1);
}

TEST(MCPSchemaTests, VocabulariesAppearWhereOffered) {
  // include is an array schema whose items carry the enum of extras.
  JSONValue include = *(*MCPSchema::forTool(MCPToolName::readRange)["properties"])["include"];
  EXPECT_EQ(
      include.encodedData(),
      R"({"description":"Extras to return besides values.","items":{"description":"Extra","enum":["text",)"
      R"("formulas"],"type":"string"},"type":"array"})");
  JSONValue numberFormat = *(*MCPSchema::forTool(MCPToolName::formatCells)["properties"])["number_format"];
  // number_format has no enum and names its presets only in the description, because it also takes
  // free format codes.
  EXPECT_EQ(numberFormat["enum"], nullptr);
  EXPECT_EQ(*numberFormat["description"]->stringValue(),
            "Preset (general, number, cny, cny_int, wan, wan_exact, percent, date_cn, date) or format code.");
}

TEST(MCPSchemaTests, SharedPropertiesAreStable) {
  // workbook() returns a reference to one shared object, so two calls give the same address.
  EXPECT_EQ(&MCPSchema::workbook(), &MCPSchema::workbook());
  // Two calls to forTool for the same tool must build equal schemas.
  EXPECT_EQ(MCPSchema::forTool(MCPToolName::show), MCPSchema::forTool(MCPToolName::show));
  // Each tool's workbook property equals the shared workbook schema.
  EXPECT_EQ(*(*MCPSchema::forTool(MCPToolName::undo)["properties"])["workbook"], MCPSchema::workbook());
}

}  // namespace
}  // namespace tavlo::MCPSchemaTests
