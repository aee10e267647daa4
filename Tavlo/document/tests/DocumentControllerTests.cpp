// The document framework: type names, the list, opening twice, the edited flag.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tavlo/document/tests/DocumentFixture.h"

namespace tavlo::testing::DocumentControllerTests {
namespace {

using DocumentControllerTest = DocumentTest;

// The table fixes the rules typeForPath keeps. The extension is matched without regard to case
// ("XLSX", "Tsv" and "TXT" all count). A path with no extension falls back to the workbook type.
// "/a/.csv" is also a workbook, because a leading dot in the file name does not make an extension.
TEST(DocumentTypes, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/a/b.xlsx", DocumentLoader::workbookType},     {"/a/b.XLSX", DocumentLoader::workbookType},
      {"/a/b.csv", DocumentLoader::csvType},           {"/a/b.Tsv", DocumentLoader::tsvType},
      {"/a/b.TXT", DocumentLoader::delimitedTextType}, {"/a/noextension", DocumentLoader::workbookType},
      {"/a/.csv", DocumentLoader::workbookType},
  };
  // Streaming c.path into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(DocumentLoader::typeForPath(c.path), c.type) << c.path;
}

// Either signal is enough. A delimited extension such as .TXT or .csv wins even under a plain-text
// or workbook type name. A delimited type name wins even over .xlsx. With no path, the type name
// alone decides. A workbook type with no path, or a path with no type name, gives false.
TEST(DocumentTypes, DelimitedByTypeNameOrExtension) {
  EXPECT_TRUE(DocumentLoader::isDelimitedText("/x/a.TXT", std::string("public.plain-text")));
  EXPECT_TRUE(DocumentLoader::isDelimitedText("/x/a.csv", std::string(DocumentLoader::workbookType)));
  EXPECT_TRUE(DocumentLoader::isDelimitedText("/x/a.xlsx", std::string("com.example.delimited")));
  EXPECT_TRUE(DocumentLoader::isDelimitedText(std::nullopt, std::string(DocumentLoader::tsvType)));
  EXPECT_FALSE(DocumentLoader::isDelimitedText(std::nullopt, std::string(DocumentLoader::workbookType)));
  EXPECT_FALSE(DocumentLoader::isDelimitedText("/x/a.xlsx", std::nullopt));
}

// The symlink resolves to the already open file, so opening it returns the existing document
// instead of adding one. The list keeps opening order, and the last document opened (the csv)
// becomes current.
TEST_F(DocumentControllerTest, OpeningAnOpenFileReturnsItsDocumentAlsoThroughALink) {
  std::string file = writeBook("Budget.xlsx", makeBook({"One", "Two"}));
  ::symlink(file.c_str(), path("link.xlsx").c_str());
  auto first = controller.openDocument(file);
  auto second = controller.openDocument(path("link.xlsx"));
  auto other = controller.openDocument(writeText("t.csv", "1,2\n"));
  EXPECT_EQ(first, second);
  // Two entries, not three: the link added no document.
  EXPECT_EQ(controller.documents().size(), 2u);
  EXPECT_EQ(controller.documents()[0], first);
  EXPECT_EQ(controller.currentDocument(), other);
  EXPECT_EQ(first->displayName(), "Budget.xlsx");
  EXPECT_EQ(first->fileType(), DocumentLoader::workbookType);
  EXPECT_EQ(other->fileType(), DocumentLoader::csvType);
  EXPECT_EQ(first->fileModificationDate(), modificationDate(file));
  ASSERT_NE(first->session(), nullptr);
  EXPECT_EQ(first->session()->workbook().sheetCount(), 2u);
}

// Neither bytes that aren't a zip nor a path that doesn't exist leave a partial entry in the list
// after openDocument throws.
TEST_F(DocumentControllerTest, AFailedOpenAddsNothing) {
  std::string broken = writeText("broken.xlsx", "not a zip");
  EXPECT_ANY_THROW(controller.openDocument(broken));
  EXPECT_ANY_THROW(controller.openDocument(path("missing.xlsx")));
  EXPECT_TRUE(controller.documents().empty());
}

// The edited flag follows the undo history. Undoing back to the opened state clears it, and
// redoing the typed change sets it again.
TEST_F(DocumentControllerTest, EditedWhileTheChangeCountDiffersFromTheSavedPoint) {
  auto document = controller.openDocument(writeBook("a.xlsx", makeBook()));
  EXPECT_FALSE(document->isEdited());
  typeInto(*document, "A1", "1");
  EXPECT_TRUE(document->isEdited());
  document->undoManager()->undo();
  EXPECT_FALSE(document->isEdited());
  document->undoManager()->redo();
  EXPECT_TRUE(document->isEdited());
  // Saved with the change, then undone past the saved point and changed anew:
  // no undo or redo can come back to the saved state.
  document->markSaved();
  document->undoManager()->undo();
  typeInto(*document, "A1", "2");
  // The new "2" edit replaces the undone branch, so the history no longer holds the state that was
  // saved.
  EXPECT_TRUE(document->isEdited());
  document->undoManager()->undo();
  EXPECT_TRUE(document->isEdited());
}

// Closing passes this document to the environment's discardRecovery hook exactly once, empties the
// list, and closes the window made for it.
TEST_F(DocumentControllerTest, CloseRemovesTheRecoveryEntryAndTheDocument) {
  std::vector<UUID> discarded;
  environment.discardRecovery = [&](WorkbookDocument& d) { discarded.push_back(d.recoveryID()); };
  auto document = controller.openDocument(writeBook("a.xlsx", makeBook()));
  controller.closeDocument(document);
  EXPECT_EQ(discarded, std::vector<UUID>{document->recoveryID()});
  EXPECT_TRUE(controller.documents().empty());
  // windows.last is the FakeWindow made for this document, so closed counts its close() calls.
  EXPECT_EQ(windows.last->closed, 1);
}

}  // namespace
}  // namespace tavlo::testing::DocumentControllerTests
