/*
 * Tests that the bottom bar shows a tab for each visible sheet, switches and renames sheets
 * through them, mirrors the session's readout and zoom, and draws like its golden picture. Each
 * test calls open() first, which builds a fresh session that shares the fixture's undo manager and
 * a bar that sends its dialogs to the fake window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "Tavlo/app/BottomBar.h"
#include "Tavlo/app/tests/GoldenImage.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/FakeWindow.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::BottomBarTests {
namespace {

class BottomBarTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }

  void open(Workbook book) {
    session = std::make_shared<SheetSession>(std::move(book));
    session->undoManager = undo;
    bar = std::make_unique<BottomBar>(session, &dialogs);
    bar->resize(640, BottomBar::barHeight);
    bar->show();
    turn();
  }
  // Posted events are sent first so the bar's queued refreshes run before anything is read; tests
  // call this after each session change.
  static void turn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  void click(QWidget* target, bool twice = false) {
    const QPoint middle = target->rect().center();
    QTest::mouseClick(target, Qt::LeftButton, {}, middle);
    if (twice) QTest::mouseDClick(target, Qt::LeftButton, {}, middle);
  }

  static Workbook threeSheets() {
    // The hidden sheet gets no tab, so three tabs show and the second stands for sheet index 2.
    // A1:A3 hold 1, 2.5 and text, so the readout over A1:A4 counts three filled cells, sums 3.5
    // and averages the two numbers to 1.75.
    Workbook book = makeBook({"Budget", "Hidden", "Claude's Analysis", "Mine"});
    book.mutableSheet(1).visibility = SheetVisibility::hidden;
    using Author = AIAuthorship::Mark::Author;
    book.mutableSheet(2).role =
        SheetRole::ai(AIAuthorship({Author::ai("Claude Desktop", "claude-opus-4"), AIAuthorship::Date{}}));
    book.mutableSheet(3).role = SheetRole::ai(AIAuthorship({Author::user(), AIAuthorship::Date{}}));
    book.mutableSheet(0).tabColor = "FF0000";
    type(book, 0, "A1", "1");
    type(book, 0, "A2", "2.5");
    type(book, 0, "A3", "text");
    return book;
  }

  ManualExecutor executor;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>(executor);
  testing::FakeWindow dialogs;
  std::shared_ptr<SheetSession> session;
  std::unique_ptr<BottomBar> bar;
};

TEST_F(BottomBarTests, TabsSwitchAndRenameSheets) {
  open(threeSheets());
  ASSERT_EQ(bar->tabButtons().size(), 3u);
  EXPECT_EQ(bar->tabButtons()[1]->tab().index, 2u);
  // 41 characters are exactly the author line, so the rest of the tooltip goes unchecked.
  EXPECT_EQ(bar->tabButtons()[1]->toolTip().left(41).toStdString(),
            "Created by Claude Desktop (claude-opus-4)");
  click(bar->tabButtons()[2]);
  EXPECT_EQ(session->sheetIndex(), 3u);
  turn();
  // The double-click selects sheet 0 and opens one rename prompt on the fake window; answering it
  // with button 0 and "Plan" renames the sheet.
  click(bar->tabButtons()[0], true);
  EXPECT_EQ(session->sheetIndex(), 0u);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  dialogs.answer(0, "Plan");
  turn();
  EXPECT_EQ(bar->tabButtons()[0]->tab().name, "Plan");
}

TEST_F(BottomBarTests, ReadoutAndZoomFollowTheSession) {
  open(threeSheets());
  session->select(*CellRange::fromA1("A1:A4"));
  session->setZoom(1.25);
  turn();
  EXPECT_EQ(bar->summary()->text(), "Average: 1.75    Count: 3    Sum: 3.5");
  EXPECT_EQ(bar->zoom()->text(), "125%");
}

TEST_F(BottomBarTests, MatchesItsGoldenPicture) {
  open(threeSheets());
  session->select(*CellRange::fromA1("A1:A3"));
  turn();
  testing::expectMatchesGolden(bar->grab().toImage(), "bottom_bar");
}

}  // namespace
}  // namespace tavlo::BottomBarTests
