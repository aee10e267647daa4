/*
 * Checks that ThemePart, fed a theme part by XMLScanner, yields the twelve colour-scheme slots in
 * their fixed order, or nothing when the scheme is missing or a slot has no usable colour.
 */
#include <gtest/gtest.h>

#include "TavloFiles/ThemePart.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::ThemePartTests {
namespace {

// Wraps the scheme text in a theme and its themeElements, and returns whatever the reader
// collected.
std::optional<std::vector<std::string>> colorsOf(std::string_view scheme) {
  ThemePart reader;
  const std::string part =
      "<a:theme xmlns:a=\"urn:d\"><a:themeElements>" + std::string(scheme) + "</a:themeElements></a:theme>";
  XMLScanner::scan(part, "xl/theme/theme1.xml", reader);
  return reader.colors();
}

// A scheme with sysClr for dk1 and lt1 and srgbClr for the rest; `extra` goes
// in just before the end of the scheme.
std::string scheme(std::string_view extra = "") {
  // dk1 and lt1 take their colour from lastClr, giving 000000 and FFFFFF.
  std::string text =
      "<a:clrScheme name=\"Office\">"
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
  const char* names[] = {"dk2",     "lt2",     "accent1", "accent2", "accent3",
                         "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  // n counts up from 0, so dk2 gets 000000, lt2 gets 000001, and so on up to folHlink with 000009,
  // matching expected after the two system colours.
  int n = 0;
  for (const char* name : names) {
    text +=
        "<a:" + std::string(name) + "><a:srgbClr val=\"00000" + std::to_string(n++) + "\"/></a:" + name + ">";
  }
  return text + std::string(extra) + "</a:clrScheme>";
}

const std::vector<std::string> expected = {"000000", "FFFFFF", "000000", "000001", "000002", "000003",
                                           "000004", "000005", "000006", "000007", "000008", "000009"};

TEST(ThemePart, ReadsTwelveSlotsInOrder) {
  EXPECT_EQ(colorsOf(scheme()), expected);
}

TEST(ThemePart, LaterColourWinsAndOutsideElementsAreIgnored) {
  std::vector<std::string> later = expected;
  // Index 4 is accent1, after dk1, lt1, dk2 and lt2. The repeat inside the scheme replaces it,
  // while the dk1 before the scheme and the bare srgbClr elements outside any slot change nothing.
  later[4] = "abcdef";
  EXPECT_EQ(colorsOf("<a:dk1><a:srgbClr val=\"123456\"/></a:dk1><a:srgbClr val=\"111111\"/>" +
                     scheme("<a:accent1><a:srgbClr val=\"abcdef\"/></a:accent1><a:srgbClr val=\"222222\"/>")),
            later);
}

TEST(ThemePart, IncompleteSchemesGiveNothing) {
  // srgbClr without val removes the slot's colour.
  EXPECT_EQ(colorsOf(scheme("<a:hlink><a:srgbClr/></a:hlink>")), std::nullopt);
  // A slot given only in another colour form.
  EXPECT_EQ(colorsOf(scheme("<a:dk2><a:srgbClr/><a:prstClr val=\"black\"/></a:dk2>")), std::nullopt);
  // A theme with no clrScheme at all gives no colours either.
  EXPECT_EQ(colorsOf("<a:fontScheme name=\"f\"/>"), std::nullopt);
}

}  // namespace
}  // namespace tavlo::ThemePartTests
