// Saving documents: faults at every step leave the original alone, links and
// modes are kept, backups come before the first overwrite, changes by other
// programs are asked about, text tables keep their layout and type.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "Tavlo/document/SaveSafetyError.h"
#include "Tavlo/document/tests/DocumentFixture.h"
#include "Tavlo/session/SheetCommands.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/tests/PartBytes.h"
#include "TavloFiles/tests/TestPackages.h"
#include "display/tests/FakeMeasurer.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::testing::SafeSavingTests {
namespace {

class SafeSavingTest : public DocumentTest {
 protected:
  // A file that opens without a word but whose package fails its first save
  // of its own for `refusal`: Save As then writes a new package beside the
  // untouched original, and a Save over the file is refused for it, after
  // which the next Save asks, giving `reason`.
  void expectRefusalFoundByTheSave(const std::string& file, const XLSXWriteError& refusal,
                                   const std::string& reason);
};

// Saves the document to its own file and reports whether it saved.
bool save(WorkbookDocument& document) {
  std::optional<bool> saved;
  document.saveDocument([&](bool ok) { saved = ok; });
  EXPECT_TRUE(saved.has_value());
  return saved.value_or(false);
}

std::string cellText(const Workbook& book, const char* a1) {
  const Cell* cell = book.sheet(0).cells.find(at(a1));
  return cell ? editText(*cell, *book.styles, book.dateSystem) : "";
}

TEST_F(SafeSavingTest, AFailureAtEveryStepLeavesTheOriginalAndTheDocumentEdited) {
  using Step = SafeReplace::Step;
  struct Case {
    Step step;
    int error;
  } cases[] = {
      {Step::createTemporary, EACCES}, {Step::write, EIO}, {Step::write, ENOSPC}, {Step::flush, EIO},
      {Step::readBack, EIO},           {Step::verify, 0},  {Step::rename, EXDEV},
  };
  for (const auto& c : cases) {
    std::string file = writeBook("f.xlsx", makeBook());
    std::string before = FileIO::readFile(file);
    auto document = controller.openDocument(file);
    typeInto(*document, "A1", "changed");
    Workbook baseline = *document->baseline();
    environment.saveFaults = [&](Step step) {
      if (step != c.step) return;
      if (c.error == 0) throw XLSXWriteError::verificationFailed("injected");
      throw std::filesystem::filesystem_error("injected", std::error_code(c.error, std::generic_category()));
    };
    EXPECT_FALSE(save(*document)) << int(c.step);
    environment.saveFaults = nullptr;
    EXPECT_EQ(FileIO::readFile(file), before) << int(c.step);
    EXPECT_TRUE(document->isEdited());
    EXPECT_EQ(*document->baseline(), baseline);
    EXPECT_FALSE(document->pendingSave());
    EXPECT_EQ(windows.last->errors.size(), 1u);
    EXPECT_EQ(listing(), std::vector<std::string>{"f.xlsx"}) << int(c.step);
    // The next save compares against the old baseline again and succeeds.
    EXPECT_TRUE(save(*document));
    EXPECT_FALSE(document->isEdited());
    EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "A1"), "changed");
    controller.closeDocument(document);
  }
}

// A file marked read-only (no write permission, as chmod a-w leaves it) is
// the user's protection: the save is refused, even where renaming over it
// would work.
TEST_F(SafeSavingTest, AReadOnlyFileIsNotReplaced) {
  std::string file = writeBook("locked.xlsx", makeBook());
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  std::string before = FileIO::readFile(file);
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "changed");
  EXPECT_FALSE(save(*document));
  ASSERT_EQ(windows.last->errors.size(), 1u);
  try {
    std::rethrow_exception(windows.last->errors[0]);
  } catch (const std::filesystem::filesystem_error& failure) {
    EXPECT_EQ(failure.code(), std::errc::permission_denied);
  } catch (...) {
    ADD_FAILURE() << "not a file error";
  }
  EXPECT_EQ(FileIO::readFile(file), before);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(listing(), std::vector<std::string>{"locked.xlsx"});
}

TEST_F(SafeSavingTest, ALinkedTargetIsWrittenThroughAndStaysALinkWithItsMode) {
  std::string file = writeBook("real.xlsx", makeBook());
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.xlsx", path("link.xlsx").c_str()), 0);
  auto document = controller.openDocument(path("link.xlsx"));
  typeInto(*document, "A1", "7");
  EXPECT_TRUE(save(*document));
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.xlsx")));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "A1"), "7");
  EXPECT_EQ(listing(), (std::vector<std::string>{"link.xlsx", "real.xlsx"}));
}

TEST_F(SafeSavingTest, OneBackupBeforeTheFirstOverwriteAndOneForEveryExport) {
  std::string file = writeBook("b.xlsx", makeBook());
  std::string original = FileIO::readFile(file);
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "1");
  EXPECT_TRUE(save(*document));
  typeInto(*document, "A1", "2");
  EXPECT_TRUE(save(*document));
  auto backups = environment.backups.backups(file);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(FileIO::readFile(backups[0]), original);
  EXPECT_TRUE(document->backedUp());

  std::string copy = writeBook("copy.xlsx", makeBook());
  Workbook baseline = *document->baseline();
  for (int i = 0; i < 2; ++i) {
    environment.now = [i] { return Clock::now() + std::chrono::hours(i + 1); };
    document->saveDocumentTo(nullptr);
    windows.last->choose(SavePanelChoice{copy, DocumentLoader::workbookType});
  }
  EXPECT_EQ(environment.backups.backups(copy).size(), 2u);
  EXPECT_EQ(*document->baseline(), baseline);
  EXPECT_EQ(*document->filePath(), file);
}

TEST_F(SafeSavingTest, ABackupThatFailsStopsTheSaveBeforeAnythingIsWritten) {
  std::string file = writeBook("c.xlsx", makeBook());
  std::string before = FileIO::readFile(file);
  writeText("NotAFolder", "x");
  environment.backups.root = path("NotAFolder");
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "1");
  EXPECT_FALSE(save(*document));
  ASSERT_EQ(windows.last->errors.size(), 1u);
  EXPECT_TRUE(holds<SaveSafetyError>(windows.last->errors[0]));
  EXPECT_EQ(FileIO::readFile(file), before);
  EXPECT_TRUE(document->isEdited());
}

// A named pipe chosen in Save As: the save ends at once with an error (the
// backup neither waits for a writer nor reads from it), nothing is written,
// and the document stays as it was.
TEST_F(SafeSavingTest, SavingAsOntoANamedPipeIsRefusedAtOnce) {
  auto document = controller.openDocument(writeBook("e.xlsx", makeBook()));
  typeInto(*document, "A1", "1");
  ASSERT_EQ(::mkfifo(path("pipe.xlsx").c_str(), 0600), 0);
  document->saveDocumentAs(nullptr);
  windows.last->choose(SavePanelChoice{path("pipe.xlsx"), DocumentLoader::workbookType});
  EXPECT_EQ(windows.last->errors.size(), 1u);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(*document->filePath(), path("e.xlsx"));
  EXPECT_TRUE(environment.backups.backups(path("pipe.xlsx")).empty());
  EXPECT_EQ(listing(), (std::vector<std::string>{"e.xlsx", "pipe.xlsx"}));
}

TEST_F(SafeSavingTest, AFileChangedByAnotherProgramIsAskedAbout) {
  std::string file = writeBook("d.xlsx", makeBook());
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "mine");
  EXPECT_TRUE(save(*document));  // backed up once
  auto recorded = *document->fileModificationDate();
  struct Case {
    std::chrono::microseconds apart;
    bool asks;
  } cases[] = {{std::chrono::microseconds(500), false}, {std::chrono::microseconds(2000), true}};
  for (const auto& c : cases) {
    document->setFileModificationDate(recorded - c.apart);
    typeInto(*document, "A1", "again");
    std::size_t alerts = windows.last->alerts.size();
    std::optional<bool> saved;
    document->saveDocument([&](bool ok) { saved = ok; });
    EXPECT_EQ(windows.last->alerts.size(), alerts + (c.asks ? 1 : 0));
    if (c.asks) {
      EXPECT_EQ(windows.last->alerts.back().messageText,
                "\u201Cd.xlsx\u201D was changed by another app after you opened it.");
      EXPECT_EQ(windows.last->alerts.back().buttons,
                (std::vector<std::string>{"Save As\u2026", "Overwrite", "Reload", "Cancel"}));
      windows.last->answer(1);  // Overwrite: the other program's version is backed up first
    }
    EXPECT_EQ(saved, true);
    recorded = *document->fileModificationDate();
  }
  EXPECT_EQ(environment.backups.backups(file).size(), 2u);

  document->setFileModificationDate(recorded - std::chrono::seconds(1));
  typeInto(*document, "A1", "cancelled");
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  windows.last->answer(3);
  EXPECT_EQ(saved, false);
  EXPECT_TRUE(document->isEdited());
}

// An export over the document's own file is Tavlo's own write: the next Save
// does not ask about a change "by another app".
TEST_F(SafeSavingTest, AnExportOverItsOwnFileIsNotTakenForAnotherProgramsChange) {
  std::string file = writeBook("e.xlsx", makeBook());
  struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);  // the export's date surely differs
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "exported");
  document->saveDocumentTo(nullptr);
  windows.last->choose(SavePanelChoice{file, DocumentLoader::workbookType});
  ASSERT_TRUE(windows.last->errors.empty());
  typeInto(*document, "A1", "saved");
  EXPECT_TRUE(save(*document));
  EXPECT_TRUE(windows.last->alerts.empty());
  EXPECT_EQ(openpyxlCell(file, "Sheet1", "A1"), "saved");
}

// Another program writes the file while it loads (here: while its columns
// are fitted, after the bytes were read). The date recorded must be the one
// of the bytes read, so the save asks instead of overwriting that change.
TEST_F(SafeSavingTest, AChangeWhileTheFileLoadsIsAskedAboutAtSave) {
  struct WritingMeasurer : TextMeasurer {
    double width(std::string_view text, const ResolvedFont& font, double pixelSize) const override {
      if (!file.empty()) {
        FileIO::replaceAtomically(file, "theirs\n", 0644);
        file.clear();
      }
      return fake.width(text, font, pixelSize);
    }
    int lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                  double width) const override {
      return fake.lineCount(text, font, pixelSize, width);
    }
    FakeMeasurer fake;
    mutable std::string file;
  } measurer;
  std::string file = writeText("w.csv", "mine\n");
  struct timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
  measurer.file = file;
  environment.measurer = &measurer;
  auto document = controller.openDocument(file);
  typeInto(*document, "A1", "changed");
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  ASSERT_EQ(windows.last->alerts.size(), 1u);
  EXPECT_EQ(windows.last->alerts[0].messageText,
            "\u201Cw.csv\u201D was changed by another app after you opened it.");
  windows.last->answer(3);
  EXPECT_EQ(FileIO::readFile(file), "theirs\n");
}

TEST_F(SafeSavingTest, ATextTableKeepsItsLayoutAndSavedAsTSVGetsTheStandardOne) {
  std::string bytes = "a;b\n1;2\n";
  std::string file = writeText("t.csv", bytes);
  auto document = controller.openDocument(file);
  typeInto(*document, "A2", "3");
  EXPECT_TRUE(save(*document));
  EXPECT_EQ(FileIO::readFile(file), "a;b\n3;2\n");
  EXPECT_EQ(document->fileType(), DocumentLoader::csvType);

  document->saveDocumentAs(nullptr);
  windows.last->choose(SavePanelChoice{path("t.tsv"), DocumentLoader::tsvType});
  EXPECT_EQ(FileIO::readFile(path("t.tsv")),
            "\xEF\xBB\xBF"
            "a\tb\r\n3\t2\r\n");
  EXPECT_EQ(*document->filePath(), path("t.tsv"));
  EXPECT_EQ(document->csvFormat()->delimiter, U'\t');
}

TEST_F(SafeSavingTest, ATextFileOfATypeNotWrittenRunsSaveAsAndNeverGetsAPackage) {
  std::string file = writeText("notes.txt", "1,2\n");
  auto document = std::make_shared<WorkbookDocument>(environment);
  document->read(file, DocumentLoader::workbookType);  // opened under another type name
  controller.addDocument(document);
  document->makeWindowControllers();
  typeInto(*document, "A1", "9");
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  ASSERT_EQ(windows.last->panels.size(), 1u);
  EXPECT_EQ(FileIO::readFile(file), "1,2\n");
  windows.last->choose(std::nullopt);
  EXPECT_EQ(saved, false);
  EXPECT_EQ(FileIO::readFile(file), "1,2\n");
}

TEST_F(SafeSavingTest, SeveralSheetsToATextTableAreAskedAboutAndOnlyTheCurrentSheetWritten) {
  Workbook book = makeBook({"Shown", "Hidden"});
  type(book, 0, "A1", "x");
  book.mutableSheet(1).visibility = SheetVisibility::hidden;
  auto document = controller.openDocument(writeBook("m.xlsx", book));
  document->saveDocumentAs(nullptr);
  windows.last->choose(SavePanelChoice{path("m.csv"), DocumentLoader::csvType});
  ASSERT_EQ(windows.last->alerts.size(), 1u);
  EXPECT_EQ(windows.last->alerts[0].messageText,
            "This workbook has 2 sheets, but a .csv file holds only one.");
  EXPECT_EQ(windows.last->alerts[0].buttons[1], "Save Only \u201CShown\u201D");
  windows.last->answer(1);
  EXPECT_EQ(FileIO::readFile(path("m.csv")),
            "\xEF\xBB\xBF"
            "x\r\n");
  EXPECT_EQ(document->session()->workbook().sheetCount(), 2u);
  EXPECT_EQ(document->baseline()->sheetCount(), 2u);
}

// "Save as .xlsx…" stops this save; on the next turn a panel offers a
// workbook beside the text table, which stays as it was.
TEST_F(SafeSavingTest, FormattingACSVCannotKeepIsAskedAboutAndSaveAsXLSXWritesAWorkbookBesideIt) {
  std::string file = writeText("t.csv", "a,b\n1,2\n");
  auto document = controller.openDocument(file);
  document->session()->performEdit("Freeze", std::nullopt, [](Workbook& book) {
    book.mutableSheet(0).frozen = FrozenPanes{1, 0};
  });
  executor.runPending();
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  auto window = windows.last;
  ASSERT_EQ(window->alerts.size(), 1u);
  EXPECT_EQ(window->alerts[0].messageText, "A .csv file can't keep the formatting of \u201Ct\u201D.");
  EXPECT_EQ(window->alerts[0].buttons,
            (std::vector<std::string>{"Save as .xlsx\u2026", "Save Only the Data", "Cancel"}));
  window->answer(0);
  EXPECT_EQ(saved, false);
  EXPECT_TRUE(window->errors.empty()) << "a cancelled save shows nothing";
  EXPECT_TRUE(window->panels.empty()) << "the panel comes on the next turn";
  executor.runPending();
  ASSERT_EQ(window->panels.size(), 1u);
  EXPECT_EQ(window->panels[0].directory, folder);
  EXPECT_EQ(window->panels[0].proposedName, "t");
  EXPECT_EQ(window->panels[0].types, std::vector<std::string>{DocumentLoader::workbookType});
  window->choose(SavePanelChoice{path("t.xlsx"), DocumentLoader::workbookType});
  EXPECT_EQ(FileIO::readFile(file), "a,b\n1,2\n");
  EXPECT_EQ(*document->filePath(), path("t.xlsx"));
  EXPECT_EQ(document->fileType(), DocumentLoader::workbookType);
  EXPECT_FALSE(document->isEdited());
  EXPECT_EQ(openpyxlCell(path("t.xlsx"), "t", "B2"), "2");
}

// "Save As…" and "Reload" after a change by another program stop this save
// and run on the next turn; the other program's file stays as it is.
TEST_F(SafeSavingTest, SaveAsAndReloadAfterAnExternalChangeRunOnTheNextTurn) {
  for (std::size_t button : {0u, 2u}) {
    std::string file = writeBook("x.xlsx", makeBook());
    auto document = controller.openDocument(file);
    typeInto(*document, "A1", "mine");
    Workbook theirs = makeBook();
    type(theirs, 0, "B1", "theirs");
    writeBook("x.xlsx", theirs);
    document->setFileModificationDate(*modificationDate(file) - std::chrono::seconds(1));
    std::optional<bool> saved;
    document->saveDocument([&](bool ok) { saved = ok; });
    auto window = windows.last;
    window->answer(button);
    EXPECT_EQ(saved, false) << button;
    EXPECT_TRUE(window->panels.empty()) << button;
    EXPECT_TRUE(document->isEdited()) << button;
    executor.runPending();
    if (button == 0) {
      ASSERT_EQ(window->panels.size(), 1u);
      window->choose(std::nullopt);
      EXPECT_TRUE(document->isEdited());
    } else {
      EXPECT_EQ(cellText(document->session()->workbook(), "B1"), "theirs");
      EXPECT_EQ(cellText(document->session()->workbook(), "A1"), "");
      EXPECT_FALSE(document->isEdited());
    }
    EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "B1"), "theirs") << button;
    controller.closeDocument(document);
  }
}

TEST_F(SafeSavingTest, AfterASaveTheStructureLocksAreAskedAfresh) {
  auto document = controller.openDocument(writeBook("l.xlsx", makeBook()));
  document->structureLock(document->session()->workbook().sheet(0).id);
  typeInto(*document, "A1", "1");
  EXPECT_TRUE(save(*document));
  EXPECT_EQ(document->cachedStructureLocks(), 0u);
}

TEST_F(SafeSavingTest, TheOpenCellEditIsSavedAndLeavesNothingUnsaved) {
  std::string file = writeBook("e.xlsx", makeBook());
  auto document = controller.openDocument(file);
  document->session()->setEditing(CellEditing{at("C3"), "12"});
  EXPECT_TRUE(save(*document));
  executor.runPending();  // the turn ends
  EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "C3"), "12");
  EXPECT_FALSE(document->isEdited());
  document->undoManager()->undo();
  EXPECT_TRUE(document->isEdited());
}

// What an input method is composing in the open edit is part of what is saved.
TEST_F(SafeSavingTest, TheOpenEditIsSavedWithItsComposition) {
  std::string file = writeBook("composed.xlsx", makeBook());
  auto document = controller.openDocument(file);
  SheetSession& session = *document->session();
  session.setEditing(CellEditing{at("C3"), "1"});
  session.keepComposition = [&session] { session.modifyEditing([](CellEditing& e) { e.text += "2"; }); };
  EXPECT_TRUE(save(*document));
  EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "C3"), "12");
}

// A renamed sheet is followed into the chart that plots it, save after save;
// the sheet a pivot cache names (where no formula rewrite reaches) is neither
// renamed nor deleted.
TEST_F(SafeSavingTest, RenamedSheetsAreFollowedIntoTheChartThatPlotsThem) {
  const std::vector<Part> parts = {
      {"_rels/.rels", rootRels()},
      {"[Content_Types].xml", contentTypes},
      {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}, {"Report", "2", "rId2"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "worksheet", "worksheets/sheet2.xml"}})},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>")},
      {"xl/worksheets/sheet2.xml", worksheet("<row r=\"1\"><c r=\"A1\"><v>6</v></c></row>")},
      {"xl/charts/chart1.xml", "<c:chartSpace xmlns:c=\"urn:chart\"><c:f>'Data'!$A$1</c:f></c:chartSpace>"},
      {"xl/pivotCache/pivotCacheDefinition1.xml",
       "<pivotCacheDefinition xmlns=\"" + mainNS +
           "\"><cacheSource type=\"worksheet\">"
           "<worksheetSource ref=\"A1:A2\" sheet=\"Report\"/></cacheSource></pivotCacheDefinition>"},
  };
  const std::vector<std::uint8_t> bytes = zipOf(parts);
  std::string file = writeText("chart.xlsx", std::string(bytes.begin(), bytes.end()));
  auto document = controller.openDocument(file);
  SheetSession& session = *document->session();
  EXPECT_THROW(session.renameSheet(1, "Summary"), SheetNameLockedError);
  EXPECT_THROW(session.deleteSheet(1), SheetNameLockedError);
  EXPECT_FALSE(document->isEdited());

  const auto chart = [&] {
    return textOf(*ZipArchive(bytesOf(FileIO::readFile(file))).contents("xl/charts/chart1.xml"));
  };
  session.renameSheet(0, "Sales Data");
  executor.runPending();
  EXPECT_TRUE(save(*document));
  EXPECT_NE(chart().find("<c:f>'Sales Data'!$A$1</c:f>"), std::string::npos) << chart();
  session.renameSheet(0, "Q1");
  executor.runPending();
  EXPECT_TRUE(save(*document));
  EXPECT_NE(chart().find("<c:f>'Q1'!$A$1</c:f>"), std::string::npos) << chart();
}

// A text longer than a cell holds is shown cut. A save after typing into
// another cell of its sheet keeps the whole item a cell referred to, and
// never gives that item to another cell whose text only begins the same.
TEST_F(SafeSavingTest, ALongSharedTextKeepsItsWholeTextWhenItsSheetIsSaved) {
  const std::string whole = std::string(40000, 'x') + "end";
  const std::vector<Part> parts = {
      {"_rels/.rels", rootRels()},
      {"[Content_Types].xml", contentTypes},
      {"xl/workbook.xml", workbookXML({{"Data", "1", "rId1"}})},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                           {"rId2", "sharedStrings", "sharedStrings.xml"}})},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + mainNS + "\"><si><t>" + whole + "</t></si></sst>"},
      {"xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                             "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" +
                                             std::string(40000, 'x') + "other</t></is></c></row>")},
  };
  const std::vector<std::uint8_t> bytes = zipOf(parts);
  std::string file = writeText("long.xlsx", std::string(bytes.begin(), bytes.end()));
  auto document = controller.openDocument(file);
  executor.runPending();
  typeInto(*document, "B1", "typed");
  EXPECT_TRUE(save(*document));
  ZipArchive saved(bytesOf(FileIO::readFile(file)));
  const std::string strings = textOf(*saved.contents("xl/sharedStrings.xml"));
  const std::string sheet = textOf(*saved.contents("xl/worksheets/sheet1.xml"));
  EXPECT_NE(strings.find("<si><t>" + whole + "</t></si>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A1\" t=\"s\"><v>0</v></c>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<c r=\"A2\" t=\"s\"><v>0</v></c>"), std::string::npos) << sheet;
}

TEST_F(SafeSavingTest, OpenpyxlReadsTheSavedFile) {
  std::string file = writeBook("o.xlsx", makeBook({"Data", "More"}));
  auto document = controller.openDocument(file);
  typeInto(*document, "B2", "41.5");
  EXPECT_TRUE(save(*document));
  EXPECT_EQ(openpyxlCell(file, "Data", "B2"), "41.5");
}

// The new package of a one-sheet workbook made unfit for a save of its own,
// as other programs' files sometimes are.
enum class Unfit { badPropertiesCRC, badContentTypesCRC, unknownCompression, noContentTypes, strict };

std::string unfitPackage(Unfit kind) {
  ZipArchive archive(XLSXWriter::newPackage(makeBook(), Clock::now()).data);
  ZipWriter writer;
  for (const auto& entry : archive.entries()) {
    auto contents = archive.contents(entry);
    std::string text(contents.begin(), contents.end());
    if (kind == Unfit::noContentTypes && entry.name == "[Content_Types].xml") continue;
    if (kind == Unfit::strict && entry.name == "xl/workbook.xml") {
      const std::string transitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
      text.replace(text.find(transitional), transitional.size(),
                   "http://purl.oclc.org/ooxml/spreadsheetml/main");
    }
    writer.addFile(entry.name, text, ZipWriter::Packing::deflate, entry.modified);
  }
  writer.addFile("xl/media/extra.bin", "bytes nothing reads", ZipWriter::Packing::deflate,
                 DOSDateTime::earliest());
  std::vector<std::uint8_t> bytes = std::move(writer).finished();
  if (kind == Unfit::badPropertiesCRC) patchCentralRecord(bytes, "docProps/core.xml", 16, 0x1234);
  if (kind == Unfit::badContentTypesCRC) patchCentralRecord(bytes, "[Content_Types].xml", 16, 0x1234);
  if (kind == Unfit::unknownCompression) patchCentralRecord(bytes, "xl/media/extra.bin", 10, 14);
  return std::string(bytes.begin(), bytes.end());
}

// A file that opens but whose package cannot take a save of its own says so
// once, and Save As writes a new package of what the window shows beside the
// untouched original.
TEST_F(SafeSavingTest, AFileThatCannotBeUpdatedIsSavedUnderANewNameAsANewPackage) {
  for (Unfit kind : {Unfit::badPropertiesCRC, Unfit::badContentTypesCRC, Unfit::unknownCompression,
                     Unfit::noContentTypes, Unfit::strict}) {
    const std::string file = writeText("unfit.xlsx", unfitPackage(kind));
    const std::string before = FileIO::readFile(file);
    auto document = controller.openDocument(file);
    auto window = windows.last;
    executor.runPending();
    ASSERT_EQ(window->alerts.size(), 1u) << int(kind);
    EXPECT_EQ(window->alerts[0].messageText,
              "\u201Cunfit.xlsx\u201D can be viewed and saved under a new name, but not updated in place.");
    EXPECT_TRUE(window->alerts[0].informativeText.ends_with(
        " Save As writes a new file with what Tavlo shows and leaves this one as it is. What Tavlo doesn't "
        "show is left out of the new file: comments, drop-down lists and other data validation, conditional "
        "formatting, hyperlinks, tables, charts and pictures."))
        << window->alerts[0].informativeText;
    window->answer(0);
    typeInto(*document, "B2", "kept");
    std::optional<bool> saved;
    document->saveDocumentAs([&](bool ok) { saved = ok; });
    const std::string copy = path("copy.xlsx");
    window->choose(SavePanelChoice{copy, DocumentLoader::workbookType});
    EXPECT_EQ(saved, true) << int(kind);
    EXPECT_EQ(window->alerts.size(), 1u) << int(kind);  // nothing asked, nothing reported
    EXPECT_EQ(FileIO::readFile(file), before) << int(kind);
    const DocumentLoader::Loaded written = DocumentLoader::load(copy, DocumentLoader::workbookType);
    EXPECT_FALSE(written.updateRefusal) << int(kind);
    EXPECT_EQ(cellText(written.workbook, "B2"), "kept") << int(kind);
    EXPECT_FALSE(document->updateRefusal()) << int(kind);
    controller.closeDocument(document);
  }
}

// Saving such a file over itself asks first: Cancel leaves it, Replace writes
// a new package in its place after backing it up. Without a window to ask,
// the save is refused for what is wrong with the original.
TEST_F(SafeSavingTest, SavingOverAFileThatCannotBeUpdatedAsksFirst) {
  const std::string file = writeText("unfit.xlsx", unfitPackage(Unfit::badPropertiesCRC));
  const std::string before = FileIO::readFile(file);
  auto document = controller.openDocument(file);
  auto window = windows.last;
  executor.runPending();
  window->answer(0);  // the notice
  typeInto(*document, "B2", "kept");

  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  ASSERT_EQ(window->alerts.size(), 2u);
  EXPECT_EQ(window->alerts[1].messageText, "\u201Cunfit.xlsx\u201D can't be updated in place.");
  EXPECT_TRUE(window->alerts[1].informativeText.ends_with(
      " Replace writes a new file in its place with what Tavlo shows (Tavlo backs up the current file "
      "first). "
      "What Tavlo doesn't show is left out of it: comments, drop-down lists and other data validation, "
      "conditional formatting, hyperlinks, tables, charts and pictures. Save As keeps the current file as it "
      "is."))
      << window->alerts[1].informativeText;
  EXPECT_EQ(window->alerts[1].buttons, (std::vector<std::string>{"Save As\u2026", "Replace", "Cancel"}));
  window->answer(2);
  EXPECT_EQ(saved, false);
  EXPECT_EQ(FileIO::readFile(file), before);
  EXPECT_TRUE(window->errors.empty());

  saved.reset();
  document->saveDocument([&](bool ok) { saved = ok; });
  window->answer(1);
  EXPECT_EQ(saved, true);
  EXPECT_FALSE(document->isEdited());
  const DocumentLoader::Loaded written = DocumentLoader::load(file, DocumentLoader::workbookType);
  EXPECT_FALSE(written.updateRefusal);
  EXPECT_EQ(cellText(written.workbook, "B2"), "kept");
  EXPECT_FALSE(std::filesystem::is_empty(path("Backups")));
  controller.closeDocument(document);

  environment.windows = nullptr;
  const std::string alone = writeText("alone.xlsx", unfitPackage(Unfit::badPropertiesCRC));
  auto unseen = controller.openDocument(alone);
  typeInto(*unseen, "B2", "kept");
  std::exception_ptr error;
  unseen->saveToURL(alone, DocumentLoader::workbookType, SaveOperation::save,
                    [&](std::exception_ptr e) { error = e; });
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const XLSXWriteError& refusal) {
    EXPECT_EQ(refusal, XLSXWriteError::unreadablePart("docProps/core.xml"));
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
}

void SafeSavingTest::expectRefusalFoundByTheSave(const std::string& file, const XLSXWriteError& refusal,
                                                 const std::string& reason) {
  const std::string before = FileIO::readFile(file);
  const std::string name = std::filesystem::path(file).filename().string();
  auto document = controller.openDocument(file);
  auto window = windows.last;
  executor.runPending();
  EXPECT_TRUE(window->alerts.empty());
  typeInto(*document, "B2", "kept");
  std::optional<bool> saved;
  const std::string copy = path("copy.xlsx");
  document->saveDocumentAs([&](bool ok) { saved = ok; });
  window->choose(SavePanelChoice{copy, DocumentLoader::workbookType});
  EXPECT_EQ(saved, true);
  EXPECT_TRUE(window->errors.empty());
  EXPECT_EQ(cellText(XLSXReader::readContentsOf(copy), "B2"), "kept");
  EXPECT_EQ(FileIO::readFile(file), before);
  controller.closeDocument(document);

  document = controller.openDocument(file);
  window = windows.last;
  typeInto(*document, "B2", "kept");
  std::exception_ptr error;
  document->saveToURL(file, DocumentLoader::workbookType, SaveOperation::save,
                      [&](std::exception_ptr e) { error = e; });
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const XLSXWriteError& found) {
    EXPECT_EQ(found, refusal);
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
  EXPECT_EQ(FileIO::readFile(file), before);
  saved.reset();
  document->saveDocument([&](bool ok) { saved = ok; });
  ASSERT_EQ(window->alerts.size(), 1u);
  EXPECT_EQ(window->alerts[0].messageText, "\u201C" + name + "\u201D can't be updated in place.");
  EXPECT_TRUE(window->alerts[0].informativeText.starts_with(reason + " "))
      << window->alerts[0].informativeText;
  window->answer(2);
  EXPECT_EQ(saved, false);
  EXPECT_EQ(FileIO::readFile(file), before);
}

// A damaged part too large to be checked at open shows at the first save:
// Save As then writes a new package, and a Save over the file is refused for
// the damage in the original, after which the next Save asks.
TEST_F(SafeSavingTest, DamageTooLargeToCheckAtOpenIsFoundByTheSave) {
  ZipArchive archive(XLSXWriter::newPackage(makeBook(), Clock::now()).data);
  ZipWriter writer;
  for (const auto& entry : archive.entries()) {
    auto contents = archive.contents(entry);
    writer.addFile(entry.name, std::string(contents.begin(), contents.end()), ZipWriter::Packing::deflate,
                   entry.modified);
  }
  writer.addFile("xl/media/large.bin", std::string(std::size_t(65) << 20, '\0'), ZipWriter::Packing::deflate,
                 DOSDateTime::earliest());
  std::vector<std::uint8_t> bytes = std::move(writer).finished();
  patchCentralRecord(bytes, "xl/media/large.bin", 16, 0x1234);
  const std::string file = writeText("large.xlsx", std::string(bytes.begin(), bytes.end()));
  expectRefusalFoundByTheSave(file, XLSXWriteError::unreadablePart("xl/media/large.bin"),
                              "Part of it (xl/media/large.bin) can't be read.");
}

// A kept part the save must rewrite but cannot hold (a styles part padded
// with comments past what one part may hold) is no reason the workbook can
// never be saved: it is handled as damage found by the save. Many short
// comments, not one long one, keep the open quick; a little noise in each
// keeps the file's markup within what an open takes for its size.
TEST_F(SafeSavingTest, APartTooLargeToRewriteIsFoundByTheSave) {
  ZipArchive archive(XLSXWriter::newPackage(makeBook(), Clock::now()).data);
  ZipWriter writer;
  std::mt19937 noise(7);
  for (const auto& entry : archive.entries()) {
    auto contents = archive.contents(entry);
    std::string text(contents.begin(), contents.end());
    if (entry.name == "xl/styles.xml") {
      std::string padding;
      for (int i = 0; i < 65 << 10; ++i) {
        padding += "<!--";
        for (int k = 0; k < 64; ++k) padding += "0123456789abcdef"[noise() % 16];
        padding += std::string(953, 'x') + "-->";
      }
      text.insert(text.rfind("</"), padding);
    }
    writer.addFile(entry.name, text, ZipWriter::Packing::deflate, entry.modified);
  }
  std::vector<std::uint8_t> bytes = std::move(writer).finished();
  const std::string file = writeText("padded.xlsx", std::string(bytes.begin(), bytes.end()));
  expectRefusalFoundByTheSave(file, XLSXWriteError::partTooLarge("xl/styles.xml"),
                              "Part of it (xl/styles.xml) is too large for Tavlo to rewrite.");
}

}  // namespace
}  // namespace tavlo::testing::SafeSavingTests
