// Sheet names in kept parts follow renamed and deleted sheets; a sheet named
// where no formula rewrite reaches may not be renamed or deleted.
#include <gtest/gtest.h>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/StructureLock.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/TestPackages.h"
#include "core/formats/CellInput.h"
#include "platform/Text.h"

namespace tavlo::SheetReferencesTests {
namespace {

using namespace tavlo::testing;
using SheetReferences::SheetRename;

const XLSXWriter::Date now = std::chrono::system_clock::from_time_t(1718000000);

std::string entryText(const std::vector<std::uint8_t>& data, std::string_view name) {
  const auto contents = ZipArchive(data).contents(name);
  return contents ? textOf(*contents) : "<absent>";
}

TEST(SheetReferences, FormulaTextsFollowTheRenames) {
  const std::vector<SheetRename> renames = {
      {"Data", "Sales Data"}, {"Lists", "Choices"}, {"Gone", std::nullopt}, {"O'Brien", "Data"}};
  struct Case {
    std::string xml;
    std::optional<std::string> renamed;
  };
  const Case cases[] = {
      {"<c:ser><c:cat><c:numRef><c:f>'Data'!$A$2:$A$13</c:f></c:numRef></c:cat></c:ser>",
       "<c:ser><c:cat><c:numRef><c:f>'Sales Data'!$A$2:$A$13</c:f></c:numRef></c:cat></c:ser>"},
      {"<dataValidation type=\"list\" sqref=\"B2\"><formula1>Lists!$A$1:$A$5</formula1></dataValidation>",
       "<dataValidation type=\"list\" sqref=\"B2\"><formula1>Choices!$A$1:$A$5</formula1></dataValidation>"},
      {"<cfRule type=\"cellIs\"><formula>Gone!$A$1</formula ></cfRule>",
       "<cfRule type=\"cellIs\"><formula>#REF!</formula ></cfRule>"},
      // Names trade places; entities are read and written back.
      {"<f>'O&apos;&apos;Brien'!A1&amp;Data!B2</f>", "<f>Data!A1&amp;'Sales Data'!B2</f>"},
      // An extension's formula inside a formula element of its own.
      {"<x14:formula1><xm:f>Lists!A1</xm:f></x14:formula1>",
       "<x14:formula1><xm:f>Choices!A1</xm:f></x14:formula1>"},
      {"<x:ClientData><x:FmlaLink>Data!$C$1</x:FmlaLink></x:ClientData>",
       "<x:ClientData><x:FmlaLink>'Sales Data'!$C$1</x:FmlaLink></x:ClientData>"},
      {"<hyperlink ref=\"A1\" location=\"'Data'!A1\" display=\"go\"/>",
       "<hyperlink ref=\"A1\" location=\"'Sales Data'!A1\" display=\"go\"/>"},
      // Nothing else is a formula: attributes, other elements, comments, CDATA.
      {"<worksheetSource ref=\"A1:B9\" sheet=\"Data\"/><v>Data!A1</v>", std::nullopt},
      {"<!-- <f>Data!A1</f> --><c:f><![CDATA[Data!A1]]></c:f><f/>", std::nullopt},
      {"<f>Other!A1+1</f><f>Data!A1+Table1[x]</f>", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SheetReferences::renamingInFormulas(c.xml, renames), c.renamed) << c.xml;
}

// Sheets Data, Lists, Thresholds and Report; a chart part plots Data; Report
// keeps a validation list from Lists, a conditional format against
// Thresholds and a hyperlink to Data beside its cells.
std::vector<Part> referencedSheets(const std::string& extraPart = "") {
  std::vector<Part> parts = {
      {"_rels/.rels", rootRels()},
      {"[Content_Types].xml", contentTypes},
      {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"},
                                       {"Lists", "2", "rId2"},
                                       {"Thresholds", "3", "rId3"},
                                       {"Report", "4", "rId4"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet3.xml"},
                                           {"rId4", "worksheet", "worksheets/sheet4.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"2\"><c r=\"A2\"><v>5</v></c></row>")},
      {"xl/worksheets/sheet2.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")},
      {"xl/worksheets/sheet3.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")},
      {"xl/worksheets/sheet4.xml",
       worksheet(
           "<row r=\"1\"><c r=\"A1\"><v>4</v></c></row>",
           "<conditionalFormatting sqref=\"A1\"><cfRule type=\"cellIs\" priority=\"1\" "
           "operator=\"greaterThan\"><formula>Thresholds!$A$1</formula></cfRule></conditionalFormatting>"
           "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B1\">"
           "<formula1>Lists!$A$1:$A$5</formula1></dataValidation></dataValidations>"
           "<hyperlinks><hyperlink ref=\"C1\" location=\"Data!A2\"/></hyperlinks>")},
      {"xl/charts/chart1.xml",
       "<c:chartSpace xmlns:c=\"urn:chart\"><c:ser><c:val><c:numRef><c:f>'Data'!$A$2:$A$13</c:f>"
       "</c:numRef></c:val></c:ser></c:chartSpace>"},
  };
  if (!extraPart.empty()) parts.push_back({"xl/pivotCache/pivotCacheDefinition1.xml", extraPart});
  return parts;
}

// Renaming the three sheets writes the new names into the chart and into
// Report's part, whether Report's cells were edited (its part is rewritten
// anyway) or not; deleting Thresholds leaves its rule pointing nowhere, as
// the workbook's own formulas do.
TEST(SheetReferences, SavingFollowsRenamesInKeptParts) {
  for (const bool editReport : {false, true}) {
    const XLSXDocument document = XLSXReader::readDocument(zipOf(referencedSheets()));
    Workbook edited = document.workbook;
    edited.renameSheet(0, "Sales Data");
    edited.renameSheet(1, "Choices");
    edited.deleteSheet(2);
    if (editReport) edited.enter(CellInput::parse("9", edited.dateSystem), *CellAddress::fromA1("A1"), 2);
    const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    EXPECT_NO_THROW(SaveVerifier::verify(written.data, written, edited, &document.source));
    EXPECT_EQ(written.regeneratedSheets.contains(4), editReport);

    EXPECT_NE(entryText(written.data, "xl/charts/chart1.xml").find("<c:f>'Sales Data'!$A$2:$A$13</c:f>"),
              std::string::npos);
    const std::string report = entryText(written.data, "xl/worksheets/sheet4.xml");
    EXPECT_NE(report.find("<formula1>Choices!$A$1:$A$5</formula1>"), std::string::npos) << report;
    EXPECT_NE(report.find("<formula>#REF!</formula>"), std::string::npos) << report;
    EXPECT_NE(report.find("location=\"'Sales Data'!A2\""), std::string::npos) << report;
    EXPECT_EQ(report.find("Lists!"), std::string::npos) << report;
  }
}

// A kept part in UTF-16, with a byte-order mark or without, is searched and
// rewritten as the reader would read it: its reference locks the sheet's
// structure, and follows the sheet when it is renamed.
TEST(SheetReferences, KeptPartsInUTF16AreReadAsText) {
  const std::string chart = "<c:chartSpace xmlns:c=\"urn:chart\"><c:f>Data!$A$1</c:f></c:chartSpace>";
  const auto wide = [](std::string_view text, bool bigEndian) {
    std::string out;
    for (const char c : text) {
      out += bigEndian ? '\0' : c;
      out += bigEndian ? c : '\0';
    }
    return out;
  };
  const std::string forms[] = {"\xFF\xFE" + wide(chart, false), "\xFE\xFF" + wide(chart, true),
                               wide(chart, false), wide("\n" + chart, true)};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form.substr(0, 8));
    const XLSXDocument document =
        XLSXReader::readDocument(dataAndOther(worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
                                              worksheet(""), {{"xl/charts/chart1.xml", form}}));
    EXPECT_EQ(document.source.structureLock(1), StructureLock::referencedElsewhere("xl/charts/chart1.xml"));
    Workbook edited = document.workbook;
    edited.renameSheet(0, "Facts");
    const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    EXPECT_NO_THROW(SaveVerifier::verify(written.data, written, edited, &document.source));
    const std::string saved = entryText(written.data, "xl/charts/chart1.xml");
    EXPECT_NE(saved.find("<c:f>Facts!$A$1</c:f>"), std::string::npos) << saved;
  }
}

// A part declared in any encoding ICU knows is read, searched and locked as
// the text it holds, and a kept part rewritten for a renamed sheet is
// written as UTF-8 and says so: ISO-8859-1, windows-1252 and US-ASCII, which
// the parser reads itself, as much as the multi-byte ones, whose trailing
// bytes may look like ASCII ("[" in Shift_JIS), and UTF-32, told by its
// zeros; a declaration after a UTF-8 byte-order mark is taken as the parser
// takes it. The shared strings read alike.
TEST(SheetReferences, PartsInEveryEncodingAreReadSearchedAndRenamedAsText) {
  // UTF-8 to UTF-32, little-endian.
  const auto wide32 = [](std::string_view text) {
    std::string out = "\xFF\xFE";
    out += '\0';
    out += '\0';
    for (std::size_t i = 0; i < text.size();) {
      const char32_t code = Text::decodeNext(text, i);
      for (int shift = 0; shift < 32; shift += 8) out += char((code >> shift) & 0xFF);
    }
    return out;
  };
  struct Case {
    std::string encoding;  // as declared; "UTF-32": the part in UTF-32
    std::string name;      // the sheet's, in UTF-8
    std::string encoded;   // the same in the encoding
    bool mark = false;     // a UTF-8 byte-order mark before the declaration
  };
  const Case cases[] = {
      {"ISO-8859-1", "Café", "Caf\xE9"},
      {"windows-1252", "Café €", "Caf\xE9 \x80"},
      {"us-ascii", "Data", "Data"},
      {"GB18030", "数据表", "\xCA\xFD\xBE\xDD\xB1\xED"},
      {"GBK", "数据", "\xCA\xFD\xBE\xDD"},
      {"Shift_JIS", "データ", "\x83\x66\x81\x5B\x83\x5E"},
      {"UTF-32", "Café", ""},
      // The declaration is taken over the mark, as the parser takes it.
      {"ISO-8859-1", "Café", "Caf\xE9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + (c.mark ? " after a UTF-8 mark" : ""));
    const auto inEncoding = [&](const std::string& before, const std::string& after) {
      if (c.encoding == "UTF-32") return wide32(before + c.name + after);
      return before + c.encoded + after;
    };
    const std::string declaration =
        (c.mark ? "\xEF\xBB\xBF" : "") + std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\n";
    const std::string chart =
        inEncoding(declaration + "<c:chartSpace xmlns:c=\"urn:chart\"><c:f>'", "'!$A$1</c:f></c:chartSpace>");
    const std::string strings =
        inEncoding(declaration + "<sst xmlns=\"" + mainNS + "\"><si><t>", "</t></si></sst>");
    const std::vector<Part> parts = {
        {"[Content_Types].xml", contentTypes},
        {"_rels/.rels", rootRels()},
        {"xl/workbook.xml", workbookXML({{c.name, "1", "rId1"}, {"Other", "2", "rId2"}})},
        {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                             {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                             {"rId3", "sharedStrings", "sharedStrings.xml"}})},
        {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")},
        {"xl/worksheets/sheet2.xml", worksheet("")},
        {"xl/sharedStrings.xml", strings},
        {"xl/charts/chart1.xml", chart}};
    const XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
    EXPECT_EQ(document.workbook.sheet(0).cells.get(0, 0)->value, CellValue::text(c.name));
    EXPECT_EQ(document.source.structureLock(1), StructureLock::referencedElsewhere("xl/charts/chart1.xml"));
    Workbook edited = document.workbook;
    edited.renameSheet(0, c.name == "数据" ? "Café" : "数据");
    const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    EXPECT_NO_THROW(SaveVerifier::verify(written.data, written, edited, &document.source));
    const std::string saved = entryText(written.data, "xl/charts/chart1.xml");
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<c:chartSpace xmlns:c=\"urn:chart\"><c:f>" +
                         edited.sheet(0).name + "!$A$1</c:f></c:chartSpace>");
  }
}

// A kept part in an encoding no reading here takes as text is handed on as
// it comes (ISO-2022-JP, whose table here is not other programs'; one that
// nothing knows; a 16-bit one named by 8-bit text): its bytes cannot be
// searched or rewritten as text, so it names every sheet. No sheet may be
// renamed (the lock names the part) or have its lines moved, and a rename
// made anyway leaves the part as it was, never with bytes its encoding does
// not hold.
TEST(SheetReferences, KeptPartsInAnEncodingNotReadHereNameEverySheet) {
  const std::string kana = "\x1B$B%G!<%?\x1B(B";  // データ in ISO-2022-JP
  struct Case {
    std::string encoding;
    std::string label;  // the chart's text beside its formula
  };
  const Case cases[] = {{"ISO-2022-JP", kana},
                        {"csISO2022JP", kana},
                        {"ISO-2022-JP-2", kana},
                        {"x-no-such-encoding", "Data"},
                        {"UTF-16", "Data"}};
  const std::string chartName = "xl/charts/chart1.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string chart = "<?xml version=\"1.0\" encoding=\"" + c.encoding +
                              "\"?>\n<c:chartSpace xmlns:c=\"urn:chart\"><c:tx><c:v>" + c.label +
                              "</c:v></c:tx><c:f>'Data'!$A$1</c:f></c:chartSpace>";
    const XLSXDocument document = XLSXReader::readDocument(dataAndOther(
        worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), worksheet(""), {{chartName, chart}}));
    EXPECT_EQ(SheetReferences::unrewritableReferences(document.source),
              (std::map<std::int64_t, std::string>{{1, chartName}, {2, chartName}}));
    EXPECT_EQ(document.source.structureLock(1), StructureLock::referencedElsewhere(chartName));
    EXPECT_EQ(document.source.structureLock(2), StructureLock::referencedElsewhere(chartName));
    Workbook edited = document.workbook;
    edited.renameSheet(0, "数据");
    const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    EXPECT_NO_THROW(SaveVerifier::verify(written.data, written, edited, &document.source));
    EXPECT_EQ(entryText(written.data, chartName), chart);
  }
}

TEST(SheetReferences, OnlyReferencesNoRewriteReachesLockASheet) {
  const XLSXSource rewritable = XLSXReader::readDocument(zipOf(referencedSheets())).source;
  EXPECT_TRUE(SheetReferences::unrewritableReferences(rewritable).empty());

  const std::string pivotCache =
      "<pivotCacheDefinition xmlns=\"" + mainNS +
      "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:A13\" sheet=\"data\"/></cacheSource>"
      "<cacheFields count=\"1\"><cacheField name=\"x\"><formula>Lists!A1+Table1[x]</formula></cacheField>"
      "</cacheFields></pivotCacheDefinition>";
  const XLSXSource pivot = XLSXReader::readDocument(zipOf(referencedSheets(pivotCache))).source;
  EXPECT_EQ(SheetReferences::unrewritableReferences(pivot),
            (std::map<std::int64_t, std::string>{{1, "xl/pivotCache/pivotCacheDefinition1.xml"},
                                                 {2, "xl/pivotCache/pivotCacheDefinition1.xml"}}));
}

// The sheet-name locks share the structure locks' search of the parts: asked
// after them, whose search stopped at the chart (the first part by which
// every sheet is locked), they go on to the pivot cache after it and answer
// as when asked first.
TEST(SheetReferences, NameLocksAnswerAlikeAfterStructureLocks) {
  std::vector<Part> parts = referencedSheets(
      "<pivotCacheDefinition xmlns=\"" + mainNS +
      "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:A13\" sheet=\"Report\"/></cacheSource>"
      "</pivotCacheDefinition>");
  const auto chart = std::find_if(parts.begin(), parts.end(),
                                  [](const Part& part) { return part.first == "xl/charts/chart1.xml"; });
  chart->second =
      "<c:chartSpace xmlns:c=\"urn:chart\"><c:f>Data!$A$2</c:f><c:f>Report!$B$1</c:f></c:chartSpace>";
  const std::map<std::int64_t, std::string> expected = {{4, "xl/pivotCache/pivotCacheDefinition1.xml"}};
  const std::vector<std::uint8_t> bytes = zipOf(parts);
  EXPECT_EQ(SheetReferences::unrewritableReferences(XLSXReader::readDocument(bytes).source), expected);
  const XLSXSource source = XLSXReader::readDocument(bytes).source;
  for (std::int64_t sheet = 1; sheet <= 4; ++sheet) EXPECT_TRUE(source.structureLock(sheet)) << sheet;
  EXPECT_EQ(SheetReferences::unrewritableReferences(source), expected);
}

// Text that merely mentions a sheet is no reference: a comment's or a
// shape's text, and a string literal in a kept formula (a validation's, a
// chart's), do not stop Data from being renamed or deleted, as they do not in
// other programs. A reference no rewrite reaches still does.
TEST(SheetReferences, MentionsInTextAreNoReferences) {
  const std::string cells = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const auto validation = [&](const std::string& formula) {
    return worksheet(cells,
                     "<dataValidations count=\"1\"><dataValidation type=\"list\" sqref=\"B1\"><formula1>" +
                         formula + "</formula1></dataValidation></dataValidations>");
  };
  const std::string drawingNS = " xmlns:xdr=\"urn:xdr\" xmlns:a=\"urn:a\"";
  struct Case {
    std::string what;
    std::string other;  // the part of sheet Other
    std::vector<Part> extra;
    std::map<std::int64_t, std::string> locked;
  };
  const std::vector<Case> cases = {
      {"a comment's text",
       worksheet(cells),
       {{"xl/comments1.xml",
         "<comments xmlns=\"" + mainNS +
             "\"><commentList><comment ref=\"A1\" authorId=\"0\"><text><r><t>See Data!A1 and "
             "'Data'!B2</t></r></text></comment></commentList></comments>"}},
       {}},
      {"a shape's text",
       worksheet(cells),
       {{"xl/drawings/drawing1.xml", "<xdr:wsDr" + drawingNS +
                                         "><xdr:sp><xdr:txBody><a:p><a:r><a:t>Data!A1</a:t></a:r></a:p>"
                                         "</xdr:txBody></xdr:sp></xdr:wsDr>"}},
       {}},
      {"a string literal in a validation", validation("\"Data!A1\"&amp;Data!A1"), {}, {}},
      {"a string literal in a chart's formula",
       worksheet(cells),
       {{"xl/charts/chart1.xml",
         "<c:chartSpace xmlns:c=\"urn:chart\"><c:f>IF(Data!$A$1&gt;0,\"Other!\",\"Data!\")</c:f>"
         "<c:v>Data!A1</c:v></c:chartSpace>"}},
       {}},
      {"a shape's text linked to a cell",
       worksheet(cells),
       {{"xl/drawings/drawing1.xml",
         "<xdr:wsDr" + drawingNS + "><xdr:sp macro=\"\" textlink=\"Data!A1\"/></xdr:wsDr>"}},
       {{1, "xl/drawings/drawing1.xml"}}},
      {"a reference in a formula the rewriter cannot read",
       validation("Data!A1+Table1[x]"),
       {},
       {{1, "xl/worksheets/sheet2.xml"}}},
  };
  for (const Case& c : cases) {
    const XLSXSource source =
        XLSXReader::readDocument(dataAndOther(worksheet(cells), c.other, c.extra)).source;
    EXPECT_EQ(SheetReferences::unrewritableReferences(source), c.locked) << c.what;
  }
}

// A name local to a chart sheet cannot live in the workbook; it is kept when
// the sheet list changes, pointing at the chart sheet's new position, and
// follows a renamed sheet in its formula.
TEST(SheetReferences, NamesLocalToAChartSheetAreKept) {
  const std::vector<Part> parts = {
      {"_rels/.rels", rootRels()},
      {"[Content_Types].xml", contentTypes},
      {"xl/workbook.xml",
       workbookXML({{"Data", "1", "rId1"}, {"Chart1", "2", "rId2"}, {"Other", "3", "rId3"}},
                   "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Data!$A$1:$B$2"
                   "</definedName><definedName name=\"Picked\" localSheetId=\"1\">Other!$A$1</definedName>"
                   "</definedNames>")},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "chartsheet", "chartsheets/sheet1.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet2.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"xl/chartsheets/sheet1.xml", "<chartsheet xmlns=\"" + mainNS + "\"/>"},
      {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")},
  };
  struct Case {
    bool deleteData;
    std::string picked;  // the name as saved
  };
  const Case cases[] = {
      {false, "<definedName name=\"Picked\" localSheetId=\"1\">Renamed!$A$1</definedName>"},
      {true, "<definedName name=\"Picked\" localSheetId=\"0\">Renamed!$A$1</definedName>"},
  };
  for (const Case& c : cases) {
    const XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
    ASSERT_EQ(document.source.unreadSheetNames.size(), 1u);
    Workbook edited = document.workbook;
    edited.renameSheet(1, "Renamed");
    if (c.deleteData) edited.deleteSheet(0);
    const XLSXWriteResult written = XLSXWriter::write(edited, &document.source, &document.workbook, now);
    const XLSXDocument back = SaveVerifier::verify(written.data, written, edited, &document.source);
    const std::string workbook = entryText(written.data, "xl/workbook.xml");
    EXPECT_NE(workbook.find(c.picked), std::string::npos) << workbook;
    ASSERT_EQ(back.source.unreadSheetNames.size(), 1u);
    EXPECT_EQ(back.source.unreadSheetNames[0].sheetIndex, c.deleteData ? 0 : 1);
  }
}

}  // namespace
}  // namespace tavlo::SheetReferencesTests
