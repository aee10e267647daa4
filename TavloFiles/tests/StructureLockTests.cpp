/*
 * Tests the lock a sheet gets from XLSXSource::structureLock. Each package is built in memory from
 * the TestPackages helpers, read with XLSXReader::readDocument, and then queried by sheet number.
 * A sheet is locked by its own content: worksheet elements outside a known set, prefixed names,
 * and relationships such as pivotTable. It is also locked by other parts that name it or that
 * cannot be read. An empty optional means the sheet is not locked. The tests also check the reason
 * texts, that copies share one lock cache, and that the answers do not depend on which sheet is
 * asked first.
 */
#include <gtest/gtest.h>

#include "TavloFiles/StructureLock.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/tests/TestPackages.h"

namespace tavlo::StructureLockTests {
namespace {

using namespace tavlo::testing;

// Sheets 1..7 named in `names`, each with its own part text, plus extra parts.
std::vector<std::uint8_t> packageBytes(const std::vector<std::pair<std::string, std::string>>& sheets,
                                       const std::vector<Part>& extra = {}) {
  // Each workbook entry is a name, a sheet id as text and a relationship id, all numbered from the
  // sheet's position. Sheet n therefore lives at xl/worksheets/sheetn.xml, reached through rIdn.
  std::vector<std::vector<std::string>> entries, relList;
  std::vector<Part> parts = {{"_rels/.rels", rootRels()}};
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    entries.push_back({sheets[i].first, n, "rId" + n});
    relList.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
    parts.push_back({"xl/worksheets/sheet" + n + ".xml", sheets[i].second});
  }
  parts.push_back({"xl/workbook.xml", workbookXML(entries)});
  parts.push_back({"xl/_rels/workbook.xml.rels", rels(relList)});
  // Extra parts go in after the workbook parts, so a caller can add a sheet's _rels part or a part
  // the workbook never lists, such as sheet8.xml for a package of seven sheets.
  parts.insert(parts.end(), extra.begin(), extra.end());
  return zipOf(parts);
}

XLSXDocument package(const std::vector<std::pair<std::string, std::string>>& sheets,
                     const std::vector<Part>& extra = {}) {
  return XLSXReader::readDocument(packageBytes(sheets, extra));
}

TEST(StructureLock, WorksheetElementsAndRelationships) {
  // These elements, together with sheetData, mergeCells, pageMargins and a pageSetup pointing at a
  // printerSettings relationship, are expected to leave sheet 1 unlocked.
  const std::string plain = "<sheetPr/><dimension ref=\"A1\"/><sheetViews/><sheetFormatPr/><cols/>";
  const XLSXDocument document = package(
      {{"Plain", "<worksheet xmlns=\"" + mainNS + "\">" + plain +
                     "<sheetData/><mergeCells/><pageMargins/><pageSetup r:id=\"rId1\"/></worksheet>"},
       {"Formats", worksheet("", "<conditionalFormatting/><hyperlinks/>")},
       {"Ext", worksheet("", "<extLst/>")},
       {"Pivot", worksheet("")},
       {"Prefixed", "<x:worksheet xmlns:x=\"" + mainNS + "\"><x:sheetData/><x:drawing/></x:worksheet>"}},
      {{"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", "printerSettings", "../p/p1.bin"}})},
       {"xl/worksheets/_rels/sheet4.xml.rels", rels({{"rId1", "pivotTable", "../pivotTables/p1.xml"}})}});
  EXPECT_EQ(document.source.structureLock(1), std::nullopt);
  EXPECT_EQ(document.source.structureLock(2), StructureLock(StructureLock::Kind::conditionalFormatting));
  EXPECT_EQ(document.source.structureLock(3), StructureLock::otherContent("extLst"));
  EXPECT_EQ(document.source.structureLock(3)->reason(),
            "it has content Tavlo keeps but does not understand (extLst)");
  // Sheet 4 has no unusual element; its lock comes from the pivotTable relationship, named by that
  // kind.
  EXPECT_EQ(document.source.structureLock(4), StructureLock::otherContent("pivotTable"));
  // Names are taken as written: a prefixed element is not one of the known ones.
  EXPECT_EQ(document.source.structureLock(5), StructureLock::otherContent("x:sheetData"));
  // A sheet number with no part in the package gives no lock rather than an error.
  EXPECT_EQ(document.source.structureLock(99), std::nullopt);  // a sheet added since
  EXPECT_EQ(StructureLock(StructureLock::Kind::dataValidation).reason(),
            "it has data validation (drop-down lists or input rules)");
}

TEST(StructureLock, UnreadableSheetPart) {
  std::vector<Part> parts = {
      {"xl/workbook.xml", workbookXML({{"A", "1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("")}};
  XLSXDocument document = XLSXReader::readDocument(zipOf(parts));
  // The path is changed after readDocument returns, and the lock still follows it. So this sheet's
  // answer is worked out when it is asked for, from the path held at that time.
  document.source.sheets.at(1).path = "xl/worksheets/gone.xml";
  EXPECT_EQ(document.source.structureLock(1), StructureLock::otherContent("unreadable sheet part"));
}

// A part that cannot be read may point at any sheet's cells: every sheet
// locks, naming the part, unless something of its own locks it first.
TEST(StructureLock, UnreadablePartsLock) {
  const std::vector<std::pair<std::string, std::string>> sheets = {
      {"Data", worksheet("")}, {"Other", worksheet("")}, {"Linked", worksheet("", "<hyperlinks/>")}};
  const std::string relationships = "xl/worksheets/_rels/sheet2.xml.rels";
  std::vector<Part> parts = {
      {"xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"urn:c\"><c:f>Data!$A$1</c:f></c:chartSpace>"},
      {relationships, rels({{"rId1", "printerSettings", "../p/p1.bin"}})}};
  // Each query reads a fresh document, so no cached answer carries from one damaged package to the
  // next.
  const auto lockOf = [](const std::vector<std::uint8_t>& bytes, std::int64_t sheet) {
    return XLSXReader::readDocument(bytes).source.structureLock(sheet);
  };
  const StructureLock chart = StructureLock::otherContent("unreadable part xl/charts/chart1.xml");
  // A bad checksum makes the chart entry unreadable. Sheets 1 and 2 lock naming that part, while
  // sheet 3 reports its own hyperlinks instead.
  const auto badChart = withBadCRC(packageBytes(sheets, parts), "xl/charts/chart1.xml");
  EXPECT_EQ(lockOf(badChart, 1), chart);
  EXPECT_EQ(lockOf(badChart, 2), chart);
  EXPECT_EQ(lockOf(badChart, 3), StructureLock(StructureLock::Kind::hyperlinks));
  EXPECT_EQ(chart.reason(),
            "it has content Tavlo keeps but does not understand (unreadable part xl/charts/chart1.xml)");

  // A sheet's relationships that cannot be read lock that sheet, whether the
  // bytes or the XML are damaged.
  const StructureLock unreadableRelationships =
      StructureLock::otherContent("unreadable part " + relationships);
  EXPECT_EQ(lockOf(withBadCRC(packageBytes(sheets, parts), relationships), 2), unreadableRelationships);
  // This is an unterminated element, so the XML rather than the bytes is damaged, and the result
  // is the same lock as with a bad checksum.
  parts[1].second = "<Relationships><Relationship Id=\"rId1\"";
  EXPECT_EQ(lockOf(packageBytes(sheets, parts), 2), unreadableRelationships);
  // The chart is readable again here, so sheet 1 "Data" now locks because the chart's Data!$A$1
  // refers to it.
  EXPECT_EQ(lockOf(packageBytes(sheets, parts), 1),
            StructureLock::referencedElsewhere("xl/charts/chart1.xml"));

  // The open never reads a sheet's relationships: those whose markup comes to
  // far more than the file's size, as a crafted file's does, lock the sheet
  // unread past the bound the open has.
  std::string emptyElements;
  // 600,000 copies of "<x/>" come to 2,400,000 bytes of markup. That is over the 1 << 20 =
  // 1,048,576 bound given below, but not over the default bound, as the last check shows.
  for (int i = 0; i < 600'000; ++i) emptyElements += "<x/>";
  const std::string list = rels({});
  // The empty elements are spliced in just before the list's closing tag, so the part stays
  // well-formed.
  parts[1].second = list.substr(0, list.rfind("</")) + emptyElements + "</Relationships>";
  const XLSXReader::MarkupLimit limit{std::int64_t(1) << 20, 80};
  EXPECT_EQ(XLSXReader::readDocument(packageBytes(sheets, parts), limit).source.structureLock(2),
            unreadableRelationships);
  EXPECT_EQ(XLSXReader::readDocument(packageBytes(sheets, parts)).source.structureLock(2), std::nullopt);
}

TEST(StructureLock, ReferencesFromOtherParts) {
  // Sheet 1 is named with quotes in the chart, and sheet 2 is named in upper case by the pivot
  // cache. Sheet 4 is named by a data validation in sheet8.xml, which the workbook does not list.
  // Sheets 5 and 6 are named only from sheet 3's own formula, comment and processing instruction.
  // Sheet 3 itself is never queried.
  const XLSXDocument document = package(
      {{"My Data", worksheet("")},
       {"Source", worksheet("")},
       {"Rules", worksheet("<row r=\"1\"><c r=\"A1\"><f>Plain!A1+Formula!B2</f></c></row>",
                           "<!-- Plain!A1 --><?x Formula!B2?><pageMargins/>")},
       {"Listed", worksheet("")},
       {"Plain", worksheet("")},
       {"Formula", worksheet("")},
       {"Data", worksheet("")}},
      {{"xl/charts/chart1.xml",
        "<c:chartSpace xmlns:c=\"urn:c\"><c:f>'My Data'!$A$1:$A$3</c:f></c:chartSpace>"},
       {"xl/pivotCache/pivotCacheDefinition1.xml",
        "<pivotCacheDefinition><worksheetSource ref=\"A1:B2\" sheet=\"SOURCE\"/></pivotCacheDefinition>"},
       {"xl/worksheets/sheet8.xml",
        worksheet("",
                  "<dataValidations><dataValidation><formula1>Listed!$A$1:$A$9</formula1>"
                  "</dataValidation><dataValidation><formula1>OtherData!A1</formula1></dataValidation>"
                  "</dataValidations>")}});
  EXPECT_EQ(document.source.structureLock(1), StructureLock::referencedElsewhere("xl/charts/chart1.xml"));
  // The pivot cache writes "SOURCE" and still matches the sheet named "Source", so this match
  // ignores case.
  EXPECT_EQ(document.source.structureLock(2),
            StructureLock::referencedElsewhere("xl/pivotCache/pivotCacheDefinition1.xml"));
  EXPECT_EQ(document.source.structureLock(4), StructureLock::referencedElsewhere("xl/worksheets/sheet8.xml"));
  // A formula in another sheet's cells follows the shift itself; a comment
  // or instruction between its children points at nothing.
  EXPECT_EQ(document.source.structureLock(5), std::nullopt);
  EXPECT_EQ(document.source.structureLock(6), std::nullopt);
  // The search is by substring: OtherData! names Data! too, erring towards refusing.
  EXPECT_EQ(document.source.structureLock(7), StructureLock::referencedElsewhere("xl/worksheets/sheet8.xml"));
  // Copies share the answers.
  const XLSXSource copy = document.source;
  // The copy holds the same cache object, compared by address, and gives the same answer as the
  // original.
  EXPECT_EQ(copy.lockCache.get(), document.source.lockCache.get());
  EXPECT_EQ(copy.structureLock(1), StructureLock::referencedElsewhere("xl/charts/chart1.xml"));
}

// A sheet part that makes up most of the package is read by the search alone;
// the answers are the same whichever sheet is asked first.
TEST(StructureLock, ASheetPartLargerThanTheRestAnswersAlike) {
  // 100,000 spaces make sheet1.xml much larger than every other part of the package.
  const std::string spaces(100'000, ' ');
  const std::string chart = "xl/charts/chart1.xml";
  const std::string bigPart = "xl/worksheets/sheet1.xml";
  struct Case {
    std::string part;
    std::optional<StructureLock> big, small;
  };
  // Each case gives Big's part text and the locks expected for Big and for Small. In the last case
  // Big locks for its own data validation, and that validation's Small!A1 makes Small referenced
  // from Big's part.
  const std::vector<Case> cases = {
      {worksheet(spaces), StructureLock::referencedElsewhere(chart), std::nullopt},
      {worksheet(spaces, "<hyperlinks/>"), StructureLock::Kind::hyperlinks, std::nullopt},
      {worksheet(spaces, "<extLst/>"), StructureLock::otherContent("extLst"), std::nullopt},
      {"<x:worksheet xmlns:x=\"" + mainNS + "\"><x:sheetData>" + spaces + "</x:sheetData></x:worksheet>",
       StructureLock::otherContent("x:sheetData"), std::nullopt},
      {worksheet(spaces, "<dataValidations><formula1>Small!A1</formula1></dataValidations>"),
       StructureLock::Kind::dataValidation, StructureLock::referencedElsewhere(bigPart)},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes =
        packageBytes({{"Big", c.part}, {"Small", worksheet("")}},
                     {{chart, "<c:chartSpace xmlns:c=\"urn:c\"><c:f>Big!$A$1</c:f></c:chartSpace>"}});
    // The two orders use two separate reads, so the second order starts without answers cached by
    // the first.
    const XLSXDocument bigFirst = XLSXReader::readDocument(bytes);
    // The first 120 characters of the part identify the failing case in the test output.
    EXPECT_EQ(bigFirst.source.structureLock(1), c.big) << c.part.substr(0, 120);
    EXPECT_EQ(bigFirst.source.structureLock(2), c.small) << c.part.substr(0, 120);
    const XLSXDocument smallFirst = XLSXReader::readDocument(bytes);
    EXPECT_EQ(smallFirst.source.structureLock(2), c.small) << c.part.substr(0, 120);
    EXPECT_EQ(smallFirst.source.structureLock(1), c.big) << c.part.substr(0, 120);
  }
}

}  // namespace
}  // namespace tavlo::StructureLockTests
