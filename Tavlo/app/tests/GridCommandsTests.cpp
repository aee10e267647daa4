/*
 * Tests that GridCommands, bound to a shown SpreadsheetView, fits a column to its text, pops a
 * cell menu at the clicked cell and asks for a column width through the fake window. SetUp puts
 * text wider than a default column in A1, so fitting column A has something to widen for.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "Tavlo/app/GridCommands.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/FakeWindow.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::GridCommandsTests {
namespace {

class GridCommandsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtTestApp();
    Workbook book = makeBook();
    type(book, 0, "A1", "a text wider than a default column");
    session = std::make_shared<SheetSession>(book);
    view = std::make_unique<SpreadsheetView>(session, std::make_shared<FontBook>());
    view->resize(600, 400);
    view->show();
    binding = std::make_unique<GridCommands>(*view, &dialogs);
    // Lets the shown view lay out before a test reads its geometry.
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // A menu left open would stay the active popup and catch the next test's input.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

  testing::FakeWindow dialogs;
  std::shared_ptr<SheetSession> session;
  std::unique_ptr<SpreadsheetView> view;
  std::unique_ptr<GridCommands> binding;
};

TEST_F(GridCommandsTests, ADoubleClickedBorderFitsTheLines) {
  view->autoFit(SheetAxis::columns, {0, 0});
  ASSERT_FALSE(session->currentSheet().columns->empty());
  // value_or(0) makes the check fail when no width was stored; over 20 shows the column was sized
  // to the long text.
  EXPECT_GT(session->currentSheet().columns->front().width.value_or(0), 20);
}

TEST_F(GridCommandsTests, TheCellMenuSelectsTheClickedCellAndOffersTheCommands) {
  // The point is C5's centre in view coordinates at the current scroll; the global point only
  // places the menu.
  const ViewRect cell = GridLayout::viewRect(*view->canvas(), *CellRange::fromA1("C5"), view->scrollOffset());
  binding->showCellMenu(QPoint(static_cast<int>(cell.midX()), static_cast<int>(cell.midY())),
                        view->mapToGlobal(QPoint(10, 10)));
  // Row 4, column 2 is C5 counted from zero, which the menu titles name as row 5 and column C.
  EXPECT_EQ(session->selection().cursor, (CellAddress{4, 2}));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  QStringList titles;
  // Separators are recorded as a dash so the whole order, groups included, compares as one list.
  for (QAction* action : menu->actions()) titles << (action->isSeparator() ? "—" : action->text());
  EXPECT_EQ(titles, (QStringList{"Cut", "Copy", "Paste", "Clear Contents", "—", "Insert 1 Row Above",
                                 "Insert 1 Column Left", "Delete Row 5", "Delete Column C", "—",
                                 "Merge Cells", "Unmerge Cells"}));
  menu->close();
}

TEST_F(GridCommandsTests, TheColumnWidthDialogProposesTheShownWidth) {
  binding->commands().perform(MenuItem{.action = MenuAction::setColumnWidth});
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].alert.messageText, "Column Width");
  // The prompt carries the shown width as its proposed text, so the field is not empty.
  EXPECT_FALSE(dialogs.shown[0].alert.textField.value_or("").empty());
}

}  // namespace
}  // namespace tavlo::GridCommandsTests
