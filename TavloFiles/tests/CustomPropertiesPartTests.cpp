/*
 * Tests for the custom document properties part: reading its string properties with a
 * CustomPropertiesPart scan handler, writing a new part from Tavlo.AI marks, and merging marks
 * into an existing part. Merging keeps other properties as they are, removes old Tavlo.AI entries,
 * reuses the part's namespace prefixes, and numbers new properties after the highest integer pid.
 * Tests compare the exact XML produced.
 */
#include <gtest/gtest.h>

#include "PartBytes.h"
#include "TavloFiles/CustomPropertiesPart.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::CustomPropertiesPartTests {
namespace {

using CustomProperties::Properties;

// Runs the scanner over the text with the handler and returns the name-to-value pairs it
// collected.
Properties read(std::string_view part) {
  CustomPropertiesPart reader;
  XMLScanner::scan(part, "docProps/custom.xml", reader);
  return reader.values;
}

// The fmtid attribute written on each property the code creates.
constexpr std::string_view fmtid = "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\"";

TEST(CustomPropertiesPart, ReadsStringPropertiesOnly) {
  // lpwstr, lpstr and bstr values are kept, bstr even under another prefix. Integer and filetime
  // values, a property with no name and a value outside any property are ignored. A repeated name
  // ends with the later value.
  const Properties values = read(
      "<Properties xmlns=\"urn:c\" xmlns:vt=\"urn:vt\">"
      "<property pid=\"2\" name=\"Owner\"><vt:lpwstr>Ann_x000D_ &amp; Bo</vt:lpwstr></property>"
      "<property pid=\"3\" name=\"Code\"><vt:lpstr>A1</vt:lpstr></property>"
      "<property pid=\"4\" name=\"B\"><x:bstr>b</x:bstr></property>"
      "<property pid=\"5\" name=\"Count\"><vt:i4>7</vt:i4></property>"
      "<property pid=\"6\" name=\"When\"><vt:filetime>2024-01-01T00:00:00Z</vt:filetime></property>"
      "<property pid=\"7\"><vt:lpwstr>nameless</vt:lpwstr></property>"
      "<vt:lpwstr>outside</vt:lpwstr>"
      "<property pid=\"8\" name=\"Owner\"><vt:lpwstr>later</vt:lpwstr></property>"
      "</Properties>");
  EXPECT_EQ(values, (Properties{{"Owner", "later"}, {"Code", "A1"}, {"B", "b"}}));
  // A property element left unclosed makes the scan throw.
  EXPECT_THROW(read("<Properties><property name=\"x\"></Properties>"), XLSXError);
}

TEST(CustomPropertiesPart, NewPartOrdersMarksBySheetID) {
  const Properties marks = {{"Tavlo.AI.10", "ten"}, {"Tavlo.AI.2", "two"}};
  // Marks are ordered by the number after the prefix, so Tavlo.AI.2 comes before Tavlo.AI.10
  // although string order would reverse them; pids start at 2.
  EXPECT_EQ(textOf(CustomProperties::customPropertiesPart(marks)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
            "<property " +
                std::string(fmtid) +
                " pid=\"2\" name=\"Tavlo.AI.2\"><vt:lpwstr>two</vt:lpwstr></property>"
                "<property " +
                std::string(fmtid) +
                " pid=\"3\" name=\"Tavlo.AI.10\"><vt:lpwstr>ten</vt:lpwstr></property>"
                "</Properties>");
  EXPECT_EQ(
      textOf(CustomProperties::customPropertiesPart({})),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"></Properties>");
}

TEST(CustomPropertiesPart, ValuesRoundTrip) {
  // Line feed, ampersand, a literal _x0041_, angle brackets, quotes, a carriage return and a
  // control character must all survive writing and reading unchanged.
  const std::string value = "line\nfeed & ampersand _x0041_ escape <tag> \"q\" \r cr \x01";
  const Properties marks = {{"Tavlo.AI.1", value}};
  EXPECT_EQ(read(textOf(CustomProperties::customPropertiesPart(marks))), marks);
}

TEST(CustomPropertiesPart, MergeReplacesOnlyAIMarks) {
  const std::string foreign =
      "<property " + std::string(fmtid) + " pid=\"7\" name=\"Client\"><vt:lpwstr>Acme</vt:lpwstr></property>";
  const std::string existing =
      "<?xml version=\"1.0\"?>\n<Properties xmlns=\"urn:c\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
      foreign +
      "<property pid=\"8\" name=\"Tavlo.AI.1\"><vt:lpwstr>old</vt:lpwstr></property>"
      "<property pid=\"9\" name=\"Tavlo.AI.5\"><vt:lpwstr>gone</vt:lpwstr></property></Properties>";
  // Both existing Tavlo.AI entries are removed; the foreign property with pid 7 is then the
  // highest, so the new marks get pids 8 and 9 and carry the fmtid attribute.
  const auto merged = CustomProperties::mergingAIProperties({{"Tavlo.AI.1", "new"}, {"Tavlo.AI.3", "three"}},
                                                            bytesOf(existing));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(textOf(*merged),
            "<?xml version=\"1.0\"?>\n<Properties xmlns=\"urn:c\" "
            "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
                foreign + "<property " + std::string(fmtid) +
                " pid=\"8\" name=\"Tavlo.AI.1\"><vt:lpwstr>new</vt:lpwstr></property><property " +
                std::string(fmtid) +
                " pid=\"9\" name=\"Tavlo.AI.3\"><vt:lpwstr>three</vt:lpwstr></property>"
                "</Properties>");

  // Text that is not a properties part gives no merged result.
  EXPECT_EQ(CustomProperties::mergingAIProperties({}, bytesOf("not a part")), std::nullopt);
}

TEST(CustomPropertiesPart, MergeUsesTheBoundPrefixes) {
  const std::string otherPrefix =
      "<op:Properties xmlns:op=\"urn:c\" xmlns:t  =  \"http://schemas.openxmlformats.org/officeDocument/2006/"
      "docPropsVTypes\"></op:Properties>";
  // The root's op prefix names the new property elements and the bound t prefix names their
  // values, even with spaces around "=".
  const auto merged = CustomProperties::mergingAIProperties({{"Tavlo.AI.4", "v"}}, bytesOf(otherPrefix));
  EXPECT_EQ(
      textOf(*merged),
      "<op:Properties xmlns:op=\"urn:c\" xmlns:t  =  \"http://schemas.openxmlformats.org/officeDocument/"
      "2006/docPropsVTypes\"><op:property " +
          std::string(fmtid) +
          " pid=\"2\" name=\"Tavlo.AI.4\"><t:lpwstr>v</t:lpwstr></op:property></op:Properties>");

  // A part with no prefix bound for the value types gets the vt declaration added to its root, and
  // the self-closed root is written with an end tag.
  const auto unbound = CustomProperties::mergingAIProperties({}, bytesOf("<Properties xmlns=\"urn:c\"/>"));
  EXPECT_EQ(
      textOf(*unbound),
      "<Properties xmlns=\"urn:c\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"></Properties>");
}

TEST(CustomPropertiesPart, MergeCountsOnlyIntegerPIDs) {
  // "+-5" and "7a" are no integers; "+3" is. A comment kept between the
  // properties is none.
  const struct {
    std::string_view pids;
    std::string_view firstNew;
  } cases[] = {{"<property pid=\"+-5\" name=\"a\"/><property pid=\"7a\" name=\"c\"/>", "pid=\"2\""},
               {"<property pid=\"+-5\" name=\"a\"/><property pid=\"+3\" name=\"b\"/>", "pid=\"4\""},
               {"<property pid=\"3\" name=\"a\"/><!-- pid=\"90\" -->", "pid=\"4\""}};
  for (const auto& row : cases) {
    const auto merged = CustomProperties::mergingAIProperties(
        {{"Tavlo.AI.1", "v"}},
        bytesOf(
            "<Properties xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">" +
            std::string(row.pids) + "</Properties>"));
    ASSERT_TRUE(merged.has_value());
    EXPECT_NE(textOf(*merged).find(std::string(row.firstNew) + " name=\"Tavlo.AI.1\""), std::string::npos)
        << textOf(*merged);
  }
}

TEST(CustomPropertiesPart, MergeSurvivesAHugePID) {
  const auto merged = CustomProperties::mergingAIProperties(
      {{"Tavlo.AI.1", "v"}},
      bytesOf("<Properties xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
              "<property pid=\"9223372036854775807\" name=\"x\"/></Properties>"));
  ASSERT_TRUE(merged.has_value());
  // At the largest 64-bit pid one more would overflow; the merge still succeeds, and the new pid
  // expected is one below it.
  EXPECT_NE(textOf(*merged).find("pid=\"9223372036854775806\" name=\"Tavlo.AI.1\""), std::string::npos);
}

}  // namespace
}  // namespace tavlo::CustomPropertiesPartTests
