#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "TavloFiles/AISheetMarks.h"
#include "TavloFiles/CellTextLimit.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/PrefixCheck.h"
#include "TavloFiles/tests/TestPackages.h"
#include "core/editing/FormulaText.h"
#include "core/editing/LineShift.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"
#include "core/model/SheetAxis.h"
#include "platform/Text.h"
#include "zip/CRC32.h"

namespace tavlo::XLSXWriterTests {
namespace {

using namespace tavlo::testing;

const XLSXWriter::Date now = std::chrono::system_clock::from_time_t(1718000000);  // 2024-06-10T06:13:20Z

std::vector<std::string> entryNames(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> names;
  const ZipArchive archive(data);
  for (const ZipEntry& entry : archive.entries()) names.push_back(entry.name);
  return names;
}

std::string entryText(const std::vector<std::uint8_t>& data, std::string_view name) {
  const auto contents = ZipArchive(data).contents(name);
  return contents ? textOf(*contents) : "<absent>";
}

void enter(Workbook& workbook, std::size_t sheet, std::string_view a1, std::string_view text) {
  workbook.enter(CellInput::parse(text, workbook.dateSystem), *CellAddress::fromA1(a1), sheet);
}

Workbook plainWorkbook(std::vector<Sheet> sheets) {
  return Workbook(std::move(sheets),
                  StyleTable{{},
                             {CellFormat{}},
                             StyleTable::defaultFonts(),
                             StyleTable::defaultFills(),
                             StyleTable::defaultBorders()},
                  DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

TEST(NewPackage, NumbersOnly) {
  Workbook workbook = plainWorkbook({Sheet(5, "Numbers")});
  enter(workbook, 0, "A1", "42");
  const XLSXWriteResult result = XLSXWriter::write(workbook, nullptr, nullptr, now);
  EXPECT_EQ(entryNames(result.data),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                      "docProps/core.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/worksheets/sheet1.xml", "xl/styles.xml"}));
  const ZipArchive archive(result.data);
  for (const ZipEntry& entry : archive.entries()) {
    EXPECT_EQ(entry.modified, DOSDateTime::earliest()) << entry.name;
  }
  const std::string rels = entryText(result.data, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId1\" Type=\"" + typeBase + "worksheet\" Target=\"worksheets/sheet1.xml\""),
            std::string::npos);
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"" + typeBase + "styles\" Target=\"styles.xml\""),
            std::string::npos);
  EXPECT_TRUE(result.copiedEntries.empty());
  EXPECT_EQ(result.regeneratedSheets, std::set<std::int64_t>{5});
  EXPECT_TRUE(
      textOf(XLSXWriter::corePropertiesPart(now))
          .starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
                       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                       "core-properties\" xmlns:dc="));
  EXPECT_NE(
      entryText(result.data, "docProps/core.xml")
          .find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-06-10T06:13:20Z</dcterms:created>"
                "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-06-10T06:13:20Z</dcterms:modified>"),
      std::string::npos);

  const XLSXDocument back = XLSXReader::readDocument(result.data);
  EXPECT_EQ(back.workbook.sheet(0).name, "Numbers");
  EXPECT_EQ(back.workbook.sheet(0).cells.get(0, 0)->value, CellValue::number(Decimal(42)));
}

TEST(NewPackage, TextsAndAnAISheet) {
  const AIAuthorship record(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"), now));
  Workbook workbook = plainWorkbook({Sheet(1, "Mine"), Sheet(2, "AI", SheetRole::ai(record))});
  enter(workbook, 0, "A1", "hello");
  enter(workbook, 1, "B2", "hello");
  enter(workbook, 1, "B3", "world");
  const XLSXWriteResult result = XLSXWriter::write(workbook, nullptr, nullptr, now);
  EXPECT_EQ(entryNames(result.data),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                                      "docProps/core.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                      "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/styles.xml",
                                      "xl/sharedStrings.xml", "docProps/custom.xml"}));
  EXPECT_EQ(result.regeneratedSheets, (std::set<std::int64_t>{1, 2}));
  EXPECT_NE(
      entryText(result.data, "_rels/.rels").find("Id=\"rId4\" Type=\"" + typeBase + "custom-properties\""),
      std::string::npos);
  EXPECT_NE(entryText(result.data, "xl/_rels/workbook.xml.rels")
                .find("Id=\"rId4\" Type=\"" + typeBase + "sharedStrings\" Target=\"sharedStrings.xml\""),
            std::string::npos);
  EXPECT_NE(entryText(result.data, "xl/sharedStrings.xml").find("uniqueCount=\"2\""), std::string::npos);

  const XLSXDocument back = XLSXReader::readDocument(result.data);
  EXPECT_EQ(back.workbook.sheet(1).role, SheetRole::ai(record));
  EXPECT_EQ(back.workbook.sheet(1).cells.get(1, 1)->value, CellValue::text("hello"));
  EXPECT_EQ(back.workbook.sheet(1).cells.get(2, 1)->value, CellValue::text("world"));
}

// A trailing empty argument asks VLOOKUP for an exact match: its comma must
// survive entering, saving and reading back.
TEST(NewPackage, FormulaKeepsAnEmptyLastArgument) {
  Workbook workbook = plainWorkbook({Sheet(1, "Lookups")});
  enter(workbook, 0, "A1", "=VLOOKUP(6,J1:K10,2,)");
  enter(workbook, 0, "A2", "=MATCH(\"dot\",M1:M8,)");
  const XLSXDocument back = XLSXReader::readDocument(XLSXWriter::write(workbook, nullptr, nullptr, now).data);
  const Sheet& sheet = back.workbook.sheet(0);
  EXPECT_EQ(FormulaText::at(*sheet.cells.get(0, 0)->formula(), {0, 0}), "VLOOKUP(6,J1:K10,2,)");
  EXPECT_EQ(FormulaText::at(*sheet.cells.get(1, 0)->formula(), {1, 0}), "MATCH(\"dot\",M1:M8,)");
}

// --- The update road -------------------------------------------------------------

const std::string calcChainType =
    "<Override PartName=\"/xl/calcChain.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";

// Three sheets (sheet1.xml, sheet3.xml, sheet4.xml), shared strings, styles,
// a calculation chain and a drawing on the second sheet; "[Content_Types].xml"
// is not the first entry.
std::vector<Part> threeSheets() {
  const std::string styles = "<styleSheet xmlns=\"" + mainNS +
                             "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
                             "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                             "<borders count=\"1\"><border/></borders>"
                             "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\"/></cellXfs></styleSheet>";
  std::string types = contentTypes;
  for (const char* n : {"3", "4"}) {
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/xl/worksheets/sheet" + std::string(n) +
                     ".xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
  }
  return {
      {"_rels/.rels", rootRels()},
      {"[Content_Types].xml", types},
      {"xl/workbook.xml", workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet3.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet4.xml"},
                                           {"rId4", "sharedStrings", "sharedStrings.xml"},
                                           {"rId5", "styles", "styles.xml"},
                                           {"rId6", "calcChain", "calcChain.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")},
      {"xl/worksheets/sheet3.xml",
       worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>", "<drawing r:id=\"rId1\"/>")},
      {"xl/worksheets/_rels/sheet3.xml.rels", rels({{"rId1", "drawing", "../drawings/drawing1.xml"}})},
      {"xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"urn:drawing\"/>"},
      {"xl/worksheets/sheet4.xml", worksheet("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row>")},
      {"xl/sharedStrings.xml",
       "<sst xmlns=\"" + mainNS + "\" count=\"1\" uniqueCount=\"1\"><si><t>a</t></si></sst>"},
      {"xl/styles.xml", styles},
      {"xl/calcChain.xml", "<calcChain xmlns=\"" + mainNS + "\"><c r=\"A1\" i=\"3\"/></calcChain>"},
  };
}

struct Opened {
  XLSXDocument document;
  Workbook edited;
};

Opened open(const std::vector<Part>& parts) {
  XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
  Workbook edited = document.workbook;
  return {std::move(document), std::move(edited)};
}

XLSXWriteResult save(const Opened& opened, bool withBaseline = true) {
  return XLSXWriter::write(opened.edited, &opened.document.source,
                           withBaseline ? &opened.document.workbook : nullptr, now);
}

TEST(XLSXWriter, UnchangedWorkbookCopiesEverything) {
  const Opened opened = open(threeSheets());
  const XLSXWriteResult result = save(opened);
  std::vector<std::string> expected = {"[Content_Types].xml"};
  for (const Part& part : threeSheets()) {
    if (part.first != "[Content_Types].xml") expected.push_back(part.first);
  }
  EXPECT_EQ(entryNames(result.data), expected);
  EXPECT_EQ(result.copiedEntries, expected);
  EXPECT_TRUE(result.regeneratedSheets.empty());
}

TEST(XLSXWriter, OneEditedCellRewritesOnlyItsSheetAndDropsTheChain) {
  Opened opened = open(threeSheets());
  enter(opened.edited, 1, "B5", "7");
  const XLSXWriteResult result = save(opened);
  EXPECT_EQ(result.regeneratedSheets, std::set<std::int64_t>{2});
  const ZipArchive archive(result.data);
  EXPECT_EQ(archive.entry("xl/calcChain.xml"), nullptr);
  EXPECT_EQ(entryText(result.data, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_EQ(entryText(result.data, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(archive.entry("xl/worksheets/sheet3.xml")->modified, DOSDateTime(0x6000, 0x5821));
  EXPECT_NE(entryText(result.data, "xl/worksheets/sheet3.xml").find("<drawing r:id=\"rId1\"/>"),
            std::string::npos);
  const auto& copied = result.copiedEntries;
  EXPECT_EQ(std::count(copied.begin(), copied.end(), "xl/worksheets/sheet3.xml"), 0);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), "xl/worksheets/sheet1.xml"), 1);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), "xl/drawings/drawing1.xml"), 1);

  const XLSXDocument back = XLSXReader::readDocument(result.data);
  EXPECT_EQ(back.workbook.sheet(1).cells.get(4, 1)->value, CellValue::number(Decimal(7)));
  EXPECT_EQ(back.workbook.sheet(0).cells.get(0, 0)->value, CellValue::text("a"));
}

TEST(XLSXWriter, AddedSheetTakesTheFirstFreeName) {
  Opened opened = open(threeSheets());
  const std::size_t index = opened.edited.addSheet("New", std::nullopt, SheetRole::original());
  enter(opened.edited, index, "A1", "fresh text");
  const XLSXWriteResult result = save(opened);
  const std::vector<std::string> names = entryNames(result.data);
  EXPECT_EQ(names.back(), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(ZipArchive(result.data).entry("xl/worksheets/sheet2.xml")->modified, DOSDateTime::earliest());
  EXPECT_NE(entryText(result.data, "xl/_rels/workbook.xml.rels")
                .find("Id=\"rIdTav1\" Type=\"" + typeBase + "worksheet\" Target=\"worksheets/sheet2.xml\""),
            std::string::npos);
  EXPECT_NE(entryText(result.data, "[Content_Types].xml").find("/xl/worksheets/sheet2.xml"),
            std::string::npos);
  // The text is appended to the existing shared strings.
  EXPECT_NE(entryText(result.data, "xl/sharedStrings.xml").find("fresh text"), std::string::npos);
  const XLSXDocument back = XLSXReader::readDocument(result.data);
  EXPECT_EQ(back.workbook.sheet(3).name, "New");
  EXPECT_EQ(back.workbook.sheet(3).cells.get(0, 0)->value, CellValue::text("fresh text"));
}

TEST(XLSXWriter, DeletedSheetLeavesItsDrawing) {
  Opened opened = open(threeSheets());
  opened.edited.deleteSheet(1);
  const XLSXWriteResult result = save(opened);
  const ZipArchive archive(result.data);
  EXPECT_EQ(archive.entry("xl/worksheets/sheet3.xml"), nullptr);
  EXPECT_EQ(archive.entry("xl/worksheets/_rels/sheet3.xml.rels"), nullptr);
  EXPECT_NE(archive.entry("xl/drawings/drawing1.xml"), nullptr);
  EXPECT_EQ(entryText(result.data, "xl/_rels/workbook.xml.rels").find("\"rId2\""), std::string::npos);
  EXPECT_EQ(entryText(result.data, "[Content_Types].xml").find("sheet3.xml"), std::string::npos);
  EXPECT_EQ(XLSXReader::readDocument(result.data).workbook.sheetCount(), 2u);
}

TEST(XLSXWriter, NewSharedStringsAndStylesParts) {
  const std::vector<Part> bare = {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml", workbookXML({{"Only", "1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("")},
      {"xl/sharedStrings.xml", "not ours"},  // a name to avoid, not related
  };
  Opened unchanged = open(bare);
  EXPECT_EQ(entryNames(save(unchanged).data).size(), bare.size());

  Opened opened = open(bare);
  enter(opened.edited, 0, "A1", "text");
  const XLSXWriteResult result = save(opened);
  const std::vector<std::string> names = entryNames(result.data);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"xl/sharedStrings1.xml", "xl/styles1.xml"}));
  const std::string rels = entryText(result.data, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("Id=\"rIdTav1\" Type=\"" + typeBase + "sharedStrings\" Target=\"sharedStrings1.xml\""),
            std::string::npos);
  EXPECT_NE(rels.find("Id=\"rIdTav2\" Type=\"" + typeBase + "styles\" Target=\"styles1.xml\""),
            std::string::npos);
  EXPECT_EQ(XLSXReader::readDocument(result.data).workbook.sheet(0).cells.get(0, 0)->value,
            CellValue::text("text"));
}

TEST(XLSXWriter, FirstAISheetAddsCustomProperties) {
  Opened opened = open(threeSheets());
  const AIAuthorship record(AIAuthorship::Mark(AIAuthorship::Mark::Author::ai("Claude"), now));
  opened.edited.addSheet("By AI", std::nullopt, SheetRole::ai(record));
  const XLSXWriteResult result = save(opened);
  EXPECT_NE(ZipArchive(result.data).entry("docProps/custom.xml"), nullptr);
  EXPECT_NE(
      entryText(result.data, "_rels/.rels")
          .find("Id=\"rIdTav1\" Type=\"" + typeBase + "custom-properties\" Target=\"docProps/custom.xml\""),
      std::string::npos);
  const XLSXDocument back = XLSXReader::readDocument(result.data);
  EXPECT_EQ(back.workbook.sheet(3).role, SheetRole::ai(record));
}

TEST(XLSXWriter, NoBaselineRewritesEverySheet) {
  const Opened opened = open(threeSheets());
  const XLSXWriteResult result = save(opened, false);
  EXPECT_EQ(result.regeneratedSheets, (std::set<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(ZipArchive(result.data).entry("xl/calcChain.xml"), nullptr);
}

TEST(XLSXWriter, DamagedCopiedEntryIsCopiedAsItIs) {
  std::vector<std::uint8_t> data = zipOf(threeSheets());
  const ZipArchive archive(data);
  const ZipEntry& drawing = *archive.entry("xl/drawings/drawing1.xml");
  const std::size_t at = std::size_t(archive.compressedData(drawing).data() - archive.bytes().data());
  data[at] ^= 0xFF;
  XLSXDocument document = XLSXReader::readDocument(data);
  Workbook edited = document.workbook;
  enter(edited, 0, "C3", "1");
  const XLSXWriteResult result = XLSXWriter::write(edited, &document.source, &document.workbook, now);
  const ZipArchive written(result.data);
  const auto copied = written.compressedData(*written.entry("xl/drawings/drawing1.xml"));
  const auto original = archive.compressedData(drawing);
  EXPECT_FALSE(std::equal(copied.begin(), copied.end(), original.begin(), original.end()));
  EXPECT_EQ(copied[0], std::uint8_t(original[0] ^ 0xFF));
}

// A cell naming a shared string past the file's last reads as the empty
// text from the first open on, however its index is spelt (other programs
// read the number's integer part, or only its leading digits). A save that
// appends a text while only another sheet changed keeps that sheet byte for
// byte, whatever it holds that a rewrite would lose, and pads the shared
// strings with empty items past the furthest item any of those readings
// names: the cell reads the same before and after the save, in every
// program, and the appended text is where its own cell says. Only an index
// past what padding may reach has the sheet written anew.
TEST(XLSXWriter, AnUntouchedSheetNamingNoItemIsKeptAndThePartPadded) {
  struct Spelling {
    std::string text;
    std::int64_t last;  // the furthest item a reading names
    CellValue value;    // what the cell reads, before and after the save
  };
  const std::vector<Spelling> spellings = {
      {"1", 1, CellValue::text("")},     {" 1", 1, CellValue::text("")},  {"1 ", 1, CellValue::text("")},
      {"1.0", 1, CellValue::text("")},   {"1e0", 1, CellValue::text("")}, {"\n3.9\t", 3, CellValue::text("")},
      {"5e-1", 5, CellValue::text("a")}, {"2abc", 2, CellValue::empty()}, {"2 3", 2, CellValue::empty()},
  };
  const std::vector<std::pair<std::string, std::string>> holdings = {
      {"numbers", "<c r=\"C1\"><v>5</v></c>"},
      {"an inline rich text",
       "<c r=\"C1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>bold</t></r><r><t> tail</t></r></is></c>"},
      {"a spilling formula and a picture in a cell",
       "<c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C2\">SEQUENCE(2)</f><v>1</v></c>"
       "<c r=\"D1\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c>"},
      {"cells past the last row", "</row><row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c>"},
      {"a text longer than a cell holds",
       "<c r=\"C1\" t=\"inlineStr\"><is><t>" + std::string(40000, 'x') + "</t></is></c>"},
  };
  const auto valueAt = [](const Workbook& workbook, std::size_t sheet, int row, int column) {
    const std::optional<Cell> cell = workbook.sheet(sheet).cells.get(row, column);
    return cell ? cell->value : CellValue::empty();
  };
  for (const auto& [spelling, index, value] : spellings) {
    for (const auto& [holding, cells] : holdings) {
      SCOPED_TRACE("index \"" + spelling + "\", " + holding);
      std::vector<Part> parts = threeSheets();
      ASSERT_EQ(parts[4].first, "xl/worksheets/sheet1.xml");
      parts[4].second = worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>" +
                                  spelling + "</v></c>" + cells + "</row>");
      Opened opened = open(parts);
      EXPECT_EQ(opened.document.source.sheets.at(1).sharedStringsReferred, index + 1);
      EXPECT_EQ(valueAt(opened.edited, 0, 0, 1), value);
      enter(opened.edited, 1, "B2", "typed");
      const XLSXWriteResult result = save(opened);
      EXPECT_FALSE(result.regeneratedSheets.contains(1));
      EXPECT_EQ(entryText(result.data, "xl/worksheets/sheet1.xml"), parts[4].second);
      SaveVerifier::verify(result.data, result, opened.edited, &opened.document.source);
      const XLSXDocument reopened = XLSXReader::readDocument(result.data);
      SharedStringTexts items{"a"};
      for (std::int64_t i = 1; i <= index; ++i) items.push_back("");
      items.push_back("typed");
      EXPECT_EQ(*reopened.source.sharedStrings, items);
      EXPECT_EQ(reopened.workbook.sheet(1).cells.get(1, 1)->value, CellValue::text("typed"));
      EXPECT_EQ(valueAt(reopened.workbook, 0, 0, 1), value);
    }
  }
  // An index past what padding may reach: the sheet is written anew, the
  // cell with the empty text it reads as.
  std::vector<Part> parts = threeSheets();
  parts[4].second = worksheet(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>4294967296</v></c></row>");
  Opened opened = open(parts);
  enter(opened.edited, 1, "B2", "typed");
  const XLSXWriteResult result = save(opened);
  EXPECT_TRUE(result.regeneratedSheets.contains(1));
  const XLSXDocument back = SaveVerifier::verify(result.data, result, opened.edited, &opened.document.source);
  EXPECT_EQ(back.source.sheets.at(1).sharedStringsReferred, 2);
  EXPECT_EQ(*back.source.sharedStrings, (SharedStringTexts{"a", "", "typed"}));
  EXPECT_EQ(back.workbook.sheet(0).cells.get(0, 1)->value, CellValue::text(""));
}

// A save that rewrites a sheet reads what its tags hold beside the model
// as the cells stream past, and puts it back on the cells and rows it stood
// on, wherever inserted rows took them; the file reads back and verifies.
TEST(XLSXWriter, ARewrittenSheetKeepsItsTagsAttributesOnTheirCells) {
  const std::string cells =
      "<row r=\"1\" x14ac:dyDescent=\"0.25\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"C1\" cm=\"1\"><f t=\"array\" ref=\"C1:C2\">SEQUENCE(2)</f><v>1</v></c>"
      "<c r=\"D1\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c></row>"
      "<row r=\"2\" thickBot=\"1\"><c r=\"C2\"><v>2</v></c><c r=\"D2\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c></row>";
  // The prefix declared on the root, or on the sheetData the rewrite makes
  // anew: the saved part declares it where the attributes use it. Each
  // case: declared on sheetData, a row inserted above.
  const std::pair<bool, bool> cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& [onSheetData, inserted] : cases) {
    SCOPED_TRACE(std::string(inserted ? "a row inserted above" : "in place") +
                 (onSheetData ? ", declared on sheetData" : ""));
    std::vector<Part> parts = threeSheets();
    ASSERT_EQ(parts[4].first, "xl/worksheets/sheet1.xml");
    parts[4].second = worksheet(cells);
    const std::size_t root = parts[4].second.find(onSheetData ? "<sheetData" : "<worksheet ");
    ASSERT_NE(root, std::string::npos);
    parts[4].second.insert(root + (onSheetData ? 10 : 11),
                           onSheetData ? " xmlns:x14ac=\"urn:x14ac\"" : "xmlns:x14ac=\"urn:x14ac\" ");
    Opened opened = open(parts);
    if (inserted) opened.edited.insert(1, SheetAxis::rows, 0, 0);
    enter(opened.edited, 0, "B5", "typed");
    const XLSXWriteResult result = save(opened);
    ASSERT_TRUE(result.regeneratedSheets.contains(1));
    SaveVerifier::verify(result.data, result, opened.edited, &opened.document.source);
    const std::string text = entryText(result.data, "xl/worksheets/sheet1.xml");
    const int first = inserted ? 2 : 1;
    const std::string row = std::to_string(first), next = std::to_string(first + 1);
    for (const std::string& expected :
         {"<row r=\"" + row + "\" x14ac:dyDescent=\"0.25\">",
          "<c r=\"C" + row + "\" cm=\"1\"><f t=\"array\" ref=\"C" + row + ":C" + next + "\">",
          "<c r=\"D" + row + "\" t=\"e\" vm=\"1\">", "<row r=\"" + next + "\" thickBot=\"1\">",
          "<c r=\"D" + next + "\" t=\"e\" vm=\"2\">"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(prefixProblem(text), std::nullopt) << text;
  }
}

// Two stored names that decode to the same text: the package opens, and it
// saves with the one entry the reader used.
TEST(XLSXWriter, PackageWithADuplicateNameStaysSaveable) {
  std::vector<Part> parts = threeSheets();
  parts.push_back({"xl/media/a\xFF.png", "one"});
  parts.push_back({"xl/media/a\xFE.png", "two"});
  Opened opened = open(parts);
  enter(opened.edited, 0, "C3", "1");
  const XLSXWriteResult result = save(opened);
  const std::vector<std::string> names = entryNames(result.data);
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/media/a\uFFFD.png"), 1);
  EXPECT_EQ(entryText(result.data, "xl/media/a\uFFFD.png"), "one");
}

TEST(XLSXWriter, StrictPackagesAreReadButNotWritten) {
  const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  std::vector<Part> parts = {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", workbookXML({{"Strict", "1", "rId1"}}, "", strict)},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + strict +
                                       "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>"
                                       "</worksheet>"},
  };
  Opened opened = open(parts);
  ASSERT_EQ(opened.edited.sheetCount(), 1u);
  EXPECT_EQ(opened.edited.sheet(0).cells.get(0, 0)->value, CellValue::number(Decimal(3)));
  enter(opened.edited, 0, "A2", "4");
  EXPECT_EQ(opened.edited.sheet(0).cells.get(1, 0)->value, CellValue::number(Decimal(4)));
  try {
    save(opened);
    ADD_FAILURE() << "written";
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error, XLSXWriteError::strictFormat());
  }
}

// The edited workbook saved and verified; the saved bytes read back whole.
std::optional<XLSXDocument> savedAndVerified(const Opened& opened) {
  const XLSXWriteResult result = save(opened);
  try {
    SaveVerifier::verify(result.data, result, opened.edited, &opened.document.source);
  } catch (const XLSXWriteError& error) {
    ADD_FAILURE() << error.text();
    return std::nullopt;
  }
  return XLSXReader::readDocument(result.data);
}

// The three sheets with `strings` for their shared strings, opened.
Opened withSharedStrings(const std::string& strings) {
  std::vector<Part> parts = threeSheets();
  for (Part& part : parts) {
    if (part.first == "xl/sharedStrings.xml") part.second = strings;
  }
  return open(parts);
}

// Relationships of shared strings and styles whose parts the package lacks:
// the new parts take their place, so the texts and styles written read back,
// and the content types no longer name the missing parts (other programs
// look a part up by its content type and fail on a name the package lacks).
TEST(XLSXWriter, PartsMissingBehindTheirRelationshipsAreWrittenAnew) {
  std::string types = contentTypes;
  types.insert(types.find("</Types>"), "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" +
                                           std::string(OOXML::ContentType::sharedStrings) +
                                           "\"/><Override PartName=\"/xl/styles.xml\" "
                                           "ContentType=\"" +
                                           std::string(OOXML::ContentType::styles) + "\"/>");
  Opened opened = open({
      {"[Content_Types].xml", types},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml", workbookXML({{"Only", "1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "sharedStrings", "sharedStrings.xml"},
                                           {"rId3", "styles", "styles.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("")},
  });
  enter(opened.edited, 0, "A1", "text");
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 0)->value, CellValue::text("text"));
  EXPECT_EQ(back->source.sharedStringsPart, "xl/sharedStrings1.xml");
  EXPECT_EQ(back->source.stylesPart, "xl/styles1.xml");
  const std::string saved = textOf(back->source.package->data("[Content_Types].xml"));
  EXPECT_EQ(saved.find("/xl/sharedStrings.xml\""), std::string::npos) << saved;
  EXPECT_EQ(saved.find("/xl/styles.xml\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("/xl/sharedStrings1.xml\""), std::string::npos) << saved;
}

// Sheets whose worksheet parts hold their number in A1.
std::vector<Part> numberedSheets(const std::string& book, std::size_t count) {
  std::vector<Part> parts = {
      {"[Content_Types].xml", contentTypes}, {"_rels/.rels", rootRels()}, {"xl/workbook.xml", book}};
  std::vector<std::vector<std::string>> list;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    list.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
    parts.push_back({"xl/worksheets/sheet" + n + ".xml",
                     worksheet("<row r=\"1\"><c r=\"A1\"><v>" + n + "</v></c></row>")});
  }
  parts.push_back({"xl/_rels/workbook.xml.rels", rels(list)});
  return parts;
}

// Two sheet elements with one sheetId, and one without any: every sheet has
// an id of its own, and whichever is edited, each is saved once, as it was.
TEST(XLSXWriter, SheetsWithoutUniqueIDsGetFreshOnes) {
  std::string book = workbookXML({{"One", "1", "rId1"}, {"Two", "1", "rId2"}});
  book.insert(book.find("</sheets>"), "<sheet name=\"Three\" r:id=\"rId3\"/>");
  const std::vector<Part> parts = numberedSheets(book, 3);
  for (std::size_t edited = 0; edited < 3; ++edited) {
    Opened opened = open(parts);
    ASSERT_EQ(opened.edited.sheetCount(), 3u);
    const std::set<std::int64_t> ids = {opened.edited.sheet(0).id, opened.edited.sheet(1).id,
                                        opened.edited.sheet(2).id};
    EXPECT_EQ(ids.size(), 3u);
    enter(opened.edited, edited, "B1", "7");
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->workbook.sheetCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const Sheet& sheet = back->workbook.sheet(i);
      EXPECT_EQ(sheet.id, opened.edited.sheet(i).id);
      EXPECT_EQ(sheet.name, opened.edited.sheet(i).name);
      EXPECT_EQ(sheet.cells.get(0, 0)->value, CellValue::number(Decimal(std::int64_t(i) + 1))) << edited;
      EXPECT_EQ(sheet.cells.contains(0, 1), i == edited) << edited << " " << i;
    }
  }
}

// Two sheets that read one worksheet part (through one relationship or two):
// typing into one never changes the other. The second gets a part of its
// own, with the part's relationships, so its drawing stays.
TEST(XLSXWriter, SheetsReadingOnePartEachKeepTheirOwn) {
  struct Case {
    std::string secondRelationship;
    std::size_t edited;
  };
  for (const Case& c : {Case{"rId1", 0}, Case{"rId2", 0}, Case{"rId2", 1}}) {
    Opened opened = open({
        {"[Content_Types].xml", contentTypes},
        {"_rels/.rels", rootRels()},
        {"xl/workbook.xml", workbookXML({{"A", "1", "rId1"}, {"B", "2", c.secondRelationship}})},
        {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                             {"rId2", "worksheet", "worksheets/sheet1.xml"}})},
        {"xl/worksheets/sheet1.xml",
         worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<drawing r:id=\"rId1\"/>")},
        {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", "drawing", "../drawings/drawing1.xml"}})},
        {"xl/drawings/drawing1.xml", "<xdr:wsDr xmlns:xdr=\"urn:drawing\"/>"},
    });
    ASSERT_EQ(opened.edited.sheetCount(), 2u);
    enter(opened.edited, c.edited, "B1", "7");
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->workbook.sheetCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      const Sheet& sheet = back->workbook.sheet(i);
      EXPECT_EQ(sheet.cells.get(0, 0)->value, CellValue::number(Decimal(1)));
      EXPECT_EQ(sheet.cells.contains(0, 1), i == c.edited) << c.edited << " " << i;
      const std::string& path = back->source.sheets.at(sheet.id).path;
      EXPECT_TRUE(back->source.package->actualName(OPCPackage::relationshipsPath(path))) << path;
    }
    const std::string second = back->source.sheets.at(back->workbook.sheet(1).id).path;
    EXPECT_NE(Text::lowercased(back->source.sheets.at(back->workbook.sheet(0).id).path),
              Text::lowercased(second));
    const auto saved = back->source.package->data("[Content_Types].xml");
    EXPECT_NE(textOf(saved).find("/" + second + "\""), std::string::npos);
  }
}

// A shared string and a kept formula whose texts hold thousands of spaces:
// a save that appends a text rewrites the shared strings and the sheet, and
// both texts read back whole.
// A data table's element may carry attributes of other namespaces, bound on
// it or at the root. A save after a line move writes them where they bind;
// a copy of the sheet, whose part binds none, is written without them. Each
// save verifies.
TEST(XLSXWriter, DataTablesWithOtherNamespacesSaveAfterMovesAndInCopies) {
  struct Case {
    const char* name;
    std::string rootDeclaration, elementDeclaration;
  };
  const std::vector<Case> cases = {
      {"bound on the element", "", " xmlns:q=\"urn:q\""},
      {"bound at the root", " xmlns:q=\"urn:q\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Part> parts = threeSheets();
    for (Part& part : parts) {
      if (part.first != "xl/worksheets/sheet1.xml") continue;
      part.second = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\"" + c.rootDeclaration +
                    "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><f t=\"dataTable\" ref=\"B2:B3\" dt2D=\"0\" "
                    "dtr=\"0\" r1=\"A1\"" +
                    c.elementDeclaration +
                    " q:note=\"x\"/><v>6</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\"><v>4</v></c><c r=\"B3\"><v>8</v></c></row></sheetData></worksheet>";
    }
    Opened opened = open(parts);
    opened.edited.shiftLines(LineShift::insert(1, 0, SheetAxis::rows), 0);
    const std::size_t copy = opened.edited.copySheet(0, "Copy");
    const XLSXWriteResult result = save(opened);
    ASSERT_TRUE(savedAndVerified(opened));
    const std::string moved = entryText(result.data, "xl/worksheets/sheet1.xml");
    EXPECT_NE(moved.find("ref=\"B3:B4\" dt2D=\"0\" dtr=\"0\" r1=\"A2\" q:note=\"x\""), std::string::npos) << moved;
    for (const std::string& name : entryNames(result.data)) {
      if (!name.starts_with("xl/worksheets/") || name == "xl/worksheets/sheet1.xml") continue;
      const std::string part = entryText(result.data, name);
      if (part.find("dataTable") == std::string::npos) continue;
      EXPECT_EQ(part.find("q:note"), std::string::npos) << name << ": " << part;
      EXPECT_NE(part.find("ref=\"B3:B4\" dt2D=\"0\" dtr=\"0\" r1=\"A2\""), std::string::npos) << part;
    }
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->workbook.sheet(copy).cells.find(*CellAddress::fromA1("B3"))->formula());
  }
}

TEST(XLSXWriter, TextsOfLongWhitespaceSurviveTheirPartsRewritten) {
  const std::string spaces(5000, ' ');
  std::vector<Part> parts = threeSheets();
  for (Part& part : parts) {
    if (part.first == "xl/sharedStrings.xml") {
      part.second = "<sst xmlns=\"" + mainNS +
                    "\" count=\"1\" uniqueCount=\"1\"><si><t xml:space=\"preserve\">a" + spaces +
                    "b</t></si></sst>";
    } else if (part.first == "xl/worksheets/sheet1.xml") {
      part.second = worksheet(
          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f t=\"dataTable\" ref=\"B1:B1\" "
          "dt2D=\"0\" "
          "dtr=\"0\" r1=\"A1\">A1&amp;\"" +
          spaces + "\"</f><v>0</v></c></row>");
    }
  }
  Opened opened = open(parts);
  enter(opened.edited, 0, "C1", "a new text");
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  const Sheet& sheet = back->workbook.sheet(0);
  EXPECT_EQ(sheet.cells.get(0, 0)->value, CellValue::text("a" + spaces + "b"));
  EXPECT_EQ(sheet.cells.get(0, 2)->value, CellValue::text("a new text"));
  const CellFormula* formula = sheet.cells.get(0, 1)->formula();
  ASSERT_NE(formula, nullptr);
  EXPECT_EQ(FormulaText::at(*formula, {0, 1}), "A1&\"" + spaces + "\"");
}

// Shared strings whose rich items carry far more markup than text, more in
// all than a part held whole may take beside its texts: a save that adds a
// text streams the part through, and every item reads back with the new text
// after them.
TEST(XLSXWriter, RichSharedStringsPastWhatIsHeldTakeANewText) {
  constexpr std::size_t items = 1100;
  // Each font name ends in its own noise, so that the file is not so small
  // beside its markup that the reader takes it for a crafted one.
  std::mt19937 random(11);
  const auto font = [&] {
    std::string name((std::size_t(64) << 10) - 256, 'f');
    for (int k = 0; k < 256; ++k) name += "0123456789abcdef"[random() % 16];
    return name;
  };
  std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" +
                        mainNS + "\" count=\"1\" uniqueCount=\"" + std::to_string(items) + "\">";
  for (std::size_t i = 0; i < items; ++i) {
    strings += "<si><r><rPr><b/><sz val=\"11\"/><rFont val=\"" + font() + "\"/></rPr><t>bold</t></r><r><t>" +
               std::to_string(i) + "</t></r></si>";
  }
  strings += "</sst>";
  ASSERT_GT(strings.size(), (std::size_t(64) << 20) + items * (4 * 8 + 64));
  Opened opened = withSharedStrings(strings);
  enter(opened.edited, 0, "C1", "a new text");
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  const SharedStringTexts& read = *back->source.sharedStrings;
  ASSERT_EQ(read.size(), items + 1);
  for (std::size_t i = 0; i < items; ++i) EXPECT_EQ(read[i], "bold" + std::to_string(i));
  EXPECT_EQ(read[items], "a new text");
  EXPECT_EQ(back->source.richStrings->size(), items);
  const Sheet& sheet = back->workbook.sheet(0);
  EXPECT_EQ(sheet.cells.get(0, 0)->value, CellValue::text("bold0"));
  EXPECT_EQ(sheet.cells.get(0, 2)->value, CellValue::text("a new text"));
}

// Shared strings in another encoding, which must be read whole to be
// written back, take a new text too.
TEST(XLSXWriter, SharedStringsReadWholeTakeANewText) {
  // In Latin-1, and so as the first 256 code points.
  const std::string latin1 =
      "<sst xmlns=\"" + mainNS + "\"><si><t>a</t></si><si><r><rPr><b/></rPr><t>b\xE9</t></r></si></sst>";
  std::string utf16 = "\xFF\xFE";
  for (const char c : latin1) {
    utf16 += c;
    utf16 += '\0';
  }
  const std::string cases[] = {
      utf16,
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + latin1,
  };
  for (const std::string& strings : cases) {
    SCOPED_TRACE(strings.substr(0, 60));
    Opened opened = withSharedStrings(strings);
    enter(opened.edited, 0, "C1", "a new text");
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->source.sharedStrings, (SharedStringTexts{"a", "b\xC3\xA9", "a new text"}));
    EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 2)->value, CellValue::text("a new text"));
  }
}

// A sheet in UTF-16 is rewritten as the same sheet in UTF-8, bounded as one:
// whitespace between its elements, far more than a part may hold, is
// dropped, not held.
TEST(XLSXWriter, UTF16SheetIsRewrittenAsUTF8) {
  // Twice as many bytes in UTF-16: more than a part may hold.
  const std::string padding(std::size_t(33) << 20, ' ');
  const std::string margins =
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
      "header=\"0.3\" footer=\"0.3\"/>";
  std::string sheet = worksheet(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\">"
      "<is><t>\xC3\xA9\xF0\x9F\x98\x80</t></is></c></row>",
      padding + margins);
  sheet.replace(sheet.find("?>"), 2, " encoding=\"UTF-16\"?>");
  std::vector<Part> parts = threeSheets();
  for (Part& part : parts) {
    if (part.first == "xl/worksheets/sheet1.xml") part.second = wideForms(sheet)[0].bytes;
  }
  Opened opened = open(parts);
  enter(opened.edited, 0, "C2", "7");
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  const Sheet& read = back->workbook.sheet(0);
  EXPECT_EQ(read.cells.get(0, 1)->value, CellValue::text("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(read.cells.get(1, 2)->value, CellValue::number(Decimal(7)));
  const std::string written = entryText(save(opened).data, "xl/worksheets/sheet1.xml");
  EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << written.substr(0, 60);
  EXPECT_NE(written.find(margins), std::string::npos);
  EXPECT_LT(written.size(), std::size_t(1) << 20);
}

// Shared strings read whole split into a child for each element under the
// root: a part of a few megabytes of empty elements would hold hundreds, so
// it counts as too large, while its items alone take a new text.
TEST(XLSXWriter, SharedStringsReadWholeAreChargedForTheirChildren) {
  std::string empty;
  for (int i = 0; i < 400'000; ++i) empty += "<x/>";
  for (const bool crafted : {false, true}) {
    SCOPED_TRACE(crafted ? "empty elements" : "items only");
    // A root tag longer than the stream holds has the part split whole.
    Opened opened =
        withSharedStrings("<sst xmlns=\"" + mainNS + "\" a=\"" + std::string(70000, 'x') +
                          "\"><si><t>a</t></si><si><t>b</t></si>" + (crafted ? empty : "") + "</sst>");
    enter(opened.edited, 0, "C1", "a new text");
    if (!crafted) {
      EXPECT_TRUE(savedAndVerified(opened));
      continue;
    }
    try {
      save(opened);
      ADD_FAILURE() << "saved";
    } catch (const XLSXWriteError& error) {
      EXPECT_EQ(error, XLSXWriteError::partTooLarge("xl/sharedStrings.xml")) << error.text();
    }
  }
}

// Items the reader finds inside another element of the part count as items
// too; they all come before the appended ones, which read back at the
// indices the cells were given.
TEST(XLSXWriter, SharedStringsWithItemsInsideOthersTakeANewText) {
  const std::string cases[] = {
      "<si><t>a</t><si><t>n</t></si></si><si><t>b</t></si>",
      "<si><t>a</t></si><group><si><t>n</t></si></group><si><t>b</t></si>",
  };
  for (const std::string& items : cases) {
    SCOPED_TRACE(items);
    Opened opened = withSharedStrings("<sst xmlns=\"" + mainNS + "\">" + items + "</sst>");
    const SharedStringTexts existing = *opened.document.source.sharedStrings;
    ASSERT_EQ(existing.size(), 3u);
    enter(opened.edited, 0, "C1", "a new text");
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    SharedStringTexts expected = existing;
    expected.push_back("a new text");
    EXPECT_EQ(*back->source.sharedStrings, expected);
    EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 2)->value, CellValue::text("a new text"));
  }
}

// The save tells how many shared-string items its package holds as the
// reader counts them (an item inside another counts), which the verifier's
// reading makes room for at once.
TEST(XLSXWriter, WriteResultCountsSharedStringItemsAsTheReaderDoes) {
  struct Case {
    std::string items;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {"<si><t>a</t><si><t>n</t></si></si><si><t>b</t></si>", "a new text"},
      {"<si><t>a</t></si><si/><si><t>b</t></si>", std::nullopt},
      {"<si><t>a</t></si>", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    Opened opened = withSharedStrings("<sst xmlns=\"" + mainNS + "\">" + c.items + "</sst>");
    if (c.typed) enter(opened.edited, 0, "C1", *c.typed);
    const XLSXWriteResult written = save(opened);
    EXPECT_EQ(written.sharedStringItems, XLSXReader::readDocument(written.data).source.sharedStrings->size());
  }
  Workbook fresh = plainWorkbook({Sheet(1, "One")});
  enter(fresh, 0, "A1", "x");
  enter(fresh, 0, "A2", "y");
  enter(fresh, 0, "A3", "x");
  EXPECT_EQ(XLSXWriter::newPackage(fresh, now).sharedStringItems, 2u);
}

// A package takes a save of its own only when every part a save reads or
// copies can be extracted and the workbook is not Strict.
TEST(XLSXWriter, UpdateRefusal) {
  std::vector<Part> withProperties = threeSheets();
  withProperties.push_back({"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"urn:cp\"/>"});
  withProperties.push_back({"xl/media/image1.bin", "pixels"});
  const std::vector<std::uint8_t> sound = zipOf(withProperties);
  // Each entry's CRC is the field at 16; its compression method the one at 10.
  std::vector<std::uint8_t> badProperties = sound, badTypes = sound, lzma = sound;
  patchCentralRecord(badProperties, "docProps/core.xml", 16, 0x1234);
  patchCentralRecord(badTypes, "[Content_Types].xml", 16, 0x1234);
  patchCentralRecord(lzma, "xl/media/image1.bin", 10, 14);
  std::vector<Part> untyped = threeSheets();
  std::erase_if(untyped, [](const Part& part) { return part.first == "[Content_Types].xml"; });
  const std::string strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  std::vector<Part> strictParts = threeSheets();
  strictParts[2].second =
      workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}}, "", strict);

  const std::pair<std::vector<std::uint8_t>, std::optional<XLSXWriteError>> cases[] = {
      {sound, std::nullopt},
      {badProperties, XLSXWriteError::unreadablePart("docProps/core.xml")},
      {badTypes, XLSXWriteError::unreadablePart("[Content_Types].xml")},
      {lzma, XLSXWriteError::unreadablePart("xl/media/image1.bin")},
      {zipOf(untyped), XLSXWriteError::unreadablePart("[Content_Types].xml")},
      {zipOf(strictParts), XLSXWriteError::strictFormat()},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const XLSXDocument document = XLSXReader::readDocument(cases[i].first);
    EXPECT_EQ(XLSXWriter::updateRefusal(document.source), cases[i].second) << i;
  }

  // Within a budget, a part too large for it is left unchecked; the others still are.
  std::vector<Part> withLarge = withProperties;
  withLarge.push_back({"xl/media/large.bin", std::string(1 << 20, 'x')});
  std::vector<std::uint8_t> badLarge = zipOf(withLarge);
  patchCentralRecord(badLarge, "xl/media/large.bin", 16, 0x1234);
  const XLSXDocument large = XLSXReader::readDocument(badLarge);
  EXPECT_EQ(XLSXWriter::updateRefusal(large.source, 1 << 16), std::nullopt);
  EXPECT_EQ(XLSXWriter::updateRefusal(large.source), XLSXWriteError::unreadablePart("xl/media/large.bin"));
  patchCentralRecord(badLarge, "docProps/core.xml", 16, 0x1234);
  EXPECT_EQ(XLSXWriter::updateRefusal(XLSXReader::readDocument(badLarge).source, 1 << 16),
            XLSXWriteError::unreadablePart("docProps/core.xml"));
}

// A save splits the content types and the workbook part's sheet list whole,
// each element costing bookkeeping beside its bytes: a crafted part of many
// empty elements, a few megabytes, is refused up front rather than split,
// while as many overrides as a package can hold entries are not.
TEST(XLSXWriter, UpdateRefusalChargesEachElementASaveSplits) {
  const auto override = [](int i) {
    return "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 5) +
           ".xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  };
  struct Case {
    std::string part;
    std::string before;  // the children go before its last occurrence
    std::function<std::string(int)> child;
    int count;
    std::optional<XLSXWriteError> refusal;
  };
  const std::vector<Case> cases = {
      {"[Content_Types].xml", "</Types>", [](int) { return "<x/>"; }, 600'000,
       XLSXWriteError::partTooLarge("[Content_Types].xml")},
      {"[Content_Types].xml", "</Types>", override, 65'530, std::nullopt},
      {"xl/workbook.xml", "</sheets>", [](int) { return "<x/>"; }, 600'000,
       XLSXWriteError::partTooLarge("xl/workbook.xml")},
  };
  for (const Case& test : cases) {
    std::vector<Part> parts = threeSheets();
    for (Part& part : parts) {
      if (part.first != test.part) continue;
      std::string children;
      for (int i = 0; i < test.count; ++i) children += test.child(i);
      part.second.insert(part.second.rfind(test.before), children);
    }
    const XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
    EXPECT_EQ(XLSXWriter::updateRefusal(document.source), test.refusal) << test.part << " " << test.count;
  }
}

// A save splits the shared strings whole when it adds a text, and a styles
// container whole when it adds a format to it: their elements are charged as
// a part's children are, so a crafted part of many empty elements, a few
// megabytes, is refused rather than split, while parts of a real size are not.
TEST(XLSXWriter, SaveChargesEachElementItSplitsInStringsAndStyles) {
  const auto times = [](int n, std::string_view text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  struct Case {
    const char* what;
    std::string part;
    std::string before;  // the elements go before its last occurrence
    std::string elements;
    const char* typed;
    std::optional<XLSXWriteError> refusal;
  };
  const std::vector<Case> cases = {
      // Streamed through, not split: nothing is held.
      {"empty elements among the strings", "xl/sharedStrings.xml", "</sst>", times(600'000, "<x/>"),
       "a new text", std::nullopt},
      {"more short strings than the bound alone holds children", "xl/sharedStrings.xml", "</sst>",
       times(600'000, "<si><t>s</t></si>"), "a new text", std::nullopt},
      {"empty elements among the cell formats", "xl/styles.xml", "</cellXfs>", times(600'000, "<x/>"), "50%",
       XLSXWriteError::partTooLarge("xl/styles.xml")},
      {"as many cell formats as a workbook holds", "xl/styles.xml", "</cellXfs>",
       times(64'000, "<xf numFmtId=\"0\" fontId=\"0\" applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf>"),
       "50%", std::nullopt},
  };
  for (const Case& test : cases) {
    std::vector<Part> parts = threeSheets();
    for (Part& part : parts) {
      if (part.first == test.part) part.second.insert(part.second.rfind(test.before), test.elements);
    }
    // Read past the markup a file of this size may hold: the save is tested.
    XLSXDocument document = XLSXReader::readDocument(zipOf(parts), {.floor = std::int64_t(1) << 30});
    Opened opened{document, document.workbook};
    enter(opened.edited, 0, "C1", test.typed);
    std::optional<XLSXWriteError> refusal;
    try {
      save(opened);
    } catch (const XLSXWriteError& error) {
      refusal = error;
    }
    EXPECT_EQ(refusal, test.refusal) << test.what;
  }
}

// Parts whose comments, instructions and whitespace the save's raw readings
// must read as XML does, opened, typed into and saved: the saved file reads
// back with the reader's texts and one of each element.
TEST(XLSXWriter, CraftedMarkupSavesAsTheReaderReadIt) {
  const std::string spaces(5000, ' ');
  const std::string strings = "<sst xmlns=\"" + mainNS + "\" count=\"1\" uniqueCount=\"1\">";
  struct Case {
    const char* what;
    std::string part, text;
    SharedStringTexts stringsBack;
  };
  const std::vector<Case> cases = {
      {"a comment opened by \"<!-->\" before the cells",
       "xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS +
           "\"><!--><sheetData/>--><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData>"
           "</worksheet>",
       {"a", "a new text"}},
      {"whitespace past 4 KiB after an element's end, then text",
       "xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\"><dimension ref=\"A1\"/>" + spaces +
           "x<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
       {"a", "a new text"}},
      {"a comment opened by \"<!-->\" in the shared strings",
       "xl/sharedStrings.xml",
       strings + "<!--><si><t>b</t></si>--><si><t>a</t></si></sst>",
       {"a", "a new text"}},
      {"a comment opened by \"<!-->\" in the workbook",
       "xl/workbook.xml",
       workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}}, "<!--><sheets/>-->"),
       {"a", "a new text"}},
      {"a text of spaces ended by an instruction",
       "xl/sharedStrings.xml",
       strings + "<si><t>" + spaces + "<?pi p?>abc</t></si></sst>",
       {spaces + "abc", "a new text"}},
      {"more whitespace than a text holds after a start tag, then a comment and the cells",
       "xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"" + mainNS + "\">" +
           std::string(CellTextLimit::rawBytes + 1, ' ') +
           "<!-- c --><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>",
       {"a", "a new text"}},
      {"a text of spaces before a child and more text",
       "xl/sharedStrings.xml",
       strings + "<si><t>" + spaces + "<x/>abc</t></si></sst>",
       {spaces + "abc", "a new text"}},
      {"a defined name's text of spaces before a child and more text",
       "xl/workbook.xml",
       workbookXML(
           {{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}},
           "<definedNames><definedName name=\"nm\">" + spaces + "<x/>One!$A$1</definedName></definedNames>"),
       {"a", "a new text"}},
      {"whitespace past 4 KiB after a child's end in a defined name",
       "xl/workbook.xml",
       workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}},
                   "<definedNames><definedName name=\"nm\">One!$A$1<x/>" + spaces +
                       "</definedName><definedName name=\"other\">One!$B$1<x/>" + spaces +
                       "<!--c-->+1</definedName></definedNames>"),
       {"a", "a new text"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<Part> parts = threeSheets();
    for (Part& part : parts) {
      if (part.first == test.part) part.second = test.text;
    }
    Opened opened = open(parts);
    enter(opened.edited, 0, "C1", "a new text");
    const XLSXWriteResult result = save(opened);
    struct SheetDataCount : XMLScanHandler {
      int count = 0;
      void start(std::string_view name, const XMLAttributes&) override { count += name == "sheetData"; }
      void end(std::string_view, std::string_view) override {}
    } sheetData;
    const std::string sheet = entryText(result.data, "xl/worksheets/sheet1.xml");
    XMLScanner::scan(std::string_view(sheet), "xl/worksheets/sheet1.xml", sheetData);
    EXPECT_EQ(sheetData.count, 1) << sheet;
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->source.sharedStrings, test.stringsBack);
    EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 2)->value, CellValue::text("a new text"));
  }
}

// Comments and instructions between top-level children are the file's own:
// a save that rewrites the workbook and a sheet keeps them where they stood.
TEST(XLSXWriter, CommentsBetweenTopLevelChildrenAreKept) {
  const std::string book = "<!-- book note --><?keep book?>";
  const std::string list = "<!-- list note -->";
  const std::string sheet = "<!-- sheet note --><?keep sheet?>";
  std::vector<Part> parts = threeSheets();
  for (Part& part : parts) {
    if (part.first == "xl/workbook.xml") {
      part.second = workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}},
                                book + "<calcPr calcId=\"1\"/>");
      part.second.insert(part.second.find("<sheet name=\"Two\""), list);
    }
    if (part.first == "xl/worksheets/sheet1.xml")
      part.second = worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                              sheet +
                                  "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                                  "header=\"0.3\" footer=\"0.3\"/>");
  }
  Opened opened = open(parts);
  enter(opened.edited, 0, "C1", "7");
  opened.edited.renameSheet(1, "Renamed");
  const XLSXWriteResult result = save(opened);
  const std::string savedBook = entryText(result.data, "xl/workbook.xml");
  EXPECT_NE(savedBook.find("</sheets>" + book + "<calcPr"), std::string::npos) << savedBook;
  EXPECT_NE(savedBook.find("r:id=\"rId1\"/>" + list + "<sheet name=\"Renamed\""), std::string::npos)
      << savedBook;
  EXPECT_NE(entryText(result.data, "xl/worksheets/sheet1.xml").find("</sheetData>" + sheet + "<pageMargins"),
            std::string::npos)
      << entryText(result.data, "xl/worksheets/sheet1.xml");
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->workbook.sheet(1).name, "Renamed");
  EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 2)->value, CellValue::number(Decimal(7)));
}

// Raw DEFLATE of `bytes` in stored blocks: no smaller than the bytes.
std::vector<std::uint8_t> storedBlocks(std::string_view bytes) {
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < bytes.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, bytes.size() - at);
    out.push_back(at + n == bytes.size() ? 1 : 0);
    for (const std::size_t half : {n, ~n}) {
      out.push_back(std::uint8_t(half));
      out.push_back(std::uint8_t(half >> 8));
    }
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
  }
  return out;
}

// A part that packs a thousandfold, stored as it is: a save that deflated it
// would leave a file whose markup comes to far more times its size than the
// open admits. A save keeps a stored part stored; one deflated into no
// smaller bytes is deflated anew, and the save's check, which weighs the
// saved file as the open will, refuses it before it replaces anything.
TEST(XLSXWriter, SaveNeverWritesAFileTheOpenRefuses) {
  const XLSXReader::MarkupLimit limit{.floor = 0, .timesPackage = 512};
  std::string strings = "<sst xmlns=\"" + mainNS + "\"><si><t>a</t></si>";
  for (int i = 0; i < 500000; ++i) strings += "<si/>";
  strings += "</sst>";
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "deflated in stored blocks" : "stored");
    ZipWriter writer;
    for (const auto& [name, text] : threeSheets()) {
      if (name != "xl/sharedStrings.xml") {
        writer.addFile(name, text, ZipWriter::Packing::deflate, DOSDateTime(0x6000, 0x5821));
      } else if (!blocks) {
        writer.addFile(name, strings, ZipWriter::Packing::store, DOSDateTime(0x6000, 0x5821));
      } else {
        const std::vector<std::uint8_t> packed = storedBlocks(strings);
        const ZipEntry entry{
            name,
            ZipMethod::deflated(),
            CRC32::checksum(std::span(reinterpret_cast<const std::uint8_t*>(strings.data()), strings.size())),
            std::int64_t(packed.size()),
            std::int64_t(strings.size()),
            DOSDateTime(0x6000, 0x5821)};
        writer.addCopy(entry, packed);
      }
    }
    XLSXDocument document = XLSXReader::readDocument(std::move(writer).finished(), limit);
    Workbook edited = document.workbook;
    enter(edited, 1, "B2", "typed");
    const XLSXWriteResult result = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    std::optional<XLSXWriteError> refused;
    try {
      SaveVerifier::verify(result.data, result, edited, &document.source, limit);
    } catch (const XLSXWriteError& error) {
      refused = error;
    }
    if (blocks) {
      EXPECT_EQ(refused, XLSXWriteError::wouldNotOpen("The saved file's markup would come to more than 512 "
                                                      "times its size."));
      continue;
    }
    ASSERT_EQ(refused, std::nullopt);
    EXPECT_TRUE(ZipArchive(result.data).entry("xl/sharedStrings.xml")->method.isStored());
    const XLSXDocument back = XLSXReader::readDocument(result.data, limit);
    EXPECT_EQ(back.workbook.sheet(1).cells.get(1, 1)->value, CellValue::text("typed"));
  }
}

// A name may hold colons anywhere; the reader takes what follows the last
// one, so "x:sheetData:" and "x:si:" name no element it knows. A save finds
// the children it rewrites and counts the items it appends by the same rule:
// the sheet keeps one sheetData, and the counts are the reader's.
TEST(XLSXWriter, NamesEndingInAColonAreNoElementTheReaderKnows) {
  const std::string foreign = "<x:sheetData: xmlns:x=\"urn:x\"><x:row:/></x:sheetData:>";
  std::vector<Part> parts = threeSheets();
  for (Part& part : parts) {
    if (part.first == "xl/worksheets/sheet1.xml")
      part.second = "<worksheet xmlns=\"" + mainNS + "\">" + foreign +
                    "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    if (part.first == "xl/sharedStrings.xml")
      part.second = "<sst xmlns=\"" + mainNS + "\"><x:si:><t>n</t></x:si:><si><t>a</t></si></sst>";
  }
  Opened opened = open(parts);
  ASSERT_EQ(opened.document.source.sharedStrings->size(), 1u);
  enter(opened.edited, 0, "C1", "typed");
  const XLSXWriteResult result = save(opened);
  const std::string sheet = entryText(result.data, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(foreign + "<sheetData>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<sheetData", sheet.find("<sheetData") + 1), std::string::npos) << sheet;
  const std::string strings = entryText(result.data, "xl/sharedStrings.xml");
  EXPECT_NE(strings.find("uniqueCount=\"2\""), std::string::npos) << strings;
  EXPECT_EQ(result.sharedStringItems, 2u);
  const auto back = savedAndVerified(opened);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 0)->value, CellValue::text("a"));
  EXPECT_EQ(back->workbook.sheet(0).cells.get(0, 2)->value, CellValue::text("typed"));
}

// Elements among the sheets that the reader lists as no sheet: sheet
// elements without a relationship id or a name, in the main namespace or
// another, and a sheet element inside another element. Whatever the edit
// to the sheets, they stay as written and hold no position: the active tab
// and the names scoped to sheets point at the same sheets when read back.
TEST(XLSXWriter, ElementsAmongTheSheetsThatAreNoSheetsHoldNoPosition) {
  const std::vector<std::string> crafted = {
      "<sheet name=\"Bare\" sheetId=\"7\"/>",
      "<x:sheet xmlns:x=\"urn:x\" name=\"Foreign\" sheetId=\"8\"/>",
      "<sheet sheetId=\"9\" r:id=\"rId9\"/>",
      "<x:ext xmlns:x=\"urn:x\"><sheet name=\"Nested\" sheetId=\"6\" r:id=\"rId9\"/></x:ext>",
  };
  struct Edit {
    const char* what;
    std::function<void(Workbook&)> edit;
    std::vector<std::string> sheets;
    // The active tab (Three's position) and the positions of the names
    // scoped to Two and Three.
    std::string activeTab, two, three;
  };
  const std::vector<Edit> edits = {
      {"Three moved first", [](Workbook& w) { w.moveSheet(2, 0); }, {"Three", "One", "Two"}, "0", "2", "0"},
      {"One deleted", [](Workbook& w) { w.deleteSheet(0); }, {"Two", "Three"}, "1", "0", "1"},
      {"Two renamed", [](Workbook& w) { w.renameSheet(1, "Zwei"); }, {"One", "Zwei", "Three"}, "2", "1", "2"},
  };
  // Each case on its own: a failed assertion ends only that one.
  const auto check = [](const std::string& element, const Edit& edit) {
    std::vector<Part> parts = threeSheets();
    std::string& book = parts[2].second;
    ASSERT_EQ(parts[2].first, "xl/workbook.xml");
    book = workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}},
                       "<definedNames><definedName name=\"InTwo\" localSheetId=\"1\">1</definedName>"
                       "<definedName name=\"InThree\" localSheetId=\"2\">2</definedName></definedNames>");
    book.insert(book.find("<sheets>"), "<bookViews><workbookView activeTab=\"2\"/></bookViews>");
    book.insert(book.find("<sheet name=\"Two\""), element);
    Opened opened = open(parts);
    ASSERT_EQ(opened.edited.sheetCount(), 3u);
    ASSERT_EQ(opened.edited.definedNames->size(), 2u);
    edit.edit(opened.edited);
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    std::vector<std::string> names;
    for (const Sheet& sheet : *back->workbook.sheets) names.push_back(sheet.name);
    EXPECT_EQ(names, edit.sheets);
    const std::string saved = textOf(back->source.package->data("xl/workbook.xml"));
    EXPECT_NE(saved.find(element), std::string::npos) << saved;
    EXPECT_NE(saved.find("<workbookView activeTab=\"" + edit.activeTab + "\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<definedName name=\"InTwo\" localSheetId=\"" + edit.two + "\">"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<definedName name=\"InThree\" localSheetId=\"" + edit.three + "\">"),
              std::string::npos)
        << saved;
  };
  for (const std::string& element : crafted) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(element + ", " + edit.what);
      check(element, edit);
    }
  }
}

// A sheet's attributes are read by their local names, whatever prefix they
// are written under: a rename or a new visibility goes into the attribute
// the reader reads, not beside it.
TEST(XLSXWriter, SheetAttributesAreRewrittenUnderThePrefixTheyHave) {
  struct Case {
    const char* what;
    std::string two;  // Two's element as written
    std::function<void(Workbook&)> edit;
    std::string name;
    SheetVisibility visibility;
    std::string saved;  // Two's element as saved
  };
  const auto hide = [](Workbook& w) { w.mutableSheet(1).visibility = SheetVisibility::hidden; };
  const std::vector<Case> cases = {
      {"a prefixed name, renamed", "<sheet x:name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>",
       [](Workbook& w) { w.renameSheet(1, "Zwei"); }, "Zwei", SheetVisibility::visible,
       "<sheet x:name=\"Zwei\" sheetId=\"2\" r:id=\"rId2\"/>"},
      {"a prefixed state, hidden", "<sheet name=\"Two\" x:state=\"visible\" sheetId=\"2\" r:id=\"rId2\"/>",
       hide, "Two", SheetVisibility::hidden,
       "<sheet name=\"Two\" x:state=\"hidden\" sheetId=\"2\" r:id=\"rId2\"/>"},
      // Every state the reader could read goes when the sheet is shown.
      {"two states, shown",
       "<sheet name=\"Two\" state=\"hidden\" x:state=\"hidden\" sheetId=\"2\" r:id=\"rId2\"/>",
       [](Workbook& w) { w.mutableSheet(1).visibility = SheetVisibility::visible; }, "Two",
       SheetVisibility::visible, "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>"},
      // Only the sheet's own start tag is looked at.
      {"a prefixed state in a child, hidden",
       "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"><x:ext x:state=\"z\"/></sheet>", hide, "Two",
       SheetVisibility::hidden,
       "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\" state=\"hidden\"><x:ext x:state=\"z\"/></sheet>"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<Part> parts = threeSheets();
    std::string& book = parts[2].second;
    ASSERT_EQ(parts[2].first, "xl/workbook.xml");
    book = workbookXML({{"One", "1", "rId1"}, {"Two", "2", "rId2"}, {"Three", "3", "rId3"}});
    const std::size_t two = book.find("<sheet name=\"Two\"");
    book.replace(two, book.find("/>", two) + 2 - two, test.two);
    book.insert(book.find(' ', book.find("<workbook")), " xmlns:x=\"urn:x\"");
    Opened opened = open(parts);
    ASSERT_EQ(opened.edited.sheetCount(), 3u);
    test.edit(opened.edited);
    const auto back = savedAndVerified(opened);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->workbook.sheet(1).name, test.name);
    EXPECT_EQ(back->workbook.sheet(1).visibility, test.visibility);
    const std::string saved = textOf(back->source.package->data("xl/workbook.xml"));
    EXPECT_NE(saved.find(test.saved), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace tavlo::XLSXWriterTests
