/*
 * Tests StylesPartWriter. stylesPart builds a whole styles part from a StyleTable, and the element
 * helpers render single entries with a given prefix. updatingStylesPart rewrites an existing part,
 * given its bytes, the table read from those bytes and the current table. The update helper reads
 * the part through StylesPart before asking for the rewrite, and an empty result means the part
 * stays as it is. Rewrites only append: an existing entry that is changed, removed or reordered
 * makes it throw, and rewritten text must read back as the current table.
 */
#include <gtest/gtest.h>

#include "PartBytes.h"
#include "TavloFiles/StylesPart.h"
#include "TavloFiles/StylesPartWriter.h"
#include "TavloFiles/XMLScanner.h"

namespace tavlo::StylesPartWriterTests {
namespace {

StyleTable read(std::string_view part) {
  StylesPart reader;
  XMLScanner::scan(part, "xl/styles.xml", reader);
  return reader.fileStyles();
}

// An empty result is passed straight through, so callers can tell "no rewrite" from a rewritten
// part.
std::optional<std::string> update(std::string_view part, const StyleTable& current) {
  const auto bytes = updatingStylesPart(bytesOf(part), read(part), current);
  if (!bytes) return std::nullopt;
  return textOf(*bytes);
}

// Returns the kind of the XLSXWriteError thrown, and records a failure when nothing is thrown.
XLSXWriteError::Kind failureOf(std::string_view part, const StyleTable& file, const StyleTable& current) {
  try {
    updatingStylesPart(bytesOf(part), file, current);
  } catch (const XLSXWriteError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no error";
  return XLSXWriteError::Kind::zip;
}

// The table starts from the defaults and adds entries that exercise escaping ("<q>" and "A & B"),
// a theme colour with a negative tint, an automatic colour and a fill with only a background
// colour. It also adds a cell format that points at custom format 164, font 1, fill 2 and border
// 1.
StyleTable richTable() {
  StyleTable table = stylesWithDefaults({});
  table.customNumberFormats = {{164, "\"<q>\" 0.00"}, {170, "yyyy-mm-dd"}};
  table.fonts.push_back({.name = "A & B",
                         .size = 10.5,
                         .bold = true,
                         .italic = false,
                         .underline = false,
                         .strikethrough = true,
                         .color = StyleColor(StyleColor::Theme{4}, -0.25)});
  table.fonts.push_back({.underline = true, .color = StyleColor(StyleColor::Automatic{})});
  table.fills.push_back({"solid", StyleColor::rgb("FFFF0000"), StyleColor(StyleColor::Indexed{64})});
  table.fills.push_back({"darkGrid", std::nullopt, StyleColor::rgb("FF00FF00", 0.5)});
  table.borders.push_back(
      {.left = BorderEdge{"thin"}, .bottom = BorderEdge{"double", StyleColor::rgb("FF0000FF")}});
  table.cellFormats.push_back({.numberFormatID = 164,
                               .fontID = 1,
                               .fillID = 2,
                               .borderID = 1,
                               .horizontalAlignment = "center",
                               .verticalAlignment = "top",
                               .wrapText = true});
  table.cellFormats.push_back({.numberFormatID = 14, .wrapText = true});
  return table;
}

TEST(StylesPartWriter, NewPartReadsBackAsTheTable) {
  const StyleTable table = richTable();
  // The new part starts with an XML declaration and the main spreadsheetml namespace, and quotes
  // and angle brackets in format codes are escaped.
  const std::string part = textOf(stylesPart(table));
  EXPECT_EQ(read(part), table);
  EXPECT_TRUE(
      part.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts "
                       "count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"&quot;&lt;q&gt;&quot; 0.00\"/>"));
  // The default format gets no apply flags. The new one gets xfId 0 and an apply flag for each of
  // its number format, font, fill, border and alignment.
  EXPECT_NE(
      part.find(
          "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
          "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" "
          "applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\" applyAlignment=\"1\"><alignment "
          "horizontal=\"center\" vertical=\"top\" wrapText=\"1\"/></xf>"),
      std::string::npos);
  const std::string defaults = textOf(stylesPart(stylesWithDefaults({})));
  // With no custom formats, no numFmts container is written at all, and the defaults-only part
  // still reads back unchanged.
  EXPECT_EQ(defaults.find("numFmts"), std::string::npos);
  EXPECT_EQ(read(defaults), stylesWithDefaults({}));
}

TEST(StylesPartWriter, ElementForms) {
  FontStyle font{.name = "Calibri",
                 .size = 11,
                 .bold = false,
                 .underline = false,
                 .color = StyleColor::rgb("FF112233", 0.4)};
  // Children are written in the order b, u, sz, color, name. False bold is written as val="0" and
  // false underline as val="none", while the unset italic is left out.
  EXPECT_EQ(
      fontElement(font, "x:"),
      "<x:font><x:b val=\"0\"/><x:u val=\"none\"/><x:sz val=\"11\"/><x:color rgb=\"FF112233\" tint=\"0.4\"/>"
      "<x:name val=\"Calibri\"/></x:font>");
  font.size = std::numeric_limits<double>::quiet_NaN();
  // A NaN size is left out, so a font with nothing else set becomes an empty element.
  EXPECT_EQ(fontElement({.size = font.size}, ""), "<font></font>");
  // An empty fill is written with patternType "none".
  EXPECT_EQ(fillElement({}, ""), "<fill><patternFill patternType=\"none\"/></fill>");
  // A border always lists its five edges in the order left, right, top, bottom, diagonal, with
  // unset edges as bare elements.
  EXPECT_EQ(borderElement({.right = BorderEdge{"thin", StyleColor(StyleColor::Indexed{64})}}, ""),
            "<border><left/><right style=\"thin\"><color "
            "indexed=\"64\"/></right><top/><bottom/><diagonal/></border>");
  // With false as the third argument no xfId is written, and only applyFont appears, since only
  // the font id differs from 0.
  EXPECT_EQ(xfElement({.fontID = 2}, "", false),
            "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" applyFont=\"1\"/>");
}

TEST(StylesPartWriter, UnchangedTableLeavesThePart) {
  const std::string part = "<styleSheet><fonts count=\"1\"><font/></fonts></styleSheet>";
  // An unchanged table produces no rewrite, so the original bytes stay in place.
  EXPECT_EQ(update(part, read(part)), std::nullopt);
}

TEST(StylesPartWriter, NumberFormatContainerGoesFirst) {
  const std::string part =
      "<?xml version=\"1.0\"?>\n<styleSheet xmlns=\"urn:m\"><fonts count=\"1\"><font><sz "
      "val=\"11\"/></font></fonts>"
      "<cellXfs count=\"1\"><xf/></cellXfs><extLst><ext/></extLst></styleSheet>";
  StyleTable current = read(part);
  current.customNumberFormats[165] = "0.0%";
  // The new numFmts container goes before fonts, and the declaration, the other containers and
  // extLst are kept as written.
  EXPECT_EQ(
      update(part, current),
      "<?xml version=\"1.0\"?>\n<styleSheet xmlns=\"urn:m\"><numFmts count=\"1\"><numFmt numFmtId=\"165\" "
      "formatCode=\"0.0%\"/></numFmts><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
      "<cellXfs count=\"1\"><xf/></cellXfs><extLst><ext/></extLst></styleSheet>");
}

TEST(StylesPartWriter, AppendsWithThePrefixAndKeepsContainerAttributes) {
  const std::string part =
      "<x:styleSheet xmlns:x=\"urn:m\"><x:fonts count=\"2\" x14ac:knownFonts=\"1\"><x:font><x:b/></x:font>"
      "<x:font/></x:fonts><x:fills count=\"0\"/><x:cellStyleXfs count=\"1\"><x:xf/></x:cellStyleXfs>"
      "<x:cellXfs count=\"1\"><x:xf fontId=\"0\"/></x:cellXfs></x:styleSheet>";
  StyleTable current = read(part);
  current.fonts.push_back({.italic = true});
  current.fills.push_back({"solid", StyleColor(StyleColor::Theme{1})});
  current.borders.push_back({});
  current.cellFormats.push_back({.fontID = 2, .fillID = 0, .borderID = 0});
  const std::optional<std::string> text = update(part, current);
  // New entries take the x: prefix and counts are raised, for example fonts from 2 to 3, while
  // attributes such as x14ac:knownFonts are kept. The self-closed fills container is opened up,
  // and the missing borders container is placed after fills and before cellStyleXfs. The new xf
  // gets xfId 0 because cellStyleXfs exists.
  EXPECT_EQ(
      text,
      "<x:styleSheet xmlns:x=\"urn:m\"><x:fonts count=\"3\" x14ac:knownFonts=\"1\"><x:font><x:b/></x:font>"
      "<x:font/><x:font><x:i/></x:font></x:fonts><x:fills count=\"1\"><x:fill><x:patternFill "
      "patternType=\"solid\"><x:fgColor theme=\"1\"/></x:patternFill></x:fill></x:fills>"
      "<x:borders "
      "count=\"1\"><x:border><x:left/><x:right/><x:top/><x:bottom/><x:diagonal/></x:border></x:borders>"
      "<x:cellStyleXfs count=\"1\"><x:xf/></x:cellStyleXfs><x:cellXfs count=\"2\"><x:xf fontId=\"0\"/>"
      "<x:xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></x:cellXfs>"
      "</x:styleSheet>");
  if (text) {
    // The rewritten text must read back as exactly the current table.
    EXPECT_EQ(read(*text), current);
  }
}

TEST(StylesPartWriter, WithoutCellStyleXfsNewFormatsHaveNoXfId) {
  const std::string part = "<styleSheet><cellXfs count=\"1\"><xf/></cellXfs></styleSheet>";
  StyleTable current = read(part);
  current.cellFormats.push_back({.numberFormatID = 3});
  // Without cellStyleXfs the appended xf has no xfId, and carries only applyNumberFormat.
  EXPECT_EQ(
      update(part, current),
      "<styleSheet><cellXfs count=\"2\"><xf/><xf numFmtId=\"3\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
      "applyNumberFormat=\"1\"/></cellXfs></styleSheet>");
}

TEST(StylesPartWriter, ChangedExistingEntriesAreRefused) {
  const std::string part =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" "
      "formatCode=\"0.0\"/></numFmts><fonts><font/><font><b/></font>"
      "</fonts><cellXfs><xf/></cellXfs></styleSheet>";
  const StyleTable file = read(part);
  using Kind = XLSXWriteError::Kind;
  // Five copies each alter one existing entry: a changed format code, a removed format, a removed
  // font, two swapped fonts and a changed cell format flag. Every one of them is refused.
  std::vector<StyleTable> changed(5, file);
  changed[0].customNumberFormats[164] = "0.00";
  changed[1].customNumberFormats.clear();
  changed[2].fonts.pop_back();
  std::swap(changed[3].fonts[0], changed[3].fonts[1]);
  changed[4].cellFormats[0].wrapText = true;
  for (const StyleTable& current : changed)
    EXPECT_EQ(failureOf(part, file, current), Kind::existingStylesChanged);

  StyleTable grown = file;
  grown.fonts.push_back({});
  // A table that has only grown still fails when the original bytes cannot be read as XML.
  EXPECT_EQ(failureOf("not xml", file, grown), Kind::unreadablePart);
}

}  // namespace
}  // namespace tavlo::StylesPartWriterTests
