/*
 * Checks how cells go to and come from the clipboard: the tab-separated text of displayed values,
 * the quoting of its fields, and how a paste chooses between the application's own encoded clip
 * and plain text.
 */
#include <gtest/gtest.h>

#include "Tavlo/view/CellClipboard.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "core/tests/A1.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::CellClipboardTests {
namespace {

// Only a tab, a line feed or a double quote forces quotes, and quotes inside are doubled; a lone
// carriage return, an empty field and non-ASCII text stay bare.
TEST(CellClipboardTests, FieldsAreQuotedOnlyForTabsLineBreaksAndQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\tb", "\"a\tb\""},
      {"two\nlines", "\"two\nlines\""},
      {"crlf\r\nline", "\"crlf\r\nline\""},
      {"lone\rcarriage return", "lone\rcarriage return"},
      {"中文\"", "\"中文\"\"\""},
  };
  for (const auto& [field, quoted] : cases) EXPECT_EQ(quotedField(field), quoted) << field;
}

// Cells are joined by tabs and rows by line feeds, with no trailing break. An empty cell leaves an
// empty field (A2), the number format shows (2.50), and an all-empty range gives an empty string.
TEST(CellClipboardTests, TextIsTheDisplayedValuesByTabsAndLineFeeds) {
  testing::CanvasFixture f;
  f.put("A1", "1");
  f.put("B1", "x");
  f.put("B2", "2.5");
  f.restyle("B2", {.numberFormat = "0.00"});
  f.put("C1", "TRUE");
  f.put("C2", "with \"quotes\"");
  const auto canvas = f.canvas(std::make_shared<testing::FakeMeasurer>());
  EXPECT_EQ(clipboardText(*canvas, range("A1:B2")), "1\tx\n\t2.50");
  EXPECT_EQ(clipboardText(*canvas, range("C1:C2")), "TRUE\n\"with \"\"quotes\"\"\"");
  EXPECT_EQ(clipboardText(*canvas, range("E5")), "");
}

TEST(CellClipboardTests, OurClipWinsOverTheTextUnlessItIsBroken) {
  const std::string clip = CellClip{2, 1, {{"=A1", "x"}}}.encoded();
  struct Case {
    const char* name;
    ClipboardContents contents;
    std::optional<PasteBlock> block;
  };
  // The encoded clip wins when it parses with all keys and an origin inside the sheet, in any key
  // order. Otherwise the text is parsed instead, without an origin, and with no usable text the
  // result is empty.
  const Case cases[] = {
      {"our clip", {"ignored", clip}, PasteBlock{{{"=A1", "x"}}, CellAddress(2, 1)}},
      {"keys in another order",
       {std::nullopt, R"({"rows":[["a"]],"originColumn":0,"originRow":3})"},
       PasteBlock{{{"a"}}, CellAddress(3, 0)}},
      {"broken JSON falls back to the text",
       {"a\tb", "{\"originRow\":"},
       PasteBlock{{{"a", "b"}}, std::nullopt}},
      {"a missing key", {"t", R"({"originRow":0,"rows":[["a"]]})"}, PasteBlock{{{"t"}}, std::nullopt}},
      {"an origin below the sheet",
       {"t", R"({"originRow":1048576,"originColumn":0,"rows":[["a"]]})"},
       PasteBlock{{{"t"}}, std::nullopt}},
      {"a negative origin",
       {std::nullopt, R"({"originRow":0,"originColumn":-1,"rows":[["a"]]})"},
       std::nullopt},
      {"text of another program",
       {"1\t\"a\tb\"\n\"two\nlines\"\tz", std::nullopt},
       PasteBlock{{{"1", "a\tb"}, {"two\nlines", "z"}}, std::nullopt}},
      {"nothing we read", {std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pasteBlock(c.contents), c.block) << c.name;
}

TEST(CellClipboardTests, ThePrivateTypeIsNamedAfterTheApplication) {
  EXPECT_EQ(cellClipType(), "app.tavlo.Tavlo.cells");
}

}  // namespace
}  // namespace tavlo::CellClipboardTests
