/*
 * Checks the built-in number-format table looked up by id, its smaller reverse lookup from code to
 * id, and the named format presets with their raw text values.
 */
#include <gtest/gtest.h>

#include "core/model/BuiltinFormats.h"
#include "core/model/FormatPreset.h"

namespace tavlo::BuiltinFormatsTests {
namespace {

TEST(BuiltinFormats, CodesByID) {
  EXPECT_EQ(BuiltinFormats::code(0), "General");
  EXPECT_EQ(BuiltinFormats::code(14), "yyyy/m/d");
  EXPECT_EQ(BuiltinFormats::code(47), "mmss.0");
  EXPECT_EQ(BuiltinFormats::code(80), "mm:ss.0");
  EXPECT_EQ(BuiltinFormats::code(5), "\"¥\"#,##0;\"¥\"\\-#,##0");
  EXPECT_EQ(BuiltinFormats::code(35), "上午/下午h\"时\"mm\"分\"ss\"秒\"");
  EXPECT_EQ(BuiltinFormats::code(81), "d/m/yyyy");
  for (int missing : {-1, 23, 26, 63, 66, 82, 1000})
    EXPECT_EQ(BuiltinFormats::code(missing), std::nullopt) << missing;

  // Of the ids 0 to 99, exactly 74 have a code. Several ids share one code, so going from code
  // back to id cannot be a plain inverse.
  int defined = 0;
  for (int id = 0; id < 100; ++id) defined += BuiltinFormats::code(id).has_value();
  EXPECT_EQ(defined, 74);
  // Ids sharing one code.
  for (int id : {29, 51, 53, 54, 58}) EXPECT_EQ(BuiltinFormats::code(id), BuiltinFormats::code(28));
  for (int id : {36, 50, 52, 57}) EXPECT_EQ(BuiltinFormats::code(id), BuiltinFormats::code(27));
}

// The reverse lookup matches exactly, letter case included. A code that the forward table does
// hold, such as yyyy/m/d at id 14, still gives no id.
TEST(BuiltinFormats, ReverseLookupKnowsOnlyNineCodes) {
  EXPECT_EQ(BuiltinFormats::id("0.00%"), 10);
  EXPECT_EQ(BuiltinFormats::id("@"), 49);
  EXPECT_EQ(BuiltinFormats::id("General"), 0);
  for (const char* other : {"yyyy/m/d", "general", "0.0", ""})
    EXPECT_EQ(BuiltinFormats::id(other), std::nullopt);
}

// Raw values are the stored spellings, not the enum case names, and they are case-sensitive. Every
// preset round-trips through its raw value, and the list keeps general first and date last.
TEST(FormatPreset, RawValuesAndCodes) {
  EXPECT_EQ(FormatPresets::fromRawValue("cny_int"), FormatPreset::cnyInteger);
  EXPECT_EQ(FormatPresets::fromRawValue("cnyInteger"), std::nullopt);
  EXPECT_EQ(FormatPresets::fromRawValue("Date"), std::nullopt);
  EXPECT_EQ(FormatPresets::code(FormatPreset::wan), "0!.0,\"万\"");
  EXPECT_EQ(FormatPresets::code(FormatPreset::cny), "\"¥\"#,##0.00_);[Red](\"¥\"#,##0.00)");
  ASSERT_EQ(FormatPresets::allCases.size(), 9u);
  EXPECT_EQ(FormatPresets::allCases.front(), FormatPreset::general);
  EXPECT_EQ(FormatPresets::allCases.back(), FormatPreset::date);
  for (FormatPreset preset : FormatPresets::allCases) {
    EXPECT_EQ(FormatPresets::fromRawValue(FormatPresets::rawValue(preset)), preset);
  }
}

}  // namespace
}  // namespace tavlo::BuiltinFormatsTests
