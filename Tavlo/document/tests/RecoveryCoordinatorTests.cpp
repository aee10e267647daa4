// Crash recovery end to end without a display: a real store in a private
// folder, the manual executor's virtual clock as the timer, alerts answered by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Tavlo/document/RecoveryCoordinator.h"
#include "Tavlo/document/tests/DocumentFixture.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/tests/TestPackages.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::testing::RecoveryCoordinatorTests {
namespace {

class FakeAlerts : public AlertPresenter {
 public:
  void present(Alert alert, Completion completion) override {
    alerts.push_back(std::move(alert));
    pending.push_back(std::move(completion));
  }
  void answer(std::size_t button) {
    ASSERT_FALSE(pending.empty());
    auto completion = std::move(pending.front());
    pending.pop_front();
    completion(button, "");
  }
  std::vector<Alert> alerts;
  std::deque<Completion> pending;
};

class RecoveryTest : public DocumentTest {
 protected:
  std::unique_ptr<RecoveryCoordinator> coordinator(DocumentController& documents) {
    return std::make_unique<RecoveryCoordinator>(documents, RecoveryStore(path("Recovery")), alerts);
  }
  // One timer tick, and the queue run out.
  void tick(RecoveryCoordinator& recovery) {
    executor.advance(RecoveryCoordinator::interval);
    recovery.waitForQueue();
  }
  FakeAlerts alerts;
};

std::string cellText(const Workbook& book, const char* a1) {
  const Cell* cell = book.sheet(0).cells.find(at(a1));
  return cell ? editText(*cell, *book.styles, book.dateSystem) : "";
}

TEST_F(RecoveryTest, AnEditedDocumentIsOfferedAfterACrashAndRestoredEdited) {
  std::string file = writeBook("Budget.xlsx", makeBook({"Plan"}));
  {
    DocumentController before(environment);
    auto recovery = coordinator(before);
    recovery->start(true);
    EXPECT_TRUE(alerts.alerts.empty());
    auto document = before.openDocument(file);
    typeInto(*document, "A1", "unsaved");
    tick(*recovery);
    ASSERT_EQ(recovery->store().entries().size(), 1u);
    tick(*recovery);  // same revision: nothing new
    EXPECT_EQ(recovery->store().entries()[0].originalPath, file);
    EXPECT_EQ(openpyxlCell(recovery->store().dataURL(document->recoveryID()), "Plan", "A1"), "unsaved");
  }  // the "crash": nothing removes the snapshot
  DocumentController after(environment);
  auto recovery = coordinator(after);
  recovery->start(true);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].messageText,
            "Tavlo quit before \u201C"
            "Budget.xlsx\u201D was saved.");
  EXPECT_EQ(alerts.alerts[0].buttons, (std::vector<std::string>{"Restore", "Not Now", "Discard"}));
  alerts.answer(0);
  ASSERT_EQ(after.documents().size(), 1u);
  auto restored = after.documents()[0];
  EXPECT_EQ(cellText(restored->session()->workbook(), "A1"), "unsaved");
  EXPECT_EQ(restored->displayName(), "Budget (Recovered)");
  EXPECT_FALSE(restored->filePath());
  EXPECT_EQ(restored->recoveredFrom, file);
  EXPECT_TRUE(restored->isEdited());
  EXPECT_EQ(windows.last->shown, 1);
  EXPECT_TRUE(recovery->store().entries().empty());
  // The next tick protects the restored work under its own id.
  tick(*recovery);
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  EXPECT_EQ(recovery->store().entries()[0].id, restored->recoveryID());
  // Its Save As proposes the file's name and folder.
  restored->saveDocumentAs(nullptr);
  EXPECT_EQ(windows.last->panels.back().proposedName, "Budget (Recovered)");
  EXPECT_EQ(windows.last->panels.back().directory, folder);
  windows.last->choose(SavePanelChoice{path("Budget 2.xlsx"), DocumentLoader::workbookType});
  EXPECT_FALSE(restored->recoveredFrom);
  EXPECT_TRUE(restored->backedUp());
  // Saved under a file of its own, it goes by that file's name (title, close
  // question, later snapshots).
  EXPECT_EQ(restored->displayName(), "Budget 2.xlsx");
  recovery->waitForQueue();
  EXPECT_TRUE(recovery->store().entries().empty());
  typeInto(*restored, "A1", "later");
  tick(*recovery);
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  EXPECT_EQ(recovery->store().entries()[0].displayName, "Budget 2.xlsx");
}

TEST_F(RecoveryTest, NotNowKeepsTheSnapshotsAndDiscardRemovesThem) {
  RecoveryStore store(path("Recovery"));
  for (int i = 0; i < 3; ++i) {
    auto bytes = XLSXWriter::newPackage(makeBook(), Clock::now()).data;
    store.save(std::string(bytes.begin(), bytes.end()),
               {UUID::random(), std::nullopt, "Book" + std::to_string(i) + ".xlsx", Clock::now()});
  }
  {
    DocumentController documents(environment);
    auto recovery = coordinator(documents);
    recovery->start(true);
    EXPECT_EQ(alerts.alerts.back().messageText, "Tavlo quit before 3 documents were saved.");
    alerts.answer(1);
    EXPECT_EQ(store.entries().size(), 3u);
    EXPECT_TRUE(documents.documents().empty());
  }
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(false);  // launched by the AI helper: no alert until activation, then once
  EXPECT_EQ(alerts.alerts.size(), 1u);
  recovery->applicationDidBecomeActive();
  recovery->applicationDidBecomeActive();
  EXPECT_EQ(alerts.alerts.size(), 2u);
  alerts.answer(2);
  EXPECT_TRUE(store.entries().empty());
  EXPECT_TRUE(documents.documents().empty());
}

TEST_F(RecoveryTest, SavedOrUndoneWorkLosesItsSnapshot) {
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(true);
  auto document = documents.openDocument(writeBook("u.xlsx", makeBook()));
  typeInto(*document, "A1", "1");
  tick(*recovery);
  EXPECT_EQ(recovery->store().entries().size(), 1u);
  document->undoManager()->undo();
  tick(*recovery);
  EXPECT_TRUE(recovery->store().entries().empty());
  typeInto(*document, "A1", "2");
  tick(*recovery);
  EXPECT_EQ(recovery->store().entries().size(), 1u);
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  EXPECT_EQ(saved, true);
  recovery->waitForQueue();
  EXPECT_TRUE(recovery->store().entries().empty());
  tick(*recovery);
  EXPECT_TRUE(recovery->store().entries().empty());
}

// The queue writes from copies that share storage with what the main thread
// keeps using: the workbook's grids and texts, the package and its shared
// strings, the style and format caches. Built with TAVLO_TSAN this runs under
// ThreadSanitizer.
TEST_F(RecoveryTest, SnapshotsAreWrittenOnTheQueueWhileTheMainThreadSaves) {
  Workbook book = makeBook({"Data", "More"});
  for (int row = 1; row <= 1500; ++row) {
    std::string n = std::to_string(row);
    type(book, 0, ("A" + n).c_str(), "item " + std::to_string(row % 40));
    type(book, 0, ("B" + n).c_str(), n + ".25");
    type(book, 1, ("A" + n).c_str(), "=Data!B" + n + "*2");
  }
  std::string file = writeBook("shared.xlsx", book);
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(true);
  auto document = documents.openDocument(file);
  for (int i = 0; i < 5; ++i) {
    typeInto(*document, "C1", "round " + std::to_string(i));
    recovery->snapshotEditedDocuments();  // the worker writes while the save below runs
    std::optional<bool> saved;
    document->saveDocument([&](bool ok) { saved = ok; });
    EXPECT_EQ(saved, true);
  }
  recovery->waitForQueue();
  EXPECT_TRUE(recovery->store().entries().empty()) << "each save removed the snapshot queued before it";
  EXPECT_EQ(cellText(XLSXReader::readContentsOf(file), "C1"), "round 4");

  typeInto(*document, "C1", "unsaved");
  recovery->snapshotEditedDocuments();
  recovery->waitForQueue();
  auto entries = recovery->store().entries();
  ASSERT_EQ(entries.size(), 1u);
  Workbook snapshot = XLSXReader::readContentsOf(recovery->store().dataURL(entries[0].id));
  EXPECT_EQ(cellText(snapshot, "C1"), "unsaved");
  EXPECT_EQ(cellText(snapshot, "A7"), "item 7");
}

// The package of the workbook with its workbook part in the Strict namespace.
std::string strictPackage(const Workbook& book) {
  ZipArchive archive(XLSXWriter::newPackage(book, Clock::now()).data);
  ZipWriter writer;
  for (const auto& entry : archive.entries()) {
    auto contents = archive.contents(entry);
    std::string text(contents.begin(), contents.end());
    if (entry.name == "xl/workbook.xml") {
      std::string transitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
      auto at = text.find(transitional);
      if (at != std::string::npos)
        text.replace(at, transitional.size(), "http://purl.oclc.org/ooxml/spreadsheetml/main");
    }
    writer.addFile(entry.name, text, ZipWriter::Packing::deflate, entry.modified);
  }
  auto bytes = std::move(writer).finished();
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(RecoveryTest, AStrictPackageIsSnapshottedAsANewPackage) {
  std::string file = writeText("strict.xlsx", strictPackage(makeBook({"S"})));
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(true);
  auto document = documents.openDocument(file);
  typeInto(*document, "B3", "kept");
  windows.last->answer(0);  // the notice that it cannot be updated in place
  std::optional<bool> saved;
  document->saveDocument([&](bool ok) { saved = ok; });
  windows.last->answer(2);  // not replaced by a new package
  EXPECT_EQ(saved, false);
  tick(*recovery);
  auto entries = recovery->store().entries();
  ASSERT_EQ(entries.size(), 1u);
  Workbook snapshot = XLSXReader::readContentsOf(recovery->store().dataURL(entries[0].id));
  EXPECT_EQ(cellText(snapshot, "B3"), "kept");
  EXPECT_EQ(openpyxlCell(recovery->store().dataURL(entries[0].id), "S", "B3"), "kept");
}

TEST_F(RecoveryTest, AFailingStoreIsReportedOnceAndTriedAgainAtTheNextTick) {
  std::string file = writeBook("Budget.xlsx", makeBook({"Plan"}));
  writeText("Recovery", "a file where the store's folder belongs");
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  std::ostringstream errors;
  recovery->setErrorStream(errors);
  recovery->start(true);
  auto document = documents.openDocument(file);
  typeInto(*document, "A1", "unsaved");
  tick(*recovery);
  executor.runPending();
  tick(*recovery);
  executor.runPending();
  EXPECT_TRUE(recovery->store().entries().empty());
  const std::string logged = errors.str();
  EXPECT_NE(logged.find("Tavlo could not keep unsaved changes for recovery: "), std::string::npos) << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;

  std::filesystem::remove(path("Recovery"));
  tick(*recovery);
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  EXPECT_EQ(openpyxlCell(recovery->store().dataURL(document->recoveryID()), "Plan", "A1"), "unsaved");
}

// Standard error is not where a desktop user looks: the document's window says
// once that its changes are unprotected, and why, and once that they are kept again.
TEST_F(RecoveryTest, TheWindowIsToldOnceWhenItsChangesAreNotKeptAndOnceWhenTheyAreAgain) {
  std::string file = writeBook("Budget.xlsx", makeBook({"Plan"}));
  writeText("Recovery", "a file where the store's folder belongs");
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  std::ostringstream errors;
  recovery->setErrorStream(errors);
  recovery->start(true);
  auto document = documents.openDocument(file);
  std::shared_ptr<FakeWindow> window = windows.last;
  ASSERT_TRUE(window);
  typeInto(*document, "A1", "unsaved");
  tick(*recovery);
  executor.runPending();
  typeInto(*document, "A1", "still unsaved");
  tick(*recovery);
  executor.runPending();
  ASSERT_EQ(window->alerts.size(), 1u);
  const Alert& failing = window->alerts[0];
  EXPECT_EQ(failing.messageText,
            "Unsaved changes to \u201CBudget.xlsx\u201D aren't being kept for recovery.");
  EXPECT_EQ(failing.style, Alert::Style::warning);
  EXPECT_EQ(failing.buttons, std::vector<std::string>{"OK"});
  // Why: the folder and the system's reason, not a programmer's message.
  EXPECT_NE(failing.informativeText.find(path("Recovery")), std::string::npos) << failing.informativeText;
  EXPECT_NE(failing.informativeText.find(std::make_error_code(std::errc::not_a_directory).message()),
            std::string::npos)
      << failing.informativeText;
  EXPECT_EQ(failing.informativeText.find("filesystem error"), std::string::npos) << failing.informativeText;
  window->answer(0);

  std::filesystem::remove(path("Recovery"));
  tick(*recovery);
  executor.runPending();
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  ASSERT_EQ(window->alerts.size(), 2u);
  EXPECT_EQ(window->alerts[1].messageText,
            "Unsaved changes to \u201CBudget.xlsx\u201D are being kept for recovery again.");
  EXPECT_EQ(window->alerts[1].buttons, std::vector<std::string>{"OK"});
  window->answer(0);
  // Working on: nothing more to say.
  typeInto(*document, "A1", "kept");
  tick(*recovery);
  executor.runPending();
  EXPECT_EQ(window->alerts.size(), 2u);

  // A copy that does not verify is the workbook's own trouble: said in the
  // recovery copy's words, without advising a save that fails for the same reason.
  document->session()->performEdit("Typing", std::nullopt, [](Workbook& book) {
    book.definedNames = std::vector<DefinedName>{DefinedName{"Lost", "1", 5, {}}};
  });
  executor.runPending();
  tick(*recovery);
  executor.runPending();
  ASSERT_EQ(window->alerts.size(), 3u);
  const std::string& text = window->alerts[2].informativeText;
  EXPECT_TRUE(text.starts_with("Tavlo couldn't make a recovery copy of the workbook: the copy didn't read "
                               "back as what's in the window ("))
      << text;
  EXPECT_EQ(text.find(".."), std::string::npos) << text;
  EXPECT_EQ(text.find("original file"), std::string::npos) << text;
  EXPECT_EQ(text.find("Saving"), std::string::npos) << text;
}

TEST_F(RecoveryTest, TemporariesACrashLeftInOurFoldersGoAtStart) {
  std::filesystem::create_directories(path("Recovery"));
  std::filesystem::create_directories(path("Backups/a.xlsx (0000)"));
  writeText("Recovery/.X.xlsx.tavlo-abc123", "half");
  writeText("Recovery/kept.json", "{}");
  writeText("Backups/a.xlsx (0000)/.2024-01-01 00.00.00.xlsx.tavlo-q1w2e3", "half");
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(true);
  EXPECT_FALSE(std::filesystem::exists(path("Recovery/.X.xlsx.tavlo-abc123")));
  EXPECT_TRUE(std::filesystem::exists(path("Recovery/kept.json")));
  EXPECT_TRUE(std::filesystem::is_empty(path("Backups/a.xlsx (0000)")));
}

// Snapshots are verified as saves are. A package with a damaged part that
// nothing reads is snapshotted as a sound new package; a snapshot that does
// not verify is not kept, and the one before it stays.
TEST_F(RecoveryTest, SnapshotsAreVerifiedAsSavesAre) {
  std::vector<std::uint8_t> bytes = XLSXWriter::newPackage(makeBook({"S"}), Clock::now()).data;
  patchCentralRecord(bytes, "docProps/core.xml", 16, 0x1234);
  const std::string file = writeText("damaged.xlsx", std::string(bytes.begin(), bytes.end()));
  DocumentController documents(environment);
  auto recovery = coordinator(documents);
  recovery->start(true);
  auto document = documents.openDocument(file);
  typeInto(*document, "B3", "first");
  tick(*recovery);
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  const std::string snapshot = recovery->store().dataURL(document->recoveryID());
  const DocumentLoader::Loaded first = DocumentLoader::load(snapshot, DocumentLoader::workbookType);
  EXPECT_FALSE(first.updateRefusal);
  EXPECT_EQ(cellText(first.workbook, "B3"), "first");

  // A name scoped to a sheet the workbook lacks cannot be written, so no
  // package of this workbook reads back as it.
  document->session()->performEdit("Typing", std::nullopt, [](Workbook& book) {
    type(book, 0, "B3", "second");
    book.definedNames = std::vector<DefinedName>{DefinedName{"Lost", "1", 5, {}}};
  });
  executor.runPending();
  tick(*recovery);
  ASSERT_EQ(recovery->store().entries().size(), 1u);
  EXPECT_EQ(cellText(DocumentLoader::load(snapshot, DocumentLoader::workbookType).workbook, "B3"), "first");
}

}  // namespace
}  // namespace tavlo::testing::RecoveryCoordinatorTests
