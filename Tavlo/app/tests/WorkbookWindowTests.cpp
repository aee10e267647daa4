// The workbook window: its first size and place, the remembered frame, the
// title with the edited mark through an edit and its undo, the grid following
// the session one turn later, and closing by the user closing the document.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tavlo/app/BottomBar.h"
#include "Tavlo/app/CellEditor.h"
#include "Tavlo/app/FormulaBar.h"
#include "Tavlo/app/HeaderView.h"
#include "Tavlo/app/MenuBar.h"
#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/app/WorkbookCommands.h"
#include "Tavlo/app/WorkbookWindow.h"
#include "Tavlo/app/tests/InputMethodStandIn.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/app/tests/WindowFixture.h"
#include "Tavlo/document/DocumentController.h"
#include "Tavlo/view/GridLayout.h"
#include "Tavlo/view/MainMenu.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "core/formats/CellInput.h"
#include "core/tests/A1.h"
#include "platform/FileIO.h"

namespace tavlo::WorkbookWindowTests {
namespace {

class WorkbookWindowTest : public testing::WindowFixture {
 protected:
  void SetUp() override {
    WorkbookWindow::Commands commands;
    commands.close = [this](const std::shared_ptr<WorkbookDocument>& document) {
      closeRequests++;
      controller.askToCloseDocument(document, nullptr);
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

  // Makes the document's window the active one and waits until its grid has the keyboard.
  void activate(const std::shared_ptr<WorkbookDocument>& document, SpreadsheetView*& grid, BottomBar*& bar) {
    WorkbookWindow* window = windowOf(document);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    grid = window->content()->grid();
    bar = dynamic_cast<BottomBar*>(window->content()->bottomBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == grid; }));
  }

  // Opens the tab's menu and chooses the command with the title in it.
  static void chooseInMenu(SheetTabButton& tab, const QString& title) {
    QContextMenuEvent request(QContextMenuEvent::Mouse, tab.rect().center(),
                              tab.mapToGlobal(tab.rect().center()));
    QApplication::sendEvent(&tab, &request);
    QMenu* menu = nullptr;
    ASSERT_TRUE(
        testing::spinUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    for (QAction* action : menu->actions())
      if (action->text() == title) action->trigger();
    menu->close();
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

// On a screen smaller than the window (1066 × 666 is 1600 × 1000 at a scale
// of 1.5) the first window, and one at a remembered frame, shrinks and moves
// until its frame lies on the screen, title bar first; never below the
// minimum size. Where it fits, it keeps its size and place.
TEST_F(WorkbookWindowTest, AFrameIsFittedInsideTheAvailableArea) {
  struct Case {
    const char* name;
    QRect wanted;
    QRect area;
    QRect placed;
  };
  const Case cases[] = {
      {"fits", QRect(100, 50, 1100, 720), QRect(0, 0, 1920, 1080), QRect(100, 50, 1100, 720)},
      {"too big", QRect(-50, -60, 1100, 720), QRect(0, 0, 1000, 600), QRect(0, 0, 1000, 600)},
      {"past the right and bottom", QRect(900, 500, 700, 400), QRect(0, 0, 1000, 600),
       QRect(300, 200, 700, 400)},
      {"beside a panel", QRect(0, 0, 1100, 720), QRect(0, 30, 1066, 636), QRect(0, 30, 1066, 636)},
      {"on another screen", QRect(1900, 10, 900, 600), QRect(1920, 0, 1280, 1024), QRect(1920, 10, 900, 600)},
      {"smaller than the minimum", QRect(0, 0, 1100, 720), QRect(0, 0, 400, 300), QRect(0, 0, 480, 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorkbookWindow::fitInside(c.wanted, c.area), c.placed);
  }
}

// A frame remembered on a large screen, opened on the small one (1000 × 600):
// the window shrinks and moves onto it.
TEST_F(WorkbookWindowTest, ARememberedFrameIsFittedOntoItsScreen) {
  QScreen* small = nullptr;
  for (QScreen* screen : QApplication::screens())
    if (screen->availableGeometry().size() == QSize(1000, 600)) small = screen;
  if (!small) GTEST_SKIP() << "needs the test platform's small screen";
  const QRect area = small->availableGeometry();
  QWidget remembered;
  remembered.setGeometry(area.left() + 300, area.top() + 100, WorkbookWindow::contentWidth,
                         WorkbookWindow::contentHeight);
  QSettings(frames, QSettings::IniFormat).setValue(WorkbookWindow::frameName, remembered.saveGeometry());
  auto document = controller.openDocument(book("small.xlsx"));
  WorkbookWindow* window = windowOf(document);
  EXPECT_TRUE(area.contains(window->frameGeometry()));
  EXPECT_EQ(window->frameGeometry().topLeft(), area.topLeft());
  EXPECT_EQ(window->frameGeometry().width(), area.width());
}

// A window manager reports a shown window a pixel or a frame away from where
// it was put; a new window still does not open on top of it.
TEST_F(WorkbookWindowTest, ANewWindowCascadesPastOneAPixelAway) {
  QWidget remembered;
  remembered.setGeometry(300, 200, 900, 600);
  const auto remember = [&] {
    QSettings(frames, QSettings::IniFormat).setValue(WorkbookWindow::frameName, remembered.saveGeometry());
  };
  remember();
  auto alone = controller.openDocument(book("alone.xlsx"));
  const QPoint wanted = windowOf(alone)->pos();
  controller.closeDocument(alone);
  QCoreApplication::processEvents();

  remember();
  auto first = controller.openDocument(book("first.xlsx"));
  WorkbookWindow* window = windowOf(first);
  ASSERT_EQ(window->pos(), wanted);
  window->move(wanted + QPoint(1, 0));
  ASSERT_TRUE(testing::spinUntil([&] { return window->pos() == wanted + QPoint(1, 0); }));
  remember();
  auto second = controller.openDocument(book("second.xlsx"));
  const int step = WorkbookWindow::cascadeStep;
  // One step down and right, give or take the frame the platform adds.
  const QPoint moved = windowOf(second)->pos() - wanted;
  EXPECT_GE(moved.x(), step);
  EXPECT_GE(moved.y(), step);
  EXPECT_LT(moved.x(), step + step / 2);
  EXPECT_LT(moved.y(), step + step / 2);
}

// After a sheet is chosen at its tab the grid has the keyboard: arrows move
// its cursor, typing opens an edit there, and shortcuts act where the user
// sees the cursor. Tabs never take the keyboard, neither by a click nor by
// the click that opens their menu.
TEST_F(WorkbookWindowTest, ChoosingASheetAtItsTabLeavesTheKeyboardWithTheGrid) {
  auto document = controller.openDocument(book("tabs.xlsx"));
  auto session = document->session();
  SpreadsheetView* grid = nullptr;
  BottomBar* bar = nullptr;
  ASSERT_NO_FATAL_FAILURE(activate(document, grid, bar));

  QTest::mouseClick(bar->tabButtons().at(1), Qt::LeftButton);
  EXPECT_EQ(session->currentSheet().name, "Other");
  EXPECT_EQ(QApplication::focusWidget(), grid);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClicks(QApplication::focusWidget(), "x");
  EXPECT_EQ(session->selection().cursor, *CellAddress::fromA1("A2"));
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "x");
  EXPECT_EQ(QApplication::focusWidget(), grid->editor());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(session->currentSheet().name, "Other");
  EXPECT_EQ(session->editText(1, 0), "x");

  // The tab's menu: the press that opens it and the command chosen in it.
  ASSERT_TRUE(testing::spinUntil([&] {
    const auto& tabs = bar->tabButtons();
    return tabs.size() == 2 && tabs[1]->tab().isSelected && tabs[0]->isVisible() && tabs[0]->x() > 0;
  }));
  SheetTabButton* data = bar->tabButtons().at(0);
  QTest::mouseClick(data, Qt::RightButton);
  ASSERT_NO_FATAL_FAILURE(chooseInMenu(*data, "Duplicate"));
  ASSERT_TRUE(testing::spinUntil([&] { return session->workbook().sheetCount() == 3; }));
  const std::string shown = session->currentSheet().name;
  EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == grid; }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClicks(QApplication::focusWidget(), "y");
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "y");
  EXPECT_EQ(session->currentSheet().name, shown);
  EXPECT_EQ(session->selection().cursor, *CellAddress::fromA1("A2"));
}

// A press of any mouse button on the grid gives it the keyboard, as a click
// in any other part of the window takes it, so the next letter is typed into
// the cursor cell; but a press that does not take an open entry in (a right-
// or middle-click inside the selection) leaves the keyboard with the entry.
TEST_F(WorkbookWindowTest, APressOnTheGridTakesTheKeyboardUnlessAnEntryHasIt) {
  auto document = controller.openDocument(book("press.xlsx"));
  auto session = document->session();
  SpreadsheetView* grid = nullptr;
  BottomBar* bar = nullptr;
  ASSERT_NO_FATAL_FAILURE(activate(document, grid, bar));
  auto* field = dynamic_cast<FormulaBar*>(windowOf(document)->content()->formulaBar())->field();
  const ViewRect a1 =
      GridLayout::viewRect(*grid->canvas(), CellRange(at("A1"), at("A1")), grid->scrollOffset());
  const QPoint point(static_cast<int>(a1.midX()), static_cast<int>(a1.midY()));
  QWidget* pane = grid->childAt(point) ? grid->childAt(point) : grid;
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    for (const bool typing : {false, true}) {
      SCOPED_TRACE(std::to_string(button) + (typing ? ", typing in the field" : ""));
      const std::string held = session->editText(0, 0);
      QTest::mouseClick(field, Qt::LeftButton);
      ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == field; }));
      if (typing) QTest::keyClicks(field, "+");
      QTest::mouseClick(pane, button, {}, pane->mapFrom(grid, point));
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
      QCoreApplication::processEvents();
      if (typing && button != Qt::LeftButton) {
        EXPECT_EQ(QApplication::focusWidget(), field);
        ASSERT_TRUE(session->editing());
        EXPECT_EQ(session->editing()->text, held + "+");
        QTest::keyClick(field, Qt::Key_Escape);
        continue;
      }
      EXPECT_EQ(QApplication::focusWidget(), grid);
      QTest::keyClicks(QApplication::focusWidget(), "7");
      ASSERT_TRUE(session->editing());
      EXPECT_EQ(session->editing()->text, "7");  // typed into the cell, not after its text
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_EQ(session->editText(0, 0), typing ? held + "+" : held);
    }
  }
}

// What the user typed stays on the sheet they typed it on, whatever shows
// another sheet while an edit is open: a tab clicked in the middle of an
// input method's composition, or a sheet command chosen from the Sheet menu
// or a tab's menu. The editor closes with it and the grid takes the keys.
TEST_F(WorkbookWindowTest, ShowingAnotherSheetKeepsTheOpenEditWhereItWasTyped) {
  struct Road {
    const char* name;
    const char* shownAfter;
    bool composing;
    std::function<void(WorkbookWindow&, BottomBar&)> act;
  };
  const Road roads[] = {
      {"a tab clicked during a composition", "Other", true,
       [](WorkbookWindow&, BottomBar& bar) { QTest::mouseClick(bar.tabButtons().at(1), Qt::LeftButton); }},
      {"Sheet > Duplicate Sheet", "Data (2)", false,
       [](WorkbookWindow& window, BottomBar&) {
         window.bindings()->menuBar()->action({"Sheet", "Duplicate Sheet"})->trigger();
       }},
      {"Duplicate in the tab's menu", "Data (2)", false,
       [](WorkbookWindow&, BottomBar& bar) { chooseInMenu(*bar.tabButtons().at(0), "Duplicate"); }},
  };
  int opened = 0;
  for (const Road& road : roads) {
    auto document = controller.openDocument(book("keep" + std::to_string(++opened) + ".xlsx"));
    WorkbookWindow* window = windowOf(document);
    auto session = document->session();
    SpreadsheetView* grid = nullptr;
    BottomBar* bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(activate(document, grid, bar));
    session->setCursor(1, 0, false, false);
    testing::InputMethodStandIn input;
    if (road.composing) {
      input.compose(QStringLiteral("typed"), QStringLiteral("\u4E2D"));
    } else {
      QTest::keyClicks(QApplication::focusWidget(), "typed");
    }
    ASSERT_TRUE(session->editing()) << road.name;

    road.act(*window, *bar);
    EXPECT_EQ(session->currentSheet().name, road.shownAfter) << road.name;
    EXPECT_FALSE(session->editing()) << road.name;
    const Workbook& workbook = session->workbook();
    const auto a2 = [&](std::size_t sheet) {
      const Cell* cell = workbook.sheet(sheet).cells.find(1, 0);
      return cell ? editText(*cell, *workbook.styles, workbook.dateSystem) : std::string();
    };
    EXPECT_EQ(a2(0), "typed") << road.name;
    if (workbook.sheet(1).name == "Other") {
      EXPECT_EQ(a2(1), "") << road.name;
    }
    // No editor stays drawn over the sheet now shown. (Offscreen, a closed
    // popup leaves no widget with the keyboard; on a desktop the grid has it.)
    EXPECT_TRUE(testing::spinUntil([&] { return grid->editor()->isHidden(); })) << road.name;
    if (QApplication::focusWidget()) {
      EXPECT_EQ(QApplication::focusWidget(), grid) << road.name;
    }
    QTest::keyClicks(grid, "z");
    ASSERT_TRUE(session->editing()) << road.name;
    EXPECT_EQ(session->editing()->address, *CellAddress::fromA1("A1")) << road.name;
    QTest::keyClick(grid->editor(), Qt::Key_Escape);
    controller.closeDocument(document);
  }
}

// The alerts of a window on show.
std::vector<QDialog*> shownAlerts(QWidget* window) {
  std::vector<QDialog*> shown;
  for (QDialog* dialog : window->findChildren<QDialog*>())
    if (dialog->isVisible()) shown.push_back(dialog);
  return shown;
}

// Whether the alert gets the keyboard, where the user's keys go.
bool hasTheKeyboard(QDialog* alert) {
  return testing::spinUntil(
      [alert] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == alert; });
}

// What the user types, in the cell editor or the formula bar, typed plainly,
// still being composed, or refused for a character no file can hold, comes
// before every command that shows another sheet, changes the sheet list or a
// sheet's name, saves or closes, and before every click on the grid, a header
// or a cell's menu: it is taken in on the sheet it was typed on (a formula
// there follows a rename), or the command waits, the cursor where it was. A
// refusal is one
// alert at a time that answers Return; after it the caret is back where the
// text was typed, with the text as it was.
TEST_F(WorkbookWindowTest, TypedTextComesBeforeEveryCommandInEitherField) {
  enum class Holder { cellEditor, formulaBar };
  enum class State { plain, composing, refused };
  struct Command {
    const char* name;
    std::function<void(WorkbookWindow&, BottomBar&)> run;
    const char* dialogAnswer;  // typed into a dialog the command opens, then Return; none: no dialog
    const char* renamedTo;     // the typed sheet's name afterwards, when renamed
    Qt::Key dialogKey = Qt::Key_Return;  // the key that answers the dialog
    bool closes = false;                 // asks before closing, a refused entry or not
  };
  const auto menu = [](std::vector<std::string> path) {
    return
        [path](WorkbookWindow& window, BottomBar&) { window.bindings()->menuBar()->action(path)->trigger(); };
  };
  const auto tabMenu = [this](int tab, QString title) {
    return [this, tab, title](WorkbookWindow&, BottomBar& bar) {
      chooseInMenu(*bar.tabButtons().at(tab), title);
    };
  };
  // The grid's clicks land on D5, away from the typed A2; in a header, on its line.
  enum class Place { cell, rowHeader, columnHeader, corner };
  const auto pointOf = [](SpreadsheetView& grid, Place place, QWidget*& target) {
    const ViewRect d5 =
        GridLayout::viewRect(*grid.canvas(), CellRange(at("D5"), at("D5")), grid.scrollOffset());
    QPoint point(static_cast<int>(d5.midX()), static_cast<int>(d5.midY()));
    if (place == Place::rowHeader) point.setX(grid.rowHeader()->geometry().center().x());
    if (place == Place::columnHeader) point.setY(grid.columnHeader()->geometry().center().y());
    if (place == Place::corner) point = grid.cornerBox()->geometry().center();
    target = place == Place::rowHeader      ? static_cast<QWidget*>(grid.rowHeader())
             : place == Place::columnHeader ? static_cast<QWidget*>(grid.columnHeader())
             : place == Place::corner       ? static_cast<QWidget*>(grid.cornerBox())
             : grid.childAt(point)          ? grid.childAt(point)
                                            : static_cast<QWidget*>(&grid);
    return target->mapFrom(&grid, point);
  };
  const auto click = [pointOf](Place place) {
    return [pointOf, place](WorkbookWindow& window, BottomBar&) {
      QWidget* target = nullptr;
      const QPoint point = pointOf(*window.content()->grid(), place, target);
      QTest::mouseClick(target, Qt::LeftButton, {}, point);
    };
  };
  const auto menuAt = [pointOf](Place place) {
    return [pointOf, place](WorkbookWindow& window, BottomBar&) {
      QWidget* target = nullptr;
      const QPoint point = pointOf(*window.content()->grid(), place, target);
      QContextMenuEvent request(QContextMenuEvent::Mouse, point, target->mapToGlobal(point));
      QApplication::sendEvent(target, &request);
      if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    };
  };
  const Command commands[] = {
      {"Return",
       [](WorkbookWindow&, BottomBar&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); },
       nullptr, nullptr},
      {"a tab click",
       [](WorkbookWindow&, BottomBar& bar) { QTest::mouseClick(bar.tabButtons().at(1), Qt::LeftButton); },
       nullptr, nullptr},
      {"a tab double-click",
       [](WorkbookWindow&, BottomBar& bar) { QTest::mouseDClick(bar.tabButtons().at(0), Qt::LeftButton); },
       "Eins", "Eins"},
      {"Sheet > Rename Sheet\u2026", menu({"Sheet", "Rename Sheet\u2026"}), "Eins", "Eins"},
      {"Sheet > Duplicate Sheet", menu({"Sheet", "Duplicate Sheet"}), nullptr, nullptr},
      // Asked whether to delete the sheet, now holding the typed text, the user cancels.
      {"Sheet > Delete Sheet", menu({"Sheet", "Delete Sheet"}), "", nullptr, Qt::Key_Escape},
      {"tab menu: Rename\u2026", tabMenu(0, "Rename\u2026"), "Eins", "Eins"},
      {"tab menu: Duplicate", tabMenu(0, "Duplicate"), nullptr, nullptr},
      {"tab menu: Let AI Edit This Sheet", tabMenu(1, "Let AI Edit This Sheet"), nullptr, nullptr},
      {"tab menu: Delete", tabMenu(1, "Delete"), nullptr, nullptr},
      {"File > Save", menu({"File", "Save"}), nullptr, nullptr},
      {"File > Save As\u2026",
       [](WorkbookWindow& window, BottomBar&) {
         window.bindings()->menuBar()->action({"File", "Save As\u2026"})->trigger();
         for (QFileDialog* panel : window.findChildren<QFileDialog*>())
           if (panel->isVisible()) panel->reject();
       },
       nullptr, nullptr},
      {"File > Close", menu({"File", "Close"}), "", nullptr, Qt::Key_Return, true},
      {"closing the window", [](WorkbookWindow& window, BottomBar&) { window.close(); }, "", nullptr,
       Qt::Key_Return, true},
      {"a click on another cell", click(Place::cell), nullptr, nullptr},
      {"a row header click", click(Place::rowHeader), nullptr, nullptr},
      {"a column header click", click(Place::columnHeader), nullptr, nullptr},
      {"a click on the corner box", click(Place::corner), nullptr, nullptr},
      {"a right-click on another cell", menuAt(Place::cell), nullptr, nullptr},
      {"a right-click on a row header", menuAt(Place::rowHeader), nullptr, nullptr},
      {"a right-click on a column header", menuAt(Place::columnHeader), nullptr, nullptr},
  };
  // A command added to the Sheet menu, to a tab's menu or among the File
  // menu's saving and closing must join this table.
  const auto inTable = [&commands](const std::string& name) {
    return std::any_of(std::begin(commands), std::end(commands),
                       [&name](const Command& command) { return name == command.name; });
  };
  for (const MenuItem& top : makeMainMenu()) {
    if (top.title != "Sheet" && top.title != "File") continue;
    for (const MenuItem& item : top.submenu) {
      // Opening another file and reverting to the saved one leave the typing alone.
      if (item.separator || item.title == "Open\u2026" || item.title == "Revert to Saved") continue;
      EXPECT_TRUE(inTable(top.title + " > " + item.title)) << item.title;
    }
  }
  {
    auto document = controller.openDocument(book("menu.xlsx"));
    SpreadsheetView* grid = nullptr;
    BottomBar* bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(activate(document, grid, bar));
    for (const std::size_t tab : {0u, 1u}) {
      for (const auto& [title, command] : bar->model().menu(tab))
        if (command) EXPECT_TRUE(inTable("tab menu: " + title)) << title;
    }
    controller.closeDocument(document);
  }
  const QString refused = QStringLiteral("=\"\v\"");
  int opened = 0;
  for (const Holder holder : {Holder::cellEditor, Holder::formulaBar}) {
    for (const State state : {State::plain, State::composing, State::refused}) {
      for (const Command& command : commands) {
        // A real input method takes Return itself, to end the composition.
        if (state == State::composing && std::string(command.name) == "Return") continue;
        const std::string name = std::string(holder == Holder::cellEditor ? "cell editor" : "formula bar") +
                                 (state == State::plain       ? ", plain, "
                                  : state == State::composing ? ", composing, "
                                                              : ", refused, ") +
                                 command.name;
        SCOPED_TRACE(name);
        const std::string file = book("matrix" + std::to_string(++opened) + ".xlsx");
        auto document = controller.openDocument(file);
        QPointer<WorkbookWindow> window = windowOf(document);
        auto session = document->session();
        SpreadsheetView* grid = nullptr;
        BottomBar* bar = nullptr;
        ASSERT_NO_FATAL_FAILURE(activate(document, grid, bar));
        session->setCursor(1, 0, false, false);
        auto* field = dynamic_cast<FormulaBar*>(window->content()->formulaBar())->field();
        ASSERT_TRUE(testing::spinUntil([&] { return field->text().isEmpty(); }));
        QWidget* typedIn = holder == Holder::cellEditor ? static_cast<QWidget*>(grid->editor()) : field;
        if (holder == Holder::formulaBar) {
          QTest::mouseClick(field, Qt::LeftButton);
          ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == field; }));
        }
        testing::InputMethodStandIn input;
        const auto typeText = [](const QString& text) {
          for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
        };
        if (state == State::refused) {
          typeText(QStringLiteral("="));
          if (holder == Holder::cellEditor) {
            grid->editor()->selectAll();
            grid->editor()->insertPlainText(refused);
          } else {
            field->selectAll();
            field->insert(refused);
          }
        } else {
          typeText(QStringLiteral("=Data!A1&"));
          if (state == State::composing) {
            input.compose(QStringLiteral("\"+\""), QStringLiteral("\"+\""));
          } else {
            typeText(QStringLiteral("\"+\""));
          }
        }
        ASSERT_EQ(QApplication::focusWidget(), typedIn);
        const Workbook before = session->workbook();

        command.run(*window, *bar);
        if (state == State::refused) {
          // The refusal, alone, answers Return; closing then asks, and Escape cancels.
          ASSERT_TRUE(testing::spinUntil([&] { return shownAlerts(window).size() == 1; }));
          ASSERT_TRUE(hasTheKeyboard(shownAlerts(window).front()));
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
          if (command.closes) {
            ASSERT_TRUE(testing::spinUntil([&] { return shownAlerts(window).size() == 1; }));
            ASSERT_TRUE(hasTheKeyboard(shownAlerts(window).front()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
          }
          EXPECT_TRUE(testing::spinUntil([&] { return shownAlerts(window).empty(); }));
          ASSERT_FALSE(window.isNull());
          EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == typedIn; }));
          ASSERT_TRUE(session->editing());
          EXPECT_EQ(session->editing()->text, refused.toStdString());
          EXPECT_EQ(session->workbook(), before);
          EXPECT_EQ(session->currentSheet().name, "Data");
          EXPECT_EQ(session->selection(), Selection(at("A2"), at("A2")));
          // The caret is where it was: Backspace takes the last character.
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
          EXPECT_EQ(session->editing()->text, refused.chopped(1).toStdString());
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
          controller.closeDocument(document);
          continue;
        }
        if (command.dialogAnswer) {
          ASSERT_TRUE(testing::spinUntil([&] { return !window || shownAlerts(window).size() == 1; }));
          ASSERT_FALSE(window.isNull());
          ASSERT_TRUE(hasTheKeyboard(shownAlerts(window).front()));
          if (*command.dialogAnswer) QTest::keyClicks(QApplication::focusWidget(), command.dialogAnswer);
          QTest::keyClick(QApplication::focusWidget(), command.dialogKey);
        }
        const std::string sheetName = command.renamedTo ? command.renamedTo : "Data";
        const std::string typed = "=" + sheetName + "!A1&\"+\"";
        const auto a2 = [](const Workbook& workbook, std::size_t sheet) {
          const Cell* cell = workbook.sheet(sheet).cells.find(1, 0);
          return cell ? editText(*cell, *workbook.styles, workbook.dateSystem) : std::string();
        };
        if (window.isNull() || controller.documents().empty()) {
          // Closed after the question, answered Save (its default).
          const Workbook saved = XLSXReader::readContentsOf(file);
          EXPECT_EQ(a2(saved, 0), typed);
          continue;
        }
        EXPECT_FALSE(session->editing());
        const Workbook& workbook = session->workbook();
        for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
          if (workbook.sheet(i).id == before.sheet(0).id) {
            EXPECT_EQ(workbook.sheet(i).name, sheetName);
            EXPECT_EQ(a2(workbook, i), typed);
          } else if (workbook.sheet(i).name != "Data (2)") {
            EXPECT_EQ(a2(workbook, i), "") << workbook.sheet(i).name;
          }
        }
        if (std::string(command.name) == "File > Save")
          EXPECT_EQ(a2(XLSXReader::readContentsOf(file), 0), typed);
        // Nothing of the edit stays behind in either field.
        EXPECT_TRUE(testing::spinUntil([&] { return grid->editor()->isHidden(); }));
        controller.closeDocument(document);
      }
    }
  }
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
}  // namespace tavlo::WorkbookWindowTests
