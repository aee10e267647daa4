// The workbook window: its first size and place, the remembered frame, the
// title with the edited mark through an edit and its undo, the grid following
// the session one turn later, and closing by the user closing the document.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <chrono>
#include <filesystem>

#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/WorkbookWindow.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/app/tests/WindowFixture.h"
#include "Tavlo/document/DocumentController.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "TavloFiles/XLSXWriter.h"
#include "core/formats/CellInput.h"
#include "platform/FileIO.h"

namespace tavlo {
namespace {

class WorkbookWindowTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WorkbookWindow::Commands commands;
    commands.close = [this](const std::shared_ptr<WorkbookDocument>& document) {
      closeRequests++;
      controller.closeDocument(document);
    };
    startWindows("tavlo-window-", commands);
  }

  std::string book(const std::string& name) {
    testing::CanvasFixture f;
    f.workbook = testing::workbookWithSheets({"Data", "Other"});
    f.put("A1", "1");
    const auto bytes = XLSXWriter::newPackage(f.workbook, std::chrono::system_clock::now()).data;
    const std::string path = folder + "/" + name;
    FileIO::replaceAtomically(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  WorkbookWindow* windowOf(const std::shared_ptr<WorkbookDocument>& document) {
    return WorkbookWindowMaker::widget(*document->window());
  }

  int closeRequests = 0;
};

TEST_F(WorkbookWindowTest, OpensAtTheContentSizeWithTheNameAndTheGrid) {
  auto document = controller.openDocument(book("first.xlsx"));
  WorkbookWindow* window = windowOf(document);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(WorkbookWindow::contentWidth, WorkbookWindow::contentHeight));
  EXPECT_EQ(window->minimumSize(), QSize(WorkbookWindow::minimumWidth, WorkbookWindow::minimumHeight));
  EXPECT_EQ(window->windowTitle(), "first.xlsx[*]");
  EXPECT_FALSE(window->isWindowModified());
  ASSERT_NE(window->content()->grid()->canvas(), nullptr);
  EXPECT_EQ(window->content()->grid()->canvas()->sheet().name, "Data");
  EXPECT_EQ(window->content()->formulaBar()->height(), WorkbookView::barHeight);
  EXPECT_EQ(window->content()->bottomBar()->height(), WorkbookView::barHeight);
}

TEST_F(WorkbookWindowTest, TheEditedMarkFollowsAnEditAndItsUndo) {
  auto document = controller.openDocument(book("edit.xlsx"));
  WorkbookWindow* window = windowOf(document);
  document->session()->performEdit("Typing", std::nullopt, [](Workbook& workbook) {
    workbook.enter(CellInput::parse("2", workbook.dateSystem), *CellAddress::fromA1("B2"), 0);
  });
  EXPECT_TRUE(testing::spinUntil([&] { return window->isWindowModified(); }));
  ASSERT_TRUE(testing::spinUntil([&] { return document->undoManager()->canUndo(); }));
  document->undoManager()->undo();
  EXPECT_TRUE(testing::spinUntil([&] { return !window->isWindowModified(); }));
}

TEST_F(WorkbookWindowTest, TheGridFollowsTheSessionOnALaterTurn) {
  auto document = controller.openDocument(book("follow.xlsx"));
  GridWidget* grid = windowOf(document)->content()->grid();
  auto session = document->session();
  const SheetCanvas* before = grid->canvas();
  session->selectSheet(1);
  session->setCursor(4, 2, false, false);
  session->setZoom(1.5);
  EXPECT_EQ(grid->canvas(), before);  // many changes, nothing rebuilt yet
  ASSERT_TRUE(testing::spinUntil([&] { return grid->canvas() != before; }));
  EXPECT_EQ(grid->canvas()->sheet().name, "Other");
  EXPECT_EQ(grid->canvas()->geometry().zoom(), 1.5);
  EXPECT_EQ(grid->selection(), session->selection());
}

TEST_F(WorkbookWindowTest, TheFrameIsRememberedAndATooSmallOneIsReplaced) {
  {
    auto first = controller.openDocument(book("one.xlsx"));
    windowOf(first)->resize(900, 600);
    QCoreApplication::processEvents();
    controller.closeDocument(first);
  }
  auto second = controller.openDocument(book("two.xlsx"));
  EXPECT_EQ(windowOf(second)->size(), QSize(900, 600));
  controller.closeDocument(second);
  QCoreApplication::processEvents();

  QWidget tiny;
  tiny.resize(200, 100);
  QSettings(frames, QSettings::IniFormat).setValue(WorkbookWindow::frameName, tiny.saveGeometry());
  auto third = controller.openDocument(book("three.xlsx"));
  EXPECT_EQ(windowOf(third)->size(), QSize(WorkbookWindow::contentWidth, WorkbookWindow::contentHeight));
}

TEST_F(WorkbookWindowTest, ClosingTheWindowAsksTheApplicationToCloseTheDocument) {
  auto document = controller.openDocument(book("close.xlsx"));
  QPointer<WorkbookWindow> window = windowOf(document);
  window->close();
  EXPECT_EQ(closeRequests, 1);
  EXPECT_TRUE(controller.documents().empty());
  EXPECT_TRUE(testing::spinUntil([&] { return window.isNull(); }));
}

// "Save as .xlsx…" of the text-table alert, through the window's real save
// panel: it proposes report.xlsx beside the table and writes that file.
TEST_F(WorkbookWindowTest, SaveAsXLSXFromTheTextTableAlertProposesAndWritesTheWorkbookName) {
  const std::string table = folder + "/report.csv";
  FileIO::replaceAtomically(table, "a,b\n1,2\n");
  auto document = controller.openDocument(table);
  WorkbookWindow* window = windowOf(document);
  document->session()->performEdit("Freeze", std::nullopt, [](Workbook& book) {
    book.mutableSheet(0).frozen = FrozenPanes{1, 0};
  });
  document->saveDocument(nullptr);
  QPushButton* saveAsXLSX = nullptr;
  ASSERT_TRUE(testing::spinUntil([&] {
    for (QPushButton* button : window->findChildren<QPushButton*>())
      if (button->isVisible() && button->text() == QString::fromUtf8("Save as .xlsx\u2026"))
        saveAsXLSX = button;
    return saveAsXLSX != nullptr;
  }));
  saveAsXLSX->click();
  QFileDialog* panel = nullptr;
  ASSERT_TRUE(testing::spinUntil([&] {
    for (QFileDialog* open : window->findChildren<QFileDialog*>())
      if (open->isVisible()) panel = open;
    return panel != nullptr;
  }));
  ASSERT_EQ(panel->selectedFiles().size(), 1);
  EXPECT_EQ(panel->selectedFiles().front().toStdString(), folder + "/report.xlsx");
  static_cast<QDialog*>(panel)->accept();  // the panel's own accept: as if Save were pressed
  EXPECT_TRUE(testing::spinUntil([&] { return document->filePath() == folder + "/report.xlsx"; }));
  EXPECT_TRUE(std::filesystem::exists(folder + "/report.xlsx"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/report.xlsx.xlsx"));
  EXPECT_EQ(FileIO::readFile(table), "a,b\n1,2\n");
}

}  // namespace
}  // namespace tavlo
