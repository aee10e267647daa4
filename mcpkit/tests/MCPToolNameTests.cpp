/*
 * Checks the MCPToolName catalogue. Its JSON list and the instructions text are compared with
 * golden files. Raw-name lookup must match exactly. The tools and the members of each entry must
 * keep their order, the annotation hints must follow each tool's flags, and the description texts
 * must meet fixed limits. fixture reads a file from the fixtures folder below the TAVLO_SOURCE_DIR
 * macro.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "mcpkit/MCPToolName.h"

namespace tavlo::MCPToolNameTests {
namespace {

std::string fixture(const std::string& name) {
  // The file is read in binary mode so line ends stay as written. A missing file gives an empty
  // string, which the callers reject with ASSERT_FALSE.
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/mcpkit/tests/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The golden files are written by fixtures/make_tools_list.py from its own copy
// of the catalogue, so a changed text, bound or hint shows up here.
TEST(MCPToolNameTests, ListMatchesGoldenFile) {
  std::string golden = fixture("tools_list.json");
  ASSERT_FALSE(golden.empty());
  // The encoded list has no trailing line feed of its own, and the golden file ends in one.
  EXPECT_EQ(MCPToolName::listJSON().encodedData() + "\n", golden);
}

TEST(MCPToolNameTests, InstructionsMatchGoldenFile) {
  std::string golden = fixture("instructions.txt");
  ASSERT_FALSE(golden.empty());
  // The comparison is byte for byte, so the golden instructions file must also end without a line
  // feed.
  EXPECT_EQ(MCPInstructions::text(), golden);
  EXPECT_NE(MCPInstructions::text().back(), '\n');
}

TEST(MCPToolNameTests, RawNamesMatchExactly) {
  EXPECT_EQ(MCPToolName::fromRawValue("query"), MCPToolName(MCPToolName::query));
  // Lookup is sensitive to case and to trailing blanks.
  EXPECT_FALSE(MCPToolName::fromRawValue("QUERY"));
  EXPECT_FALSE(MCPToolName::fromRawValue("query "));
  // The empty name matches no tool.
  EXPECT_FALSE(MCPToolName::fromRawValue(""));
  // Every tool must round-trip through its raw name, and its definition must name the same tool.
  for (MCPToolName tool : MCPToolName::allCases()) {
    EXPECT_EQ(MCPToolName::fromRawValue(tool.rawValue()), tool);
    EXPECT_EQ(tool.definition().name, tool);
  }
}

TEST(MCPToolNameTests, ListOrderAndMemberOrder) {
  const JSONValue::Array& list = *MCPToolName::listJSON().arrayValue();
  // The list holds 15 tools, from get_status first to save_copy last.
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(*list.front()["name"]->stringValue(), "get_status");
  EXPECT_EQ(*list.back()["name"]->stringValue(), "save_copy");
  // Index 3 is the read_range entry.
  std::string text = list[3].encodedData();
  std::vector<size_t> positions;
  for (const char* key : {R"({"annotations":)", R"(,"description":)", R"(,"inputSchema":)",
                          R"(,"name":"read_range")", R"(,"title":"Read range"})"}) {
    positions.push_back(text.rfind(key));  // the annotations repeat the title
    EXPECT_NE(positions.back(), std::string::npos) << key;
  }
  // The members must appear in sorted order: annotations, description, inputSchema, name, then
  // title.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(MCPToolNameTests, AnnotationsFollowTheFlags) {
  struct Case {
    MCPToolName tool;
    const char* annotations;
  } cases[] = {
      {MCPToolName::getStatus,
       R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true,"title":"Get status"})"},
      {MCPToolName::editSheet,
       R"({"destructiveHint":true,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Rename, move or delete AI sheet"})"},
      {MCPToolName::openFile,
       R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Open file"})"},
      {MCPToolName::saveCopy,
       R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":false,"title":"Save a copy"})"},
  };
  // The destructive, idempotent and read-only hints vary from tool to tool, openWorldHint is false
  // in every case shown, and title repeats the tool's title.
  for (const Case& c : cases)
    EXPECT_EQ(c.tool.definition().json()["annotations"]->encodedData(), c.annotations);
}

TEST(MCPToolNameTests, OnlyEditRowsColumnsHasLineFeeds) {
  for (MCPToolName tool : MCPToolName::allCases()) {
    const std::string& description = tool.definition().description;
    auto lineFeeds = std::count(description.begin(), description.end(), '\n');
    // editRowsColumns must have exactly three line feeds in its description, and every other
    // description none.
    EXPECT_EQ(lineFeeds, tool == MCPToolName::editRowsColumns ? 3 : 0) << tool.rawValue();
  }
}

TEST(MCPToolNameTests, TextsNameNoMacKeys) {
  std::string all = MCPToolName::listJSON().encodedData() + MCPInstructions::text();
  // Each listed word is searched for in the list and the instructions together, and it must not
  // appear anywhere.
  for (const char* word : {"Mac", "Cmd", "\xE2\x8C\x98"})
    EXPECT_EQ(all.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace tavlo::MCPToolNameTests
