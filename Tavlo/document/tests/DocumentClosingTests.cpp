// Closing documents and quitting: an edited document asks Save / Don't Save /
// Cancel, and at quit every edited document is asked about in turn.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/document/tests/DocumentFixture.h"
#include "TavloFiles/XLSXReader.h"

namespace tavlo::testing::DocumentClosingTests {
namespace {

// Records, in order, the recovery ID of each document whose recovery snapshot is discarded, so a
// test can tell which closes and saves removed snapshots and how many times.
class DocumentClosingTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    // Set after the base SetUp so that it replaces whatever hook the environment held. It captures
    // this, so it is valid only while the fixture lives.
    environment.discardRecovery = [this](WorkbookDocument& document) {
      discarded.push_back(document.recoveryID());
    };
  }
  // An open document with a changed A1, and its window.
  std::shared_ptr<WorkbookDocument> editedDocument(const std::string& name, const std::string& value) {
    // Writes a fresh copy of the workbook under the name before opening it. A case that reuses a
    // name therefore starts from a file with an empty A1.
    auto document = controller.openDocument(writeBook(name, makeBook()));
    typeInto(*document, "A1", value);
    return document;
  }
  // static_pointer_cast is unchecked. It is correct only when the document's window really is a
  // FakeWindow; a document without a window yields a null pointer.
  std::shared_ptr<FakeWindow> windowOf(const WorkbookDocument& document) {
    return std::static_pointer_cast<FakeWindow>(document.window());
  }
  std::vector<UUID> discarded;
};

// Reads A1 from the file on disk, not from the session. It gives an empty string when the cell is
// absent, so "" means the typed value never reached the file.
std::string savedA1(const std::string& file) {
  Workbook book = XLSXReader::readContentsOf(file);
  const Cell* cell = book.sheet(0).cells.find(at("A1"));
  return cell ? editText(*cell, *book.styles, book.dateSystem) : "";
}

// With no edits there is no alert. The answer comes back before askToCloseDocument returns, the
// document leaves the controller, and its snapshot is discarded exactly once.
TEST_F(DocumentClosingTest, AnUneditedDocumentClosesWithoutAQuestion) {
  auto document = controller.openDocument(writeBook("plain.xlsx", makeBook()));
  std::optional<bool> closed;
  controller.askToCloseDocument(document, [&](bool ok) { closed = ok; });
  EXPECT_EQ(closed, true);
  EXPECT_TRUE(windowOf(*document)->alerts.empty());
  EXPECT_TRUE(controller.documents().empty());
  EXPECT_EQ(discarded, std::vector<UUID>{document->recoveryID()});
}

// Each button is an index into the alert's buttons. 0 (Save) writes "mine" and closes, 1 (Don't
// Save) closes and leaves A1 empty on disk, and 2 (Cancel) keeps the document open and edited.
TEST_F(DocumentClosingTest, AnEditedDocumentAsksAndFollowsTheAnswer) {
  struct Case {
    std::size_t button;
    bool closes;
    std::string onDisk;
  } cases[] = {{0, true, "mine"}, {1, true, ""}, {2, false, ""}};
  for (const auto& c : cases) {
    auto document = editedDocument("Budget.xlsx", "mine");
    auto window = windowOf(*document);
    std::optional<bool> closed;
    controller.askToCloseDocument(document, [&](bool ok) { closed = ok; });
    ASSERT_EQ(window->alerts.size(), 1u);
    EXPECT_EQ(window->alerts[0].messageText,
              "Do you want to save the changes made to the document \u201C"
              "Budget.xlsx\u201D?");
    EXPECT_EQ(window->alerts[0].informativeText, "Your changes will be lost if you don't save them.");
    EXPECT_EQ(window->alerts[0].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    // The question is answered later through the window, so nothing may be decided while the alert
    // is still open.
    EXPECT_FALSE(closed) << "nothing is decided before the answer";
    window->answer(c.button);
    EXPECT_EQ(closed, c.closes) << c.button;
    EXPECT_EQ(savedA1(path("Budget.xlsx")), c.onDisk) << c.button;
    EXPECT_EQ(controller.documents().size(), c.closes ? 0u : 1u) << c.button;
    EXPECT_EQ(window->closed, c.closes ? 1 : 0);
    // After Cancel the document is still open. It is closed directly so that the next case starts
    // with no documents.
    if (!c.closes) {
      EXPECT_TRUE(document->isEdited());
      controller.closeDocument(document);
    }
  }
}

TEST_F(DocumentClosingTest, ASaveThatDoesNotHappenKeepsTheDocumentOpen) {
  // A restored document has no file: Save runs the panel, whose Cancel keeps it.
  auto document = editedDocument("r.xlsx", "unsaved");
  // With no file path, Save cannot write in place and must run the save panel instead.
  document->setFilePath(std::nullopt);
  auto window = windowOf(*document);
  std::optional<bool> closed;
  controller.askToCloseDocument(document, [&](bool ok) { closed = ok; });
  window->answer(0);
  ASSERT_EQ(window->panels.size(), 1u);
  // Choosing nothing cancels the panel. No save happens, so closing answers false and no snapshot
  // is discarded.
  window->choose(std::nullopt);
  EXPECT_EQ(closed, false);
  EXPECT_EQ(controller.documents().size(), 1u);
  EXPECT_TRUE(discarded.empty());

  // A save that fails (the folder is gone) keeps it open too.
  closed.reset();
  controller.askToCloseDocument(document, [&](bool ok) { closed = ok; });
  window->answer(0);
  // The folder does not exist, so the write fails. The error is shown once on the window, and the
  // document stays open and edited.
  window->choose(SavePanelChoice{path("gone/r.xlsx"), DocumentLoader::workbookType});
  EXPECT_EQ(closed, false);
  EXPECT_EQ(window->errors.size(), 1u);
  EXPECT_TRUE(document->isEdited());
  EXPECT_EQ(controller.documents().size(), 1u);
}

TEST_F(DocumentClosingTest, TheOpenCellEditCountsAsUnsavedWork) {
  auto document = controller.openDocument(writeBook("e.xlsx", makeBook()));
  // No change has been committed yet; only the open edit at B2 makes the document need saving.
  document->session()->setEditing(CellEditing{at("B2"), "typed"});
  // No callback: only the alert and the saved file are checked.
  controller.askToCloseDocument(document, nullptr);
  auto window = windowOf(*document);
  ASSERT_EQ(window->alerts.size(), 1u);
  window->answer(0);
  Workbook saved = XLSXReader::readContentsOf(path("e.xlsx"));
  const Cell* cell = saved.sheet(0).cells.find(at("B2"));
  ASSERT_TRUE(cell);
  EXPECT_EQ(editText(*cell, *saved.styles, saved.dateSystem), "typed");
}

// A refused edit (a formula no file can hold) is typed text like any other,
// kept open to be mended: a save waits for it, saying why once, and closing
// asks; only Don't Save lets it go.
TEST_F(DocumentClosingTest, ARefusedEditHoldsBackSavingAndClosing) {
  // The refused text is compared with the open edit at the end. This shows the refusal keeps the
  // typing rather than clearing it.
  const std::string refused = "=\"\v\"";
  // A refusal alert is recognized only by the start of its message.
  const auto isRefusal = [](const Alert& alert) { return alert.messageText.starts_with("Formulas can't"); };
  struct Case {
    const char* name;
    std::function<void(DocumentController&, const std::shared_ptr<WorkbookDocument>&, std::optional<bool>&)>
        act;
  };
  const Case cases[] = {
      {"Save", [](DocumentController&, const std::shared_ptr<WorkbookDocument>& d,
                  std::optional<bool>& done) { d->saveDocument([&done](bool ok) { done = ok; }); }},
      {"Save As", [](DocumentController&, const std::shared_ptr<WorkbookDocument>& d,
                     std::optional<bool>& done) { d->saveDocumentAs([&done](bool ok) { done = ok; }); }},
      {"Close", [](DocumentController& c, const std::shared_ptr<WorkbookDocument>& d,
                   std::optional<bool>& done) { c.askToCloseDocument(d, [&done](bool ok) { done = ok; }); }},
  };
  for (const Case& c : cases) {
    // Each action gets its own file, so a case never sees another case's writes.
    const std::string file = writeBook(std::string(c.name) + ".xlsx", makeBook());
    auto document = controller.openDocument(file);
    auto window = windowOf(*document);
    document->session()->setEditing(CellEditing{at("B2"), refused});
    std::optional<bool> done;
    c.act(controller, document, done);
    // No panel opens for Save As either: the refusal stops it before the panel would open.
    EXPECT_TRUE(window->panels.empty()) << c.name;
    ASSERT_FALSE(window->alerts.empty()) << c.name;
    EXPECT_TRUE(isRefusal(window->alerts[0])) << c.name;
    // Save and Save As show only the refusal and report false. Close shows the refusal and then
    // the Save / Don't Save / Cancel question.
    if (std::string(c.name) != "Close") {
      EXPECT_EQ(window->alerts.size(), 1u) << c.name;
      EXPECT_EQ(done, false) << c.name;
    } else {
      ASSERT_EQ(window->alerts.size(), 2u) << c.name;
      EXPECT_EQ(window->alerts[1].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
      EXPECT_FALSE(done) << c.name;
      // Alerts are answered in the order they were shown. Answering Save raises the refusal a
      // second time as a third alert, and the close reports false.
      window->answer(0);  // the refusal
      window->answer(0);  // Save: the refusal again, and the window stays
      EXPECT_EQ(done, false) << c.name;
      ASSERT_EQ(window->alerts.size(), 3u) << c.name;
      EXPECT_TRUE(isRefusal(window->alerts[2])) << c.name;
    }
    EXPECT_EQ(controller.documents().size(), 1u) << c.name;
    ASSERT_TRUE(document->session()->editing()) << c.name;
    EXPECT_EQ(document->session()->editing()->text, refused) << c.name;
    // In every case B2 never reached the file.
    EXPECT_EQ(XLSXReader::readContentsOf(file).sheet(0).cells.find(at("B2")), nullptr) << c.name;
    controller.closeDocument(document);
  }
}

TEST_F(DocumentClosingTest, WithoutAWindowUnsavedWorkIsKept) {
  // With no window maker the document gets no window. No one can be asked, so the close answers
  // false at once and the document stays.
  environment.windows = nullptr;
  auto document = editedDocument("w.xlsx", "kept");
  std::optional<bool> closed;
  controller.askToCloseDocument(document, [&](bool ok) { closed = ok; });
  EXPECT_EQ(closed, false);
  EXPECT_EQ(controller.documents().size(), 1u);
}

// Only edited documents are asked, one at a time, first before last. The plain document is closed
// without a question.
TEST_F(DocumentClosingTest, QuittingAsksAboutEachEditedDocumentInTurn) {
  auto first = editedDocument("first.xlsx", "1");
  auto plain = controller.openDocument(writeBook("plain.xlsx", makeBook()));
  auto last = editedDocument("last.xlsx", "3");
  std::optional<bool> quit;
  controller.reviewUnsavedDocuments([&](bool ok) { quit = ok; });
  ASSERT_EQ(windowOf(*first)->alerts.size(), 1u);
  EXPECT_TRUE(windowOf(*last)->alerts.empty()) << "one question at a time";
  // The window has been shown a second time, bringing it to the front, and its document becomes
  // the current one.
  EXPECT_EQ(windowOf(*first)->shown, 2) << "brought to the front to be asked about";
  EXPECT_EQ(controller.currentDocument(), first);
  windowOf(*first)->answer(1);  // Don't Save
  ASSERT_EQ(windowOf(*last)->alerts.size(), 1u);
  EXPECT_EQ(controller.currentDocument(), last);
  EXPECT_FALSE(quit);
  windowOf(*last)->answer(0);  // Save
  EXPECT_EQ(quit, true);
  EXPECT_EQ(savedA1(path("first.xlsx")), "");
  EXPECT_EQ(openpyxlCell(path("last.xlsx"), "Sheet1", "A1"), "3");
  EXPECT_TRUE(windowOf(*plain)->alerts.empty());
  EXPECT_TRUE(controller.documents().empty()) << "every document closed, its snapshot gone";
  // The four discards are: first, plain and last at their closes, plus one for last's save.
  EXPECT_EQ(discarded.size(), 4u);  // last: once for its save, once for its close
}

// What an input method composes in a window's field, with no edit open yet,
// is typing like any other: Quit takes every window's typing in before it
// chooses whom to ask.
TEST_F(DocumentClosingTest, QuittingTakesInEveryWindowsTypingBeforeChoosingWhomToAsk) {
  auto plain = controller.openDocument(writeBook("plain.xlsx", makeBook()));
  auto composing = controller.openDocument(writeBook("composing.xlsx", makeBook()));
  SheetSession& session = *composing->session();
  // Opens an edit with composed text only when no edit is open. Quit must take this in before
  // choosing, which makes composing the only edited document; its text lands in A1.
  session.keepComposition = [&session] {
    if (!session.editing()) session.beginEditing(CellEditing::Origin::formulaBar, "\u4E2D");
  };
  std::optional<bool> quit;
  controller.reviewUnsavedDocuments([&](bool ok) { quit = ok; });
  EXPECT_TRUE(windowOf(*plain)->alerts.empty());
  ASSERT_EQ(windowOf(*composing)->alerts.size(), 1u);
  windowOf(*composing)->answer(0);  // Save
  EXPECT_EQ(quit, true);
  EXPECT_EQ(openpyxlCell(path("composing.xlsx"), "Sheet1", "A1"), "\u4E2D");
}

// Cancel on one document stops the whole quit. Documents already let go stay closed.
TEST_F(DocumentClosingTest, CancelStopsTheQuit) {
  auto first = editedDocument("first.xlsx", "1");
  auto second = editedDocument("second.xlsx", "2");
  auto plain = controller.openDocument(writeBook("plain.xlsx", makeBook()));
  std::optional<bool> quit;
  controller.reviewUnsavedDocuments([&](bool ok) { quit = ok; });
  std::optional<bool> again;
  // A second review while one is running answers false at once and asks nothing.
  controller.reviewUnsavedDocuments([&](bool ok) { again = ok; });
  EXPECT_EQ(again, false) << "a review already runs";
  windowOf(*first)->answer(1);
  windowOf(*second)->answer(2);  // Cancel
  EXPECT_EQ(quit, false);
  // first was closed by Don't Save; second and the plain document remain, in that order.
  EXPECT_EQ(controller.documents(), (std::vector<std::shared_ptr<WorkbookDocument>>{second, plain}));
  EXPECT_TRUE(second->isEdited());
  EXPECT_EQ(savedA1(path("second.xlsx")), "");
  // A later quit asks again, starting from what is still edited.
  controller.reviewUnsavedDocuments([&](bool ok) { quit = ok; });
  // second's alert count reaches 2: the earlier, cancelled question plus this new one. first is
  // gone and is not asked again.
  EXPECT_EQ(windowOf(*second)->alerts.size(), 2u);
  windowOf(*second)->answer(1);
  EXPECT_EQ(quit, true);
  EXPECT_TRUE(controller.documents().empty());
}

}  // namespace
}  // namespace tavlo::testing::DocumentClosingTests
