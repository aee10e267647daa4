// Small packages whose parts inflate to a lot of text: opening them, asking
// for a sheet's structure lock, asking whether a sheet may be renamed and
// saving the rename must hold about what one piece of a part takes, never the
// part itself. A program of its own: it replaces the
// allocator to count the bytes held at once.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/tests/TestPackages.h"
#include "core/editing/StructureEdit.h"
#include "core/formats/CellInput.h"

namespace {

std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(void* bytes) {
  if (bytes == nullptr) throw std::bad_alloc();
  const std::size_t now = heldBytes.fetch_add(malloc_usable_size(bytes)) + malloc_usable_size(bytes);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return bytes;
}

void release(void* bytes) {
  if (bytes == nullptr) return;
  heldBytes.fetch_sub(malloc_usable_size(bytes));
  std::free(bytes);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size) {
  return counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* bytes) noexcept {
  release(bytes);
}
void operator delete(void* bytes, std::size_t) noexcept {
  release(bytes);
}
void operator delete[](void* bytes) noexcept {
  release(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
  release(bytes);
}

namespace tavlo {
namespace {

using namespace tavlo::testing;

constexpr std::size_t partBytes = std::size_t(48) << 20;
// A few pieces of a part, far below the part itself.
constexpr std::size_t heldAtMost = std::size_t(12) << 20;

// The most bytes held at once while `work` runs, above those held before it.
template <typename Work>
std::size_t peakDuring(Work&& work) {
  const std::size_t before = heldBytes.load();
  peakBytes = before;
  work();
  return peakBytes.load() - before;
}

const std::string oneCell = "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>";

TEST(CraftedPartAllocation, SpacesBetweenRowsAreNotKept) {
  const auto bytes = dataAndOther(worksheet(oneCell + std::string(partBytes, ' ')), worksheet(oneCell));
  std::optional<XLSXDocument> document;
  EXPECT_LT(peakDuring([&] { document = XLSXReader::readDocument(bytes); }), heldAtMost);
  EXPECT_EQ(document->workbook.sheet(0).cells.count(), 1);
}

TEST(CraftedPartAllocation, StructureLockReadsLargePartsInPieces) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<StructureLock> dataLock;
  };
  const std::string huge(partBytes, ' ');
  std::string manyEmpty;
  for (int i = 0; i < 400'000; ++i) manyEmpty += "<x/>";
  const auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (const char c : text) out += {c, '\0'};
    return out;
  };
  const std::vector<Case> cases = {
      {"a part nothing reads",
       dataAndOther(worksheet(oneCell), worksheet(oneCell),
                    {{"xl/extra/item1.xml", "<x>" + huge + "Data!A1</x>"}}),
       StructureLock::referencedElsewhere("xl/extra/item1.xml")},
      {"spaces among its own cells", dataAndOther(worksheet(oneCell + huge), worksheet(oneCell)),
       std::nullopt},
      {"spaces in another sheet",
       dataAndOther(worksheet(oneCell), worksheet(oneCell, "<extLst>" + huge + "</extLst>")), std::nullopt},
      // Held whole to be transcoded, and split: bounded as a part the save
      // splits, each child charged, and past that a part that does not split.
      {"many empty elements in a sheet in UTF-16",
       dataAndOther(utf16(worksheet(oneCell, manyEmpty)), worksheet(oneCell)),
       StructureLock::otherContent("unreadable sheet part")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const XLSXDocument document = XLSXReader::readDocument(test.bytes);
    std::optional<StructureLock> lock;
    EXPECT_LT(peakDuring([&] { lock = document.source.structureLock(1); }), heldAtMost);
    EXPECT_EQ(lock, test.dataLock);
  }
}

// A part too large to rewrite whole that names a sheet keeps that sheet's
// name; one that names no sheet is only searched, however large.
TEST(CraftedPartAllocation, RenamingReadsLargePartsInPieces) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::map<std::int64_t, std::string> unrewritable;
  };
  const std::string huge(partBytes, ' ');
  const std::string tooLarge(SheetReferences::largestRewrittenPart, ' ');
  std::string manyEmpty;
  for (int i = 0; i < 400'000; ++i) manyEmpty += "<x/>";
  const std::vector<Case> cases = {
      {"a part nothing reads",
       dataAndOther(worksheet(oneCell), worksheet(oneCell), {{"xl/extra/item1.xml", "<x>" + huge + "</x>"}}),
       {}},
      {"a chart too large to rewrite",
       dataAndOther(
           worksheet(oneCell), worksheet(oneCell),
           {{"xl/charts/chart1.xml", "<c:chartSpace>" + tooLarge + "<c:f>Data!A1</c:f></c:chartSpace>"}}),
       {{1, "xl/charts/chart1.xml"}}},
      {"spaces in another sheet",
       dataAndOther(worksheet(oneCell), worksheet(oneCell, "<extLst>" + huge + "</extLst>")),
       {}},
      // Split whole, each of a sheet's children costs more than its bytes.
      {"a sheet of many empty elements beside a link to another",
       dataAndOther(
           worksheet(oneCell),
           worksheet(oneCell,
                     "<hyperlinks><hyperlink ref=\"A1\" location=\"Data!A1\"/></hyperlinks>" + manyEmpty)),
       {{1, "xl/worksheets/sheet2.xml"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const XLSXDocument document = XLSXReader::readDocument(test.bytes);
    std::map<std::int64_t, std::string> unrewritable;
    EXPECT_LT(peakDuring([&] { unrewritable = SheetReferences::unrewritableReferences(document.source); }),
              heldAtMost);
    EXPECT_EQ(unrewritable, test.unrewritable);

    Workbook renamed = document.workbook;
    renamed.renameSheet(0, "Renamed");
    const auto now = std::chrono::system_clock::from_time_t(1718000000);
    EXPECT_LT(peakDuring([&] { XLSXWriter::write(renamed, &document.source, &document.workbook, now); }),
              heldAtMost);
  }
}

// Every kept part a save reads (the sheet it splices new cells into, the
// workbook part, its relationships, the content types, the styles and the
// shared strings) holds a piece of what it inflates to, never the part: at
// open (whether the package can take a save) and when a value is typed into
// the bloated sheet or part and saved. The saved file reads back as written.
TEST(CraftedPartAllocation, SavingHoldsNoBloatedPart) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string typed;  // into Data!F1
    bool insertRow;     // above the typed value
  };
  // Far more than is held at most, and small enough to keep the test short.
  const std::string huge(std::size_t(16) << 20, ' ');
  const std::string styles =
      "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + mainNS +
      "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>" + huge +
      "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills><borders "
      "count=\"1\"><border/></borders><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\"/></cellXfs></styleSheet>";
  const std::string strings = "<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS +
                              "\" uniqueCount=\"2\"><si><t>one</t></si>" + huge + "<si><t>two</t></si></sst>";
  const std::string textCells =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
  const std::vector<Part> relatedParts = {
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                           {"rId3", "styles", "styles.xml"},
                                           {"rId4", "sharedStrings", "sharedStrings.xml"}})},
      {"xl/styles.xml", styles},
      {"xl/sharedStrings.xml", strings}};
  const auto withParts = [&](std::vector<Part> replaced) {
    std::vector<Part> parts = {
        {"[Content_Types].xml", contentTypes},
        {"_rels/.rels", rootRels()},
        {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}})},
        {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                             {"rId2", "worksheet", "worksheets/sheet2.xml"}})},
        {"xl/worksheets/sheet1.xml", worksheet(oneCell)},
        {"xl/worksheets/sheet2.xml", worksheet(oneCell)}};
    for (Part& part : replaced) {
      const auto same =
          std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.first == part.first; });
      if (same != parts.end()) {
        same->second = std::move(part.second);
      } else {
        parts.push_back(std::move(part));
      }
    }
    return zipOf(parts);
  };
  const std::vector<Case> cases = {
      {"spaces after the only row", withParts({{"xl/worksheets/sheet1.xml", worksheet(oneCell + huge)}}),
       "42", false},
      {"spaces after the only row, a row inserted",
       withParts({{"xl/worksheets/sheet1.xml", worksheet(oneCell + huge)}}), "42", true},
      {"spaces between the sheet's children",
       withParts({{"xl/worksheets/sheet1.xml", worksheet(oneCell, huge +
                                                                      "<pageMargins left=\"1\" right=\"1\" "
                                                                      "top=\"1\" bottom=\"1\" header=\"0\" "
                                                                      "footer=\"0\"/>" +
                                                                      huge)}}),
       "42", true},
      {"spaces in the workbook part",
       withParts({{"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}, {"Other", "2", "rId2"}}, huge)}}),
       "42", false},
      {"spaces in the workbook's relationships",
       withParts({{"xl/_rels/workbook.xml.rels",
                   rels({{"rId1", "worksheet", "worksheets/sheet1.xml"}})
                       .insert(std::string_view(
                                   "<?xml version=\"1.0\"?><Relationships "
                                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">")
                                   .size(),
                               huge + "<Relationship Id=\"rId2\" Type=\"" + typeBase +
                                   "worksheet\" Target=\"worksheets/sheet2.xml\"/>" + huge)}}),
       "text", false},
      {"spaces in the content types",
       withParts(
           {{"[Content_Types].xml", contentTypes.substr(0, contentTypes.size() - 8) + huge + "</Types>"}}),
       "42", true},
      {"spaces in the styles", withParts(relatedParts), "5%", false},
      {"spaces between two shared strings", withParts([&] {
         std::vector<Part> parts = relatedParts;
         parts.push_back({"xl/worksheets/sheet1.xml", worksheet(textCells)});
         return parts;
       }()),
       "a new text", false},
      // Read cut to what a cell holds; written back so, as the cell shows it.
      {"a shared string longer than a part is held", withParts([&] {
         std::vector<Part> parts = relatedParts;
         parts.back().second = "<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS + "\" uniqueCount=\"2\"><si><t>" +
                               std::string(std::size_t(65) << 20, 'x') + "</t></si><si><t>two</t></si></sst>";
         parts.push_back({"xl/worksheets/sheet1.xml", worksheet(textCells)});
         return parts;
       }()),
       "a new text", false},
      {"a shared string in CDATA longer than a part is held", withParts([&] {
         std::vector<Part> parts = relatedParts;
         parts.back().second = "<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS +
                               "\" uniqueCount=\"2\"><si><t><![CDATA[" + std::string(std::size_t(65) << 20, 'x') +
                               "]]></t></si><si><t>two</t></si></sst>";
         parts.push_back({"xl/worksheets/sheet1.xml", worksheet(textCells)});
         return parts;
       }()),
       "a new text", false},
      // The reader counts the inner item too, so the items at the top level
      // are one fewer than it read.
      {"many empty shared strings, one inside another", withParts([&] {
         std::vector<Part> parts = relatedParts;
         std::string empty;
         for (int i = 0; i < 100'000; ++i) empty += "<si/>";
         parts.back().second = "<?xml version=\"1.0\"?><sst xmlns=\"" + mainNS + "\"><si><t>one</t><si/></si>" +
                               empty + "<si><t>two</t></si></sst>";
         parts.push_back({"xl/worksheets/sheet1.xml", worksheet(textCells)});
         return parts;
       }()),
       "a new text", false},
  };
  const auto now = std::chrono::system_clock::from_time_t(1718000000);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const XLSXDocument document = XLSXReader::readDocument(test.bytes);
    std::optional<XLSXWriteError> refusal;
    EXPECT_LT(peakDuring([&] { refusal = XLSXWriter::updateRefusal(document.source); }), heldAtMost);
    EXPECT_EQ(refusal, std::nullopt);

    Workbook edited = document.workbook;
    if (test.insertRow) edited.insert(1, SheetAxis::rows, 0, 0);
    edited.enter(CellInput::parse(test.typed, edited.dateSystem), CellAddress{test.insertRow ? 1 : 0, 5}, 0);
    XLSXWriteResult written;
    EXPECT_LT(
        peakDuring([&] { written = XLSXWriter::write(edited, &document.source, &document.workbook, now); }),
        heldAtMost);
    const XLSXDocument back = SaveVerifier::verify(written.data, written, edited, &document.source);
    // The next save starts from the file written.
    EXPECT_LT(peakDuring([&] { XLSXWriter::write(edited, &back.source, &edited, now); }), heldAtMost);
    EXPECT_LT(written.data.size(), test.bytes.size() + 4096);
  }
}

}  // namespace
}  // namespace tavlo
