// Loading files into documents: text tables and packages, refusal of what is
// not a regular file, revert and the structure-lock cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "Tavlo/document/tests/DocumentFixture.h"
#include "TavloFiles/tests/TestPackages.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::testing::DocumentLoaderTests {
namespace {

using DocumentLoaderTest = DocumentTest;

// A text table loads as one sheet named after the file without its extension. It has no source
// package, and its csvFormat records how it was read, such as the "\n" line ending. With a
// measurer the columns get fitted widths; without one they stay empty.
TEST_F(DocumentLoaderTest, ATextTableIsOneSheetNamedAfterTheFileWithFittedColumns) {
  std::string file = writeText("Q1 figures.csv", "name,amount\nA rather long product name,12\n");
  FakeMeasurer measurer;
  auto loaded = DocumentLoader::load(file, std::nullopt, &measurer);
  ASSERT_EQ(loaded.workbook.sheetCount(), 1u);
  EXPECT_EQ(loaded.workbook.sheet(0).name, "Q1 figures");
  EXPECT_FALSE(loaded.source);
  ASSERT_TRUE(loaded.csvFormat);
  EXPECT_EQ(loaded.csvFormat->lineEnding, "\n");
  EXPECT_FALSE(loaded.workbook.sheet(0).columns->empty());
  // The same file is loaded again without a measurer, to show that widths come only from
  // measuring.
  auto plain = DocumentLoader::load(file, std::nullopt);
  EXPECT_TRUE(plain.workbook.sheet(0).columns->empty());
}

// A file name may hold what a sheet name may not; a package saved with such
// a sheet name is refused by other programs (openpyxl, Excel's repair).
TEST_F(DocumentLoaderTest, ATextTableSheetIsNamedAfterTheFileAsFarAsASheetNameAllows) {
  struct Case {
    std::string file;
    std::string sheet;
  } cases[] = {
      {"Sales 2024.csv", "Sales 2024"},
      {"Report: final?.csv", "Report final"},
      {"'quoted'.tsv", "quoted"},
      {std::string(40, 'x') + ".csv", std::string(31, 'x')},
      {std::string(30, 'y') + "'z.csv", std::string(30, 'y')},
      {"[*].csv", "Sheet1"},
  };
  // Traces for the cases: ':' and '?' are dropped from "Report: final?". The apostrophes around
  // 'quoted' go. Forty x's are cut to 31. Thirty y's followed by 'z lose both the z and the
  // apostrophe, leaving 30 y's. "[*]" leaves nothing usable, so the sheet falls back to "Sheet1".
  for (const auto& c : cases)
    EXPECT_EQ(DocumentLoader::load(writeText(c.file, "1\n"), std::nullopt).workbook.sheet(0).name, c.sheet)
        << c.file;

  // The text table is saved as a package and read back through openpyxl. This shows the file holds
  // the cleaned name "Report final" and that another reader accepts it.
  auto document = controller.openDocument(path("Report: final?.csv"));
  document->saveDocumentAs(nullptr);
  // saveDocumentAs queues a save panel on the fake window, and choose answers it, which carries
  // the save through.
  windows.last->choose(SavePanelChoice{path("report.xlsx"), DocumentLoader::workbookType});
  EXPECT_EQ(openpyxlCell(path("report.xlsx"), "Report final", "A1"), "1");
}

// A set csvFormat shows the text reader ran. The .TXT and .csv extensions pick it despite
// plain-text and workbook type names. The unknown .dat extension is picked up by its delimited
// type name.
TEST_F(DocumentLoaderTest, TheTypeNameOrTheExtensionPicksTheReader) {
  std::string upper = writeText("DATA.TXT", "1\t2\n");
  EXPECT_TRUE(DocumentLoader::load(upper, std::string("public.plain-text")).csvFormat);
  std::string csv = writeText("plain.csv", "1,2\n");
  EXPECT_TRUE(DocumentLoader::load(csv, std::string(DocumentLoader::workbookType)).csvFormat);
  std::string odd = writeText("table.dat", "1;2\n");
  EXPECT_TRUE(DocumentLoader::load(odd, std::string("com.example.delimited-text")).csvFormat);
}

// A1 holds 2 and A2 holds =A1*21. After loading, A2 keeps its formula text and its value is
// recomputed to 2*21 = 42. The stored column width comes back equal.
TEST_F(DocumentLoaderTest, FormulasOfAPackageAreRecalculatedAndStoredWidthsKept) {
  Workbook book = makeBook();
  type(book, 0, "A1", "2");
  type(book, 0, "A2", "=A1*21");
  book.mutableSheet(0).setColumnWidth(30.0, LineSpan{0, 0});
  auto loaded = DocumentLoader::load(writeBook("f.xlsx", book), std::nullopt);
  ASSERT_TRUE(loaded.source);
  const Cell* cell = loaded.workbook.sheet(0).cells.find(at("A2"));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(editText(*cell, *loaded.workbook.styles, loaded.workbook.dateSystem), "=A1*21");
  EXPECT_EQ(cell->value, CellValue::number(Decimal(42)));
  EXPECT_EQ(loaded.workbook.sheet(0).columns, book.sheet(0).columns);
}

// The session starts from what recalculating the file left, after opening
// and after a revert: the first typed value evaluates only the formulas it
// reaches (a text table holds none), and leaves the cells of a full
// recalculation.
TEST_F(DocumentLoaderTest, TheFirstEditAfterOpeningEvaluatesOnlyWhatItReaches) {
  // There are twenty rows with Bn = An*2. Typing 100 into A3 reaches only B3, so the package
  // expects one evaluated formula. The csv holds no formulas, so it expects zero.
  Workbook book = makeBook();
  for (int row = 1; row <= 20; ++row) {
    const std::string n = std::to_string(row);
    type(book, 0, ("A" + n).c_str(), n);
    type(book, 0, ("B" + n).c_str(), "=A" + n + "*2");
  }
  const struct {
    std::string file;
    std::int64_t evaluated;
  } cases[] = {{writeBook("open.xlsx", book), 1}, {writeText("open.csv", "1,2\n3,4\n"), 0}};
  for (const auto& c : cases) {
    auto document = controller.openDocument(c.file);
    // The same checks run right after opening and again after a revert, so the revert must also
    // leave a recalculated state behind.
    for (const char* step : {"opened", "reverted"}) {
      if (std::string_view(step) == "reverted") document->revert();
      SheetSession& session = *document->session();
      typeInto(*document, "A3", "100");
      EXPECT_FALSE(session.lastRecalculation().full) << c.file << " " << step;
      EXPECT_EQ(session.lastRecalculation().evaluated, c.evaluated) << c.file << " " << step;
      // Recalculating a copy from scratch must give an equal workbook. This shows the partial
      // evaluation left exactly what a full one would.
      Workbook full = session.workbook();
      Recalculator::recalculate(full);
      EXPECT_TRUE(full == session.workbook()) << c.file << " " << step;
    }
  }
}

// A FIFO, a folder and /dev/zero must each throw filesystem_error. The two-second bound shows the
// path's kind is checked before reading: opening a FIFO for reading blocks until a writer appears,
// and /dev/zero never ends.
TEST_F(DocumentLoaderTest, APathThatIsNotARegularFileIsRefusedAtOnce) {
  std::string fifo = path("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(DocumentLoader::load(fifo, std::nullopt), std::filesystem::filesystem_error);
  EXPECT_THROW(DocumentLoader::load(folder, std::nullopt), std::filesystem::filesystem_error);
  // Given the csv type, /dev/zero would go to the text reader. Its refusal therefore rests on the
  // kind of file, not on its type.
  EXPECT_THROW(DocumentLoader::load("/dev/zero", std::string(DocumentLoader::csvType)),
               std::filesystem::filesystem_error);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// Reading .txt and .csv files under the workbook type name still records the delimited type
// matching each extension.
TEST_F(DocumentLoaderTest, ATextTableOpenedUnderAWorkbookTypeKeepsADelimitedType) {
  std::string file = writeText("notes.txt", "1,2\n");
  auto document = std::make_shared<WorkbookDocument>(environment);
  document->read(file, DocumentLoader::workbookType);
  EXPECT_EQ(document->fileType(), DocumentLoader::delimitedTextType);
  document->read(writeText("t.csv", "1,2\n"), DocumentLoader::workbookType);
  EXPECT_EQ(document->fileType(), DocumentLoader::csvType);
}

// The broken package throws from read. The document keeps its earlier baseline (sheet "Kept") and
// its path.
TEST_F(DocumentLoaderTest, AFailedReadChangesNothing) {
  auto document = controller.openDocument(writeBook("a.xlsx", makeBook({"Kept"})));
  EXPECT_ANY_THROW(document->read(writeText("bad.xlsx", "PK broken"), DocumentLoader::workbookType));
  EXPECT_EQ(document->baseline()->sheet(0).name, "Kept");
  EXPECT_EQ(*document->filePath(), path("a.xlsx"));
}

// Before the revert there is a committed edit, an uncommitted cell edit, and a file changed on
// disk. The revert ends the cell edit and takes B2 from disk rather than A1. It also empties the
// undo history, clears the edited flag, and leaves backedUp false.
TEST_F(DocumentLoaderTest, RevertDropsTheOpenEditAndTheHistoryAndBacksUpAfresh) {
  std::string file = writeBook("r.xlsx", makeBook());
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "5");
  document->session()->beginEditing(CellEditing::Origin::typing, "typed but not entered");
  Workbook changed = makeBook();
  type(changed, 0, "B2", "on disk");
  writeBook("r.xlsx", changed);
  document->revert();
  EXPECT_FALSE(document->session()->editing());
  EXPECT_EQ(document->session()->workbook().sheet(0).cells.find(at("A1")), nullptr);
  EXPECT_NE(document->session()->workbook().sheet(0).cells.find(at("B2")), nullptr);
  EXPECT_FALSE(document->undoManager()->canUndo());
  EXPECT_FALSE(document->isEdited());
  EXPECT_FALSE(document->backedUp());
}

// Cells placed past the last row or column cannot be held: opening says so
// once, naming how many on which sheet, and a file without any says nothing.
TEST_F(DocumentLoaderTest, CellsPastTheEndOfASheetAreLeftOutAndTold) {
  // On Data, the cell in the last row is kept, and the row without r after it falls past the end
  // with 2 cells. On Wide, XFD1 is kept; the next cell (a formula) lies past XFD and counts, while
  // the empty <c/> does not. This gives 2 on Data and 1 on Wide.
  const std::vector<Part> parts = {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}, {"Fine", "2", "rId2"}, {"Wide", "3", "rId3"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet3.xml"}})},
      {"xl/worksheets/sheet1.xml",
       worksheet("<row r=\"1048576\"><c r=\"A1048576\"><v>1</v></c></row>"
                 "<row><c><v>2</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>")},
      {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
      {"xl/worksheets/sheet3.xml",
       worksheet("<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><f>1+1</f></c><c/></row>")}};
  const auto bytes = zipOf(parts);
  auto document = controller.openDocument(writeText("far.xlsx", std::string(bytes.begin(), bytes.end())));
  // The alert is posted through the executor, so pending work must run before the alerts are
  // checked.
  executor.runPending();
  ASSERT_EQ(windows.last->alerts.size(), 1u);
  EXPECT_EQ(windows.last->alerts[0].messageText,
            "\u201C"
            "far.xlsx\u201D has cells past the end of a sheet.");
  EXPECT_EQ(windows.last->alerts[0].informativeText,
            "A sheet ends at row 1,048,576 and column XFD. Tavlo left out what lies past that: 2 cells on "
            "\u201C"
            "Data\u201D and 1 cell on \u201CWide\u201D. Saving changes to these sheets removes those "
            "cells from the file.");
  EXPECT_EQ(document->session()->workbook().sheet(0).cells.count(), 1);
  EXPECT_EQ(document->session()->workbook().sheet(2).cells.count(), 1);
  // After the revert, the alert count stays at 1, so the revert does not repeat the warning.
  document->revert();
  executor.runPending();
  EXPECT_EQ(windows.last->alerts.size(), 1u);

  // The new document gets a new fake window, and a file with no cells past the end gives it no
  // alert.
  controller.openDocument(writeBook("near.xlsx", makeBook()));
  executor.runPending();
  EXPECT_TRUE(windows.last->alerts.empty());
}

// A text longer than a cell holds is read cut to 32,767 characters, and
// opening says so once, naming how many cells on which sheet.
TEST_F(DocumentLoaderTest, TextsLongerThanACellHoldsAreCutAndTold) {
  // At 40,000 characters the text exceeds the 32,767 limit. Data holds two such texts (an inline
  // string and a formula's cached string), Notes one, and Fine only a short one, so the alert
  // counts 2 cells on Data and 1 on Notes.
  const std::string longText(40000, 'x');
  const std::vector<Part> parts = {
      {"[Content_Types].xml", contentTypes},
      {"_rels/.rels", rootRels()},
      {"xl/workbook.xml",
       workbookXML({{"Data", "1", "rId1"}, {"Fine", "2", "rId2"}, {"Notes", "3", "rId3"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"},
                                           {"rId3", "worksheet", "worksheets/sheet3.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + longText +
                                             "</t></is></c>"
                                             "<c r=\"B1\" t=\"str\"><f>A1</f><v>" +
                                             longText + "</v></c></row>")},
      {"xl/worksheets/sheet2.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")},
      {"xl/worksheets/sheet3.xml",
       worksheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>")}};
  const auto bytes = zipOf(parts);
  auto document = controller.openDocument(writeText("long.xlsx", std::string(bytes.begin(), bytes.end())));
  executor.runPending();
  ASSERT_EQ(windows.last->alerts.size(), 1u);
  EXPECT_EQ(windows.last->alerts[0].messageText,
            "\u201C"
            "long.xlsx\u201D has cells with more text than a cell holds.");
  EXPECT_EQ(
      windows.last->alerts[0].informativeText,
      "A cell holds at most 32,767 characters. Tavlo shows the first 32,767 of longer texts: 2 cells on "
      "\u201C"
      "Data\u201D and 1 cell on \u201CNotes\u201D. Saving changes to these sheets may keep only what "
      "Tavlo shows.");
  const Cell* cut = document->session()->workbook().sheet(2).cells.find(*CellAddress::fromA1("A1"));
  ASSERT_TRUE(cut && cut->value.asText());
  // The text is cut to exactly its first 32,767 characters.
  EXPECT_EQ(*cut->value.asText(), std::string(32767, 'x'));
  document->revert();
  executor.runPending();
  EXPECT_EQ(windows.last->alerts.size(), 1u);
}

// The first query through the document adds one cached entry. The same query through the session
// leaves the count at 1. A text table reports no lock.
TEST_F(DocumentLoaderTest, StructureLocksAreCachedPerReadAndNoneForTextTables) {
  auto document = controller.openDocument(writeBook("s.xlsx", makeBook({"A", "B"})));
  std::int64_t id = document->session()->workbook().sheet(1).id;
  EXPECT_FALSE(document->structureLock(id));
  EXPECT_EQ(document->cachedStructureLocks(), 1u);
  EXPECT_FALSE(document->session()->structureLock(id));
  EXPECT_EQ(document->cachedStructureLocks(), 1u);
  auto table = controller.openDocument(writeText("t.csv", "1\n"));
  EXPECT_FALSE(table->structureLock(table->session()->workbook().sheet(0).id));
}

}  // namespace
}  // namespace tavlo::testing::DocumentLoaderTests
