/*
 * Tests the StylesPart reader, which collects number formats, fonts, fills, borders and cell
 * formats from a styles part as it is scanned. read wraps a body in a prefixed styleSheet and
 * scans it. fontOf and colorOf narrow the result to one font or one colour. The cases show which
 * malformed or out-of-range values are dropped, kept or clamped, and which containers are never
 * read. They also show that defaults are added only by stylesWithDefaults, never by the reader
 * itself.
 */
#include <gtest/gtest.h>

#include "TavloFiles/StylesPart.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::StylesPartTests {
namespace {

StylesPart read(std::string_view body) {
  StylesPart reader;
  // Every element carries the x: prefix, so these tests expect the reader to find styles elements
  // whatever prefix the part uses.
  const std::string part = "<x:styleSheet xmlns:x=\"urn:m\">" + std::string(body) + "</x:styleSheet>";
  XMLScanner::scan(part, "xl/styles.xml", reader);
  return reader;
}

FontStyle fontOf(std::string_view children) {
  const StylesPart part = read("<x:fonts><x:font>" + std::string(children) + "</x:font></x:fonts>");
  EXPECT_EQ(part.fonts.size(), 1u);
  // When no font was read, a default FontStyle is returned so the caller never indexes an empty
  // vector; the size check above has already recorded the failure.
  return part.fonts.empty() ? FontStyle{} : part.fonts[0];
}

std::optional<StyleColor> colorOf(std::string_view attributes) {
  return fontOf("<x:color " + std::string(attributes) + "/>").color;
}

TEST(StylesPart, NumberFormatsNeedAnIdAndACode) {
  const StylesPart part = read(
      "<x:numFmts count=\"9\"><x:numFmt numFmtId=\"164\" formatCode=\"0.0\"/>"
      "<x:numFmt numFmtId=\"abc\" formatCode=\"x\"/><x:numFmt numFmtId=\"165\"/>"
      "<x:numFmt numFmtId=\"166\" formatCode=\"&quot;kr&quot; #,##0\"/>"
      "<x:numFmt numFmtId=\"164\" formatCode=\"0.00\"/></x:numFmts>");
  // The non-numeric id "abc" and the 165 entry with no formatCode are dropped. The later of the
  // two 164 entries wins, &quot; is decoded, and count="9" is ignored.
  EXPECT_EQ(part.numberFormats, (std::map<int, std::string>{{164, "0.00"}, {166, "\"kr\" #,##0"}}));
}

TEST(StylesPart, CellFormatsComeOnlyFromCellXfs) {
  const StylesPart part = read(
      "<x:cellStyleXfs><x:xf fontId=\"7\"/></x:cellStyleXfs>"
      "<x:cellXfs count=\"4\">"
      "<x:xf numFmtId=\"14\" fillId=\"2\" borderId=\"1\"/>"
      "<x:xf fontId=\"-1\"><x:alignment horizontal=\"centerContinuous\" vertical=\"distributed\" "
      "wrapText=\"true\"/></x:xf>"
      "<x:xf fontId=\" 1\" fillId=\"99999999999\" borderId=\"+-1\"><x:alignment wrapText=\"yes\"/></x:xf>"
      "</x:cellXfs><x:dxfs><x:dxf><x:alignment horizontal=\"left\"/></x:dxf></x:dxfs>");
  // cellStyleXfs and dxfs add nothing here. " 1" and "+-1" are not read as numbers, so those
  // fields stay at their defaults. fontId -1 is kept, 99999999999 overflows int and is clamped to
  // its maximum, and wrapText="yes" is not taken as true.
  const std::vector<CellFormat> expected = {
      {.numberFormatID = 14, .fillID = 2, .borderID = 1},
      {.fontID = -1,
       .horizontalAlignment = "centerContinuous",
       .verticalAlignment = "distributed",
       .wrapText = true},
      {.fillID = std::numeric_limits<int>::max()},
  };
  EXPECT_EQ(part.cellFormats, expected);
}

TEST(StylesPart, FontChildren) {
  struct Case {
    std::string_view children;
    FontStyle font;
  };
  // For b and strike, "0" and "yes" read as false and "TRUE" reads as true. Only the exact value
  // "none" turns underline off: "None" or no val means underlined. A size with a leading space,
  // inf or nan is left unset, family is ignored, and a name element without val sets no name.
  const Case cases[] = {
      {"<x:b val=\"0\"/><x:i/><x:strike val=\"TRUE\"/>",
       {.bold = false, .italic = true, .strikethrough = true}},
      {"<x:b val=\"yes\"/>", {.bold = false}},
      {"<x:u val=\"double\"/>", {.underline = true}},
      {"<x:u val=\"none\"/>", {.underline = false}},
      {"<x:u val=\"None\"/>", {.underline = true}},
      {"<x:u/>", {.underline = true}},
      {"<x:sz val=\" 11\"/>", {}},
      {"<x:sz val=\"10.5\"/><x:name val=\"Arial\"/><x:family val=\"2\"/>", {.name = "Arial", .size = 10.5}},
      {"<x:sz val=\"inf\"/>", {}},
      {"<x:sz val=\"nan\"/><x:name/>", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fontOf(c.children), c.font) << c.children;
}

TEST(StylesPart, Colours) {
  struct Case {
    std::string_view attributes;
    std::optional<StyleColor> color;
  };
  // auto="1" gives an automatic colour with the tint dropped to 0, while auto="0" gives no colour.
  // An unreadable theme falls through to indexed, and rgb beats theme and keeps its tint. A nan
  // tint becomes 0.
  const Case cases[] = {
      {"auto=\"1\" tint=\"0.5\"", StyleColor(StyleColor::Automatic{}, 0)},
      {"auto=\"0\"", std::nullopt},
      {"theme=\"x\" indexed=\"5\"", StyleColor(StyleColor::Indexed{5})},
      {"rgb=\"FF00ff00\" theme=\"1\" tint=\"-0.25\"", StyleColor::rgb("FF00ff00", -0.25)},
      {"theme=\"3\" tint=\"nan\"", StyleColor(StyleColor::Theme{3}, 0)},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(colorOf(c.attributes), c.color) << c.attributes;
}

TEST(StylesPart, FillsAndBorders) {
  const StylesPart part = read(
      "<x:fills><x:fill><x:patternFill patternType=\"solid\"><x:fgColor theme=\"4\"/><x:bgColor "
      "indexed=\"64\"/>"
      "</x:patternFill></x:fill><x:fill><x:gradientFill><x:stop position=\"0\"><x:color rgb=\"FF000000\"/>"
      "</x:stop></x:gradientFill></x:fill><x:fill><x:patternFill/></x:fill></x:fills>"
      "<x:borders><x:border><x:start style=\"thin\"><x:color indexed=\"64\"/></x:start>"
      "<x:end style=\"medium\"/><x:top style=\"none\"><x:color rgb=\"FF0000FF\"/></x:top><x:bottom/>"
      "<x:diagonal style=\"thin\"/></x:border>"
      "<x:border><x:left style=\"dashed\"/><x:left style=\"thin\"><x:color "
      "auto=\"1\"/></x:left></x:border></x:borders>"
      "<x:dxfs><x:dxf><x:font><x:b/></x:font><x:fill><x:patternFill patternType=\"solid\"/></x:fill>"
      "<x:border><x:left style=\"thin\"/></x:border></x:dxf></x:dxfs>");
  // A gradientFill, and a patternFill with no type, each give a default FillStyle. The dxf fill,
  // font and border are not added to the main lists.
  const std::vector<FillStyle> fills = {
      {"solid", StyleColor(StyleColor::Theme{4}), StyleColor(StyleColor::Indexed{64})}, {}, {}};
  EXPECT_EQ(part.fills, fills);
  // start and end are read as left and right. The top edge with style "none" is not kept, nor is
  // its colour. Bare bottom and diagonal add nothing. In the second border the later of two left
  // edges wins.
  const std::vector<BorderStyle> borders = {
      {.left = BorderEdge{"thin", StyleColor(StyleColor::Indexed{64})}, .right = BorderEdge{"medium"}},
      {.left = BorderEdge{"thin", StyleColor(StyleColor::Automatic{})}},
  };
  EXPECT_EQ(part.borders, borders);
  EXPECT_TRUE(part.fonts.empty());
}

TEST(StylesPart, DefaultsFillOnlyTheWorkbookTable) {
  const StylesPart part = read("<x:fills><x:fill><x:patternFill patternType=\"none\"/></x:fill></x:fills>");
  // fileStyles holds only what the part wrote: no fonts or cell formats appear just because the
  // part lacks them.
  const StyleTable file = part.fileStyles();
  EXPECT_TRUE(file.fonts.empty());
  EXPECT_TRUE(file.cellFormats.empty());
  const StyleTable workbook = stylesWithDefaults(file);
  EXPECT_EQ(workbook.fonts, StyleTable::defaultFonts());
  EXPECT_EQ(workbook.cellFormats, std::vector<CellFormat>{CellFormat{}});
  // Fills the file did give are kept as they are, a single "none" fill, and are not padded with
  // default fills.
  EXPECT_EQ(workbook.fills, std::vector<FillStyle>{FillStyle{"none"}});
  EXPECT_EQ(workbook.borders, StyleTable::defaultBorders());
  // An unclosed fonts container makes the scan throw instead of returning a partial table.
  EXPECT_THROW(read("<x:fonts>"), XLSXError);
}

}  // namespace
}  // namespace tavlo::StylesPartTests
