// The AI tools over the application's real documents: the registry lists the
// document controller's workbooks, keeps one view per open document, opens
// files through the controller and lets AI edits reach the document.
#include <gtest/gtest.h>

#include "Tavlo/ai/AIWorkbookTools.h"
#include "Tavlo/ai/WorkbookDocumentRegistry.h"
#include "Tavlo/ai/tests/ToolCalls.h"
#include "Tavlo/document/tests/DocumentFixture.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/tests/TestPackages.h"

namespace tavlo::testing::WorkbookDocumentRegistryTests {
namespace {

class WorkbookDocumentRegistryTest : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    tools.registerWith(router);
  }
  std::string call(const std::string& tool, const std::string& arguments) {
    return callTool(router, executor, tool, arguments);
  }
  std::shared_ptr<FakeWindow> windowOf(const WorkbookDocument& document) {
    return std::static_pointer_cast<FakeWindow>(document.window());
  }

  WorkbookDocumentRegistry registry{controller};
  AISession ai{executor};
  AIWorkbooks workbooks{registry, ai};
  AIWorkbookTools tools{workbooks, JSONValue::object({{"CFBundleShortVersionString", "1.2"}})};
  AIToolRouter router{executor, ai};
};

TEST_F(WorkbookDocumentRegistryTest, EachOpenDocumentHasOneViewThatLetsGoWhenItCloses) {
  auto budget = controller.openDocument(writeBook("Budget.xlsx", makeBook({"Plan"})));
  auto sales = controller.openDocument(writeText("sales.csv", "a,b\n1,2\n"));
  auto views = registry.documents();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(registry.documents(), views) << "the same views on every call";
  EXPECT_EQ(registry.currentDocument(), views[1]);
  EXPECT_EQ(views[0]->filePath(), path("Budget.xlsx"));
  EXPECT_EQ(views[0]->displayName(), "Budget.xlsx");
  EXPECT_EQ(views[0]->session(), budget->session());
  EXPECT_EQ(views[0]->source(), &*budget->source());
  EXPECT_EQ(views[0]->baseline(), &*budget->baseline());
  EXPECT_EQ(views[1]->fileType(), DocumentLoader::csvType);
  EXPECT_EQ(views[1]->source(), nullptr);
  views[0]->bringWindowToFront();
  EXPECT_EQ(windowOf(*budget)->shownQuietly, 1);

  controller.closeDocument(budget);
  EXPECT_EQ(registry.documents(), std::vector<std::shared_ptr<AIWorkbookDocument>>{views[1]});
  // The view kept by the AI side no longer reaches the closed document, though it is still alive.
  EXPECT_EQ(views[0]->session(), nullptr);
  EXPECT_EQ(views[0]->filePath(), std::nullopt);
  views[0]->bringWindowToFront();
  EXPECT_EQ(windowOf(*budget)->shownQuietly, 1);
}

TEST_F(WorkbookDocumentRegistryTest, AClosedDocumentsViewIsNeverHandedToAnother) {
  auto first = controller.openDocument(writeBook("first.xlsx", makeBook({"One"})));
  auto firstView = registry.documents().at(0);
  controller.closeDocument(first);
  first.reset();
  auto second = controller.openDocument(writeBook("second.xlsx", makeBook({"Two"})));
  auto view = registry.documents().at(0);
  EXPECT_NE(view, firstView);
  EXPECT_EQ(view->session(), second->session());
  EXPECT_EQ(view->filePath(), path("second.xlsx"));
}

TEST_F(WorkbookDocumentRegistryTest, OpenFileGoesThroughTheControllerWithoutActivating) {
  std::string file = writeBook("Report.xlsx", makeBook({"Data"}));
  std::string opened = call("open_file", R"({"path":")" + file + R"("})");
  EXPECT_NE(opened.find(R"("workbook":"Report.xlsx")"), std::string::npos) << opened;
  ASSERT_EQ(controller.documents().size(), 1u);
  auto document = controller.documents()[0];
  EXPECT_EQ(windowOf(*document)->shown, 0);
  EXPECT_EQ(windowOf(*document)->shownQuietly, 1);
  // The same file again (also under another name of it) is the same document.
  ASSERT_EQ(::symlink("Report.xlsx", path("alias.xlsx").c_str()), 0);
  call("open_file", R"({"path":")" + path("alias.xlsx") + R"("})");
  EXPECT_EQ(controller.documents().size(), 1u);
  // A file that does not open adds nothing and says why.
  writeText("broken.xlsx", "not a zip");
  EXPECT_EQ(call("open_file", R"({"path":")" + path("broken.xlsx") + R"("})").rfind("error: ", 0), 0u);
  EXPECT_EQ(controller.documents().size(), 1u);
}

// The file is read off the main thread: a get_status that arrives while
// open_file reads answers first, and the document is made on the main thread.
TEST_F(WorkbookDocumentRegistryTest, GetStatusAnswersWhileOpenFileReads) {
  std::string file = writeText("big.csv", "a,b\n1,2\n");
  std::vector<std::string> answers;
  auto handle = [&](const std::string& tool, const std::string& arguments) {
    router.handle(
        MCPBridge::Request(tool, tool, JSONValue::decode(arguments)),
        [&answers, tool](JSONValue result) { answers.push_back(tool + ": " + resultText(result)); });
  };
  handle("open_file", R"({"path":")" + file + R"("})");
  handle("get_status", "{}");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].starts_with("get_status: {")) << answers[0];
  EXPECT_NE(answers[0].find(R"("workbooks":[])"), std::string::npos) << answers[0];
  EXPECT_TRUE(controller.documents().empty());

  ASSERT_TRUE(runUntil(executor, [&] { return answers.size() == 2; }));
  EXPECT_NE(answers[1].find(R"(open_file: {"current":true)"), std::string::npos) << answers[1];
  ASSERT_EQ(controller.documents().size(), 1u);
  EXPECT_EQ(windowOf(*controller.documents()[0])->shownQuietly, 1);
}

TEST_F(WorkbookDocumentRegistryTest, AnAIEditReachesTheDocumentAndItsUndo) {
  auto document = controller.openDocument(writeBook("Budget.xlsx", makeBook({"Plan"})));
  auto target = workbooks.targetWorkbook(JSONValue::object({{"workbook", "budget.xlsx"}}));
  EXPECT_EQ(target.session, document->session());
  workbooks.performAIEdit("Write Cells", target.session, [](Workbook& book) { type(book, 0, "B2", "5"); });
  executor.runPending();
  EXPECT_TRUE(document->isEdited());
  EXPECT_TRUE(target.document->isEdited());
  EXPECT_EQ(workbooks.currentAIWorkbook(), target.document) << "remembered across calls";
  document->undoManager()->undo();
  EXPECT_FALSE(target.document->isEdited());
}

// A package that cannot take a save of its own (here a part whose CRC does
// not match) is copied as a new package of what the window shows, as Save As
// does; the copy opens, and the user's file stays as it was.
TEST_F(WorkbookDocumentRegistryTest, ACopyOfAPackageThatCannotBeUpdatedIsANewPackage) {
  std::vector<std::uint8_t> bytes = XLSXWriter::newPackage(makeBook({"Plan"}), Clock::now()).data;
  patchCentralRecord(bytes, "docProps/core.xml", 16, 0x1234);
  const std::string original(bytes.begin(), bytes.end());
  auto document = controller.openDocument(writeText("damaged.xlsx", original));
  ASSERT_TRUE(document->updateRefusal());
  workbooks.performAIEdit("Write Cells", document->session(),
                          [](Workbook& book) { type(book, 0, "B2", "5"); });
  executor.runPending();
  const std::string result = call("save_copy", R"({"path":")" + path("copy.xlsx") + R"("})");
  ASSERT_NE(result.find(R"("saved_to")"), std::string::npos) << result;
  const DocumentLoader::Loaded copy = DocumentLoader::load(path("copy.xlsx"), DocumentLoader::workbookType);
  EXPECT_FALSE(copy.updateRefusal);
  EXPECT_EQ(copy.workbook.sheet(0).cells.get(*CellAddress::fromA1("B2"))->value,
            CellValue::number(Decimal(5)));
  EXPECT_EQ(FileIO::readFile(path("damaged.xlsx")), original);
}

}  // namespace
}  // namespace tavlo::testing::WorkbookDocumentRegistryTests
