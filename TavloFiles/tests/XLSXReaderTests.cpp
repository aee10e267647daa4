#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "TavloFiles/AISheetMarks.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/tests/TestPackages.h"

namespace tavlo::XLSXReaderTests {
namespace {

using namespace tavlo::testing;

XLSXError readError(const std::vector<std::uint8_t>& bytes) {
  try {
    XLSXReader::readDocument(bytes);
  } catch (const XLSXError& error) {
    return error;
  }
  ADD_FAILURE() << "read";
  return XLSXError::missingPart("");
}

std::vector<std::string> sheetNames(const Workbook& workbook) {
  std::vector<std::string> names;
  for (const Sheet& sheet : *workbook.sheets) names.push_back(sheet.name);
  return names;
}

const std::string oneSheet = workbookXML({{"Only", "1", "rId1"}});
const std::string oneSheetRels = rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}});

TEST(XLSXReader, LocatesTheWorkbookPart) {
  struct Case {
    std::vector<Part> parts;
    std::string expected;  // the workbook part, or "" when the read fails
  };
  const std::string other = workbookXML({{"Other", "1", "rId1"}});
  const std::vector<Case> cases = {
      // The officeDocument relationship points elsewhere.
      {{{"_rels/.rels", rels({{"rId1", "officeDocument", "/main/book.xml"}})},
        {"main/book.xml", other},
        {"main/_rels/book.xml.rels", oneSheetRels},
        {"main/worksheets/sheet1.xml", worksheet("")},
        {"xl/workbook.xml", oneSheet}},
       "main/book.xml"},
      // No root relationships.
      {{{"xl/workbook.xml", oneSheet},
        {"xl/_rels/workbook.xml.rels", oneSheetRels},
        {"xl/worksheets/sheet1.xml", worksheet("")}},
       "xl/workbook.xml"},
      // The relationship's target is absent.
      {{{"_rels/.rels", rels({{"rId1", "officeDocument", "gone.xml"}})},
        {"xl/workbook.xml", oneSheet},
        {"xl/_rels/workbook.xml.rels", oneSheetRels},
        {"xl/worksheets/sheet1.xml", worksheet("")}},
       "xl/workbook.xml"},
      // Neither.
      {{{"_rels/.rels", rels({{"rId1", "officeDocument", "gone.xml"}})}}, ""},
  };
  for (const Case& c : cases) {
    if (c.expected.empty()) {
      EXPECT_EQ(readError(zipOf(c.parts)), XLSXError::missingPart("xl/workbook.xml"));
      continue;
    }
    const XLSXDocument document = XLSXReader::readDocument(zipOf(c.parts));
    EXPECT_EQ(document.source.workbookPart, c.expected);
  }
  const XLSXDocument elsewhere = XLSXReader::readDocument(zipOf(cases[0].parts));
  EXPECT_EQ(sheetNames(elsewhere.workbook), std::vector<std::string>{"Other"});
  EXPECT_EQ(elsewhere.source.sheets.at(1).path, "main/worksheets/sheet1.xml");
}

TEST(XLSXReader, ChartSheetsArePassedOverButCounted) {
  const std::string names =
      "<definedNames><definedName name=\"OnChart\" localSheetId=\"1\">Chart!A1</definedName>"
      "<definedName name=\"OnThird\" localSheetId=\"2\">Third!$A$1</definedName>"
      "<definedName name=\"Everywhere\">First!$B$2</definedName></definedNames>";
  const auto bytes = zipOf({
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml",
       workbookXML({{"First", "3", "rId1"}, {"Chart", "9", "rId2"}, {"Third", "4", "rId3"}}, names)},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "chartsheet", "chartsheets/sheet1.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet2.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"xl/worksheets/sheet2.xml", worksheet("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>")},
  });
  const XLSXDocument document = XLSXReader::readDocument(bytes);
  const Workbook& workbook = document.workbook;
  EXPECT_EQ(sheetNames(workbook), (std::vector<std::string>{"First", "Third"}));
  ASSERT_EQ(workbook.definedNames->size(), 2u);
  EXPECT_EQ((*workbook.definedNames)[0].name, "OnThird");
  EXPECT_EQ((*workbook.definedNames)[0].sheetIndex, 1);
  EXPECT_EQ((*workbook.definedNames)[1].sheetIndex, std::nullopt);
  EXPECT_EQ(workbook.nextSheetID, 10);
  EXPECT_EQ(document.source.sheets.size(), 2u);
  EXPECT_EQ(document.source.sheets.at(4),
            (XLSXSource::SheetPart{"xl/worksheets/sheet2.xml", "rId3", "Third", 2}));
  EXPECT_EQ(document.source.relationshipIDs, (std::set<std::string>{"rId1", "rId2", "rId3"}));
  EXPECT_EQ(workbook.sheet(1).cells.get(*CellAddress::fromA1("B2"))->value, CellValue::number(Decimal(2)));
}

TEST(XLSXReader, StylesDefaultsAndRelatedParts) {
  const std::string styles =
      "<styleSheet xmlns=\"" + mainNS + "\"><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // No styles part at all.
  const XLSXDocument plain = XLSXReader::readDocument(zipOf({{"_rels/.rels", rootRels()},
                                                             {"xl/workbook.xml", oneSheet},
                                                             {"xl/_rels/workbook.xml.rels", oneSheetRels},
                                                             {"xl/worksheets/sheet1.xml", worksheet("")}}));
  EXPECT_EQ(plain.source.stylesPart, std::nullopt);
  EXPECT_TRUE(plain.source.fileStyles.cellFormats.empty());
  EXPECT_TRUE(plain.source.fileStyles.fonts.empty());
  EXPECT_EQ(plain.workbook.styles->cellFormats, std::vector<CellFormat>{CellFormat{}});
  EXPECT_EQ(plain.workbook.styles->fonts, StyleTable::defaultFonts());
  EXPECT_EQ(plain.workbook.styles->fills, StyleTable::defaultFills());
  EXPECT_EQ(plain.workbook.styles->borders, StyleTable::defaultBorders());
  EXPECT_EQ(plain.workbook.themeColors, Workbook::defaultThemeColors());

  // An external styles relationship is passed over; the internal one after it is used.
  const XLSXDocument external = XLSXReader::readDocument(
      zipOf({{"_rels/.rels", rootRels()},
             {"xl/workbook.xml", oneSheet},
             {"xl/_rels/workbook.xml.rels",
              rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                    {"rId2", "styles", "http://example.com/styles.xml", " TargetMode=\"External\""},
                    {"rId3", "styles", "styles.xml"}})},
             {"xl/worksheets/sheet1.xml", worksheet("")},
             {"xl/styles.xml", styles}}));
  EXPECT_EQ(external.source.stylesPart, "xl/styles.xml");
  EXPECT_EQ(external.workbook.styles->cellFormats[0].numberFormatID, 14);

  // The first internal one points nowhere: no styles part, the later one unread.
  const XLSXDocument missing = XLSXReader::readDocument(
      zipOf({{"_rels/.rels", rootRels()},
             {"xl/workbook.xml", oneSheet},
             {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                  {"rId2", "styles", "gone.xml"},
                                                  {"rId3", "styles", "styles.xml"}})},
             {"xl/worksheets/sheet1.xml", worksheet("")},
             {"xl/styles.xml", styles}}));
  EXPECT_EQ(missing.source.stylesPart, std::nullopt);
  EXPECT_EQ(missing.workbook.styles->cellFormats[0].numberFormatID, 0);
}

TEST(XLSXReader, AIMarksFromCustomProperties) {
  const AIAuthorship record(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"),
                                               std::chrono::system_clock::from_time_t(1700000000)));
  const std::string value = CustomProperties::authorshipPropertyValue(record);
  const auto custom = CustomProperties::customPropertiesPart(
      {{"Tavlo.AI.2", value}, {"Tavlo.AI.9", value}, {"Tavlo.AI.1", "not a mark"}});
  std::string customText(custom.begin(), custom.end());
  customText.insert(customText.find("</Properties>"),
                    "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"9\" name=\"Other\">"
                    "<vt:lpwstr>x</vt:lpwstr></property>");
  const XLSXDocument document = XLSXReader::readDocument(
      zipOf({{"_rels/.rels", rels({{"rId1", "officeDocument", "xl/workbook.xml"},
                                   {"rId2", "custom-properties", "docProps/custom.xml"}})},
             {"docProps/custom.xml", customText},
             {"xl/workbook.xml", workbookXML({{"Mine", "1", "rId1"}, {"AI", "2", "rId2"}})},
             {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                  {"rId2", "worksheet", "worksheets/sheet2.xml"}})},
             {"xl/worksheets/sheet1.xml", worksheet("")},
             {"xl/worksheets/sheet2.xml", worksheet("")}}));
  EXPECT_FALSE(document.workbook.sheet(0).role.isAI());
  EXPECT_EQ(document.workbook.sheet(1).role, SheetRole::ai(record));
  EXPECT_EQ(document.source.customPropertiesPart, "docProps/custom.xml");
  EXPECT_EQ(document.source.aiProperties,
            (std::map<std::string, std::string>{
                {"Tavlo.AI.1", "not a mark"}, {"Tavlo.AI.2", value}, {"Tavlo.AI.9", value}}));
}

TEST(XLSXReader, FailuresInDocumentOrder) {
  // A missing worksheet target fails the read.
  EXPECT_EQ(readError(zipOf({{"xl/workbook.xml", oneSheet}, {"xl/_rels/workbook.xml.rels", oneSheetRels}})),
            XLSXError::missingPart("xl/worksheets/sheet1.xml"));

  // Sheets are read in parallel, but the first broken one in tab order is named.
  std::vector<std::vector<std::string>> entries, relList;
  std::vector<Part> parts;
  for (int i = 1; i <= 12; ++i) {
    const std::string n = std::to_string(i);
    entries.push_back({"S" + n, n, "rId" + n});
    relList.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
    const bool broken = i == 5 || i == 11;
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", broken ? "<worksheet><sheetData>" : worksheet("")});
  }
  parts.push_back({"xl/workbook.xml", workbookXML(entries)});
  parts.push_back({"xl/_rels/workbook.xml.rels", rels(relList)});
  for (int round = 0; round < 5; ++round) {
    const XLSXError error = readError(zipOf(parts));
    EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
    EXPECT_EQ(error.part(), "xl/worksheets/sheet5.xml");
  }
}

// Without its relationships the workbook part leads to no sheet: the package
// is refused as one missing any other part, not opened as an empty workbook.
TEST(XLSXReader, WorkbookWithoutRelationshipsIsMissingAPart) {
  EXPECT_EQ(readError(zipOf({{"xl/workbook.xml", workbookXML({{"A", "7", "rId1"}})}})),
            XLSXError::missingPart("xl/_rels/workbook.xml.rels"));
  EXPECT_EQ(readError(zipOf({{"_rels/.rels", rels({{"rId1", "officeDocument", "main/book.xml"}})},
                             {"main/book.xml", oneSheet}})),
            XLSXError::missingPart("main/_rels/book.xml.rels"));
}

// A cell that names a shared string past the last item reads as the empty
// text: what a save that appends texts pads the shared strings with there,
// so the cell reads the same before and after (a blank would turn into an
// empty text at the next open). The sheet's part remembers one past the last
// item its cells name as any program reads the index (the number's integer
// part, or only its leading digits: "2abc", "2 3", "5e-1" name 2, 2, 5, and
// a text without digits names 0), so that a save pads past all of them. An
// index that is negative or no number reads as nothing.
TEST(XLSXReader, SharedStringPastTheLastItemReadsEmpty) {
  struct Case {
    std::string cells;
    std::optional<std::string> items;  // the shared-strings part's items; none: no part
    std::int64_t referred;             // one past the last item its cells name
    CellValue second = CellValue::text("");
  };
  const auto cell = [](const std::string& at, const std::string& index) {
    return "<c r=\"" + at + "\" t=\"s\"><v>" + index + "</v></c>";
  };
  const std::string one = "<si><t>a</t></si>";
  const Case cases[] = {
      {cell("A1", "0") + cell("B1", "1"), one, 2},
      {cell("A1", "0") + cell("B1", "0"), std::nullopt, 1},
      {cell("A1", "0") + cell("B1", "4294967296"), one, 4294967297},
      {cell("A1", "0") + cell("B1", "-1") + cell("C1", "x") + cell("D1", ""), one, 1, CellValue::empty()},
      {cell("A1", "0") + cell("B1", "1"), one + "<si/>", 2},
      // Spelt as other programs read it: the integer part, spaces around it left out.
      {cell("A1", "0") + cell("B1", " 1"), one + "<si><t>b</t></si>", 2, CellValue::text("b")},
      {cell("A1", "0") + cell("B1", "1 "), one + "<si><t>b</t></si>", 2, CellValue::text("b")},
      {cell("A1", "0") + cell("B1", "1.0"), one + "<si><t>b</t></si>", 2, CellValue::text("b")},
      {cell("A1", "0") + cell("B1", "1e0"), one + "<si><t>b</t></si>", 2, CellValue::text("b")},
      {cell("A1", "0") + cell("B1", "1.9"), one, 2},
      // Read by their leading digits elsewhere: the furthest reading counts.
      {cell("A1", "0") + cell("B1", "5e-1"), one, 6, CellValue::text("a")},
      {cell("A1", "0") + cell("B1", "2 3"), one, 3, CellValue::empty()},
      {cell("A1", "0") + cell("B1", "2abc"), one, 3, CellValue::empty()},
      {cell("B1", "x"), std::nullopt, 1, CellValue::empty()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    std::vector<std::vector<std::string>> relationships = {{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                           {"rId2", "worksheet", "worksheets/sheet2.xml"}};
    std::vector<Part> parts = {{"xl/workbook.xml", workbookXML({{"Clean", "1", "rId1"}, {"S", "2", "rId2"}})},
                               {"xl/worksheets/sheet1.xml", worksheet("")},
                               {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\">" + c.cells + "</row>")}};
    if (c.items) {
      relationships.push_back({"rId3", "sharedStrings", "sharedStrings.xml"});
      parts.push_back({"xl/sharedStrings.xml", "<sst xmlns=\"" + mainNS + "\">" + *c.items + "</sst>"});
    }
    parts.push_back({"xl/_rels/workbook.xml.rels", rels(relationships)});
    const XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
    const Sheet& sheet = document.workbook.sheet(1);
    const std::optional<Cell> first = sheet.cells.get(0, 0);
    if (c.cells.starts_with(cell("A1", "0")))
      EXPECT_EQ(first ? first->value : CellValue::empty(),
                c.items ? CellValue::text("a") : CellValue::text(""));
    for (std::int64_t column = 1; column < 4; ++column) {
      const std::optional<Cell> other = sheet.cells.get(0, column);
      EXPECT_EQ(other ? other->value : CellValue::empty(), column == 1 ? c.second : CellValue::empty())
          << column;
    }
    EXPECT_EQ(document.source.sheets.at(2).sharedStringsReferred, c.referred);
  }
}

// A cell holds at most 32,767 UTF-16 code units, as in other spreadsheet
// programs: a longer shared string (plain or in runs), inline string, saved
// formula text or value is read cut to that, between two characters (an emoji
// counts two and stays whole or goes), and the cells are counted per sheet.
TEST(XLSXReader, TextsLongerThanACellHoldsAreCut) {
  const std::size_t most = 32767;
  const auto item = [](const std::string& runs) { return "<si>" + runs + "</si>"; };
  const std::string emoji = "\xF0\x9F\x98\x80";
  std::string exactly;
  for (std::size_t i = 0; i < most; ++i) exactly += "\xC3\xA9";
  std::string escapes;
  for (int i = 0; i < 150000; ++i) escapes += "_x0041_";
  const std::string sharedStrings =
      "<sst xmlns=\"" + mainNS + "\">" + item("<t>" + std::string(3 << 20, 'a') + "</t>") +
      item("<r><t>" + std::string(20000, 'b') + "</t></r><r><t>" + std::string(20000, 'c') + "</t></r>") +
      item("<t>" + exactly + "</t>") + "</sst>";
  const std::string longSheet = worksheet(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"inlineStr\"><is><t>" +
      std::string(most - 1, 'd') + emoji + std::string(1 << 20, 'e') +
      "</t></is></c>"
      "<c r=\"E1\" t=\"str\"><f>REPT(\"A\",150000)</f><v>" +
      escapes +
      "</v></c>"
      "<c r=\"F1\"><v>" +
      std::string(100000, 'x') +
      "</v></c>"
      "<c r=\"G1\" t=\"s\"><v>0</v></c><c r=\"H1\" t=\"inlineStr\"><is><t>short</t></is></c></row>");
  const XLSXDocument document = XLSXReader::readDocument(
      zipOf({{"_rels/.rels", rootRels()},
             {"xl/workbook.xml", workbookXML({{"Long", "1", "rId1"}, {"Short", "2", "rId2"}})},
             {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                                  {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                                  {"rId3", "sharedStrings", "sharedStrings.xml"}})},
             {"xl/worksheets/sheet1.xml", longSheet},
             {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>")},
             {"xl/sharedStrings.xml", sharedStrings}}));
  const Sheet& sheet = document.workbook.sheet(0);
  const auto text = [&](std::string_view at) {
    const Cell* cell = sheet.cells.find(*CellAddress::fromA1(at));
    return cell && cell->value.asText() ? *cell->value.asText() : std::string("<none>");
  };
  EXPECT_EQ(text("A1"), std::string(most, 'a'));
  EXPECT_EQ(text("B1"), std::string(20000, 'b') + std::string(most - 20000, 'c'));
  EXPECT_EQ(text("C1"), exactly);
  EXPECT_EQ(text("D1"), std::string(most - 1, 'd'));
  EXPECT_EQ(text("E1"), std::string(most, 'A'));
  EXPECT_EQ(text("F1"), std::string(most, 'x'));
  EXPECT_EQ(text("G1"), std::string(most, 'a'));
  EXPECT_EQ(text("H1"), "short");
  EXPECT_EQ(document.source.sharedStrings->at(0), std::string(most, 'a'));
  EXPECT_TRUE(document.source.richStrings->contains(1));
  EXPECT_EQ(document.cellsWithTextCut, (std::map<std::int64_t, std::int64_t>{{1, 6}}));
}

// Markup many times the package's size comes only from a crafted file,
// whose open would cost minutes: past a bound shared by all its parts the
// open is refused, before the rest is read. Whitespace the parser is spared
// does not count, and a package already opened (the save's check of what it
// wrote) is read whole.
TEST(XLSXReader, MarkupFarPastThePackagesSizeIsRefused) {
  const XLSXReader::MarkupLimit limit{std::int64_t(1) << 20, 80};
  std::string dense, half, rows;
  for (int i = 0; i < 300'000; ++i) dense += "<x/>";
  for (int i = 0; i < 150'000; ++i) half += "<x/>";
  for (int r = 1; r <= 30'000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(r * 7) + "</v></c><c r=\"B" + n +
            "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c></row>";
  }
  const std::string one = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  struct Case {
    std::string name;
    std::string data, other;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"dense markup", worksheet(one + dense), worksheet(""), true},
      {"dense markup in two sheets, each within the floor", worksheet(one + half), worksheet(half), true},
      {"rows of cells", worksheet(rows), worksheet(""), false},
      {"a run of spaces", worksheet(one) + std::string(std::size_t(8) << 20, ' '), worksheet(""), false},
  };
  for (const Case& test : cases) {
    const std::vector<std::uint8_t> bytes = dataAndOther(test.data, test.other);
    std::optional<XLSXError> refused;
    try {
      XLSXReader::readDocument(bytes, limit);
    } catch (const XLSXError& error) {
      refused = error;
    }
    EXPECT_EQ(refused.has_value(), test.refused)
        << test.name << ": " << (refused ? refused->description() : "");
    if (refused) {
      EXPECT_EQ(refused->kind(), XLSXError::Kind::malformedXML) << test.name;
      EXPECT_TRUE(refused->part().starts_with("xl/worksheets/sheet")) << test.name << ": " << refused->part();
      EXPECT_NE(refused->reason().find("80 times"), std::string::npos)
          << test.name << ": " << refused->reason();
      EXPECT_EQ(XLSXReader::readDocument(std::make_shared<const OPCPackage>(bytes)).workbook.sheets->size(),
                2u)
          << test.name;
    }
  }

  // The content types, which the open does not parse but checks the save
  // can rewrite, count as the rest; damage in them is left to that check.
  const auto withTypes = [&](const std::string& types) {
    return zipOf({{"[Content_Types].xml", types},
                  {"_rels/.rels", rootRels()},
                  {"xl/workbook.xml", oneSheet},
                  {"xl/_rels/workbook.xml.rels", oneSheetRels},
                  {"xl/worksheets/sheet1.xml", worksheet(one)}});
  };
  std::optional<XLSXError> refused;
  try {
    XLSXReader::readDocument(withTypes(contentTypes.substr(0, contentTypes.rfind("</")) + dense), limit);
  } catch (const XLSXError& error) {
    refused = error;
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->part(), "[Content_Types].xml");
  EXPECT_NE(refused->reason().find("80 times"), std::string::npos) << refused->reason();
  EXPECT_EQ(XLSXReader::readDocument(withTypes("<Types"), limit).workbook.sheets->size(), 1u);
}

TEST(XLSXReader, OpenpyxlFixture) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/TavloFiles/tests/fixtures/sheets.xlsx",
                   std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  const XLSXDocument document = XLSXReader::readDocument(bytes);
  EXPECT_EQ(sheetNames(document.workbook), (std::vector<std::string>{"Data", "Hidden & more"}));
  EXPECT_EQ(document.workbook.sheet(1).visibility, SheetVisibility::hidden);
  EXPECT_EQ(document.workbook.dateSystem, DateSystem::from1904);
  EXPECT_EQ(document.workbook.sheet(0).cells.get(*CellAddress::fromA1("A2"))->value, CellValue::text("Name"));
  EXPECT_EQ(document.source.sharedStringsPart, std::nullopt);  // openpyxl writes inline strings
  EXPECT_EQ(document.source.stylesPart, "xl/styles.xml");
  // Copies of the source share the package's bytes.
  const XLSXSource copy = document.source;
  EXPECT_EQ(copy.package->zip().bytes().data(), document.source.package->zip().bytes().data());
}

}  // namespace
}  // namespace tavlo::XLSXReaderTests
