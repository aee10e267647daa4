/*
 * Checks that the menu bar built from the main menu table makes one action per leaf, with the
 * table's title, shortcut and swatch icon, and that triggering an action hands its item to the
 * responder chain returned by the callback given to MenuBar. Recorder sits in that chain, answers
 * every item and logs what reached it. The other tests use real SpreadsheetCommands on a session:
 * menus are validated when they emit aboutToShow and re-enabled on aboutToHide, key presses on a
 * window reach the grid, MenuBar::fill builds context menus from a table, and a focused QLineEdit
 * takes clipboard commands ahead of the grid.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include "Tavlo/app/MenuBar.h"
#include "Tavlo/app/StandardResponders.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "Tavlo/view/SpreadsheetCommands.h"
#include "Tavlo/view/tests/MenuLeaves.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::MenuBarTests {
namespace {

// Answers every action and remembers what reached it.
struct Recorder : MenuResponder {
  // Returns a state, never std::nullopt, so every item is answered here, whatever the table holds.
  std::optional<MenuItemState> validate(const MenuItem&) override { return MenuItemState{}; }
  bool perform(const MenuItem& item) override {
    // The log entry is the action's name, plus ":" and the represented object if there is one; an
    // undo item with no object logs "undo", as the last test expects.
    reached.push_back(std::string(name(item.action)) +
                      (item.representedObject ? ":" + *item.representedObject : ""));
    // Returning true reports the item as performed.
    return true;
  }
  std::vector<std::string> reached;
};

class MenuBarTests : public ::testing::Test {
 protected:
  // QAction and QMenu need a QApplication to exist before the bar is built.
  void SetUp() override { testing::qtTestApp(); }
};

TEST_F(MenuBarTests, EveryItemOfTheTableExistsAndReachesItsCommand) {
  Recorder recorder;
  // The recorder is declared before the bar, so it outlives the bar whose callback hands out its
  // address.
  MenuBar bar([&] { return std::vector<MenuResponder*>{&recorder}; });
  const auto table = makeMainMenu();
  const auto items = testing::menuLeaves(table);
  // A lower bound, so a short or empty leaf list cannot let the loop below pass without checking
  // anything.
  ASSERT_GE(items.size(), 80u);
  for (const auto& [path, item] : items) {
    QAction* action = bar.action(path);
    ASSERT_TRUE(action) << path.back();
    EXPECT_EQ(action->text().toStdString(), item->title);
    // The table's shortcut string is parsed as PortableText, the same form QKeySequence writes, so
    // both sides compare as key sequences rather than as text.
    EXPECT_EQ(action->shortcut(),
              QKeySequence(QString::fromStdString(item->shortcut), QKeySequence::PortableText))
        << item->title;
    // An action has an icon exactly when its item has a swatch.
    EXPECT_EQ(action->icon().isNull(), !item->swatch) << item->title;
    // Cleared before each trigger, so each item must be logged exactly once and by no other
    // action.
    recorder.reached.clear();
    action->trigger();
    const std::string expected =
        std::string(name(item->action)) + (item->representedObject ? ":" + *item->representedObject : "");
    EXPECT_EQ(recorder.reached, std::vector<std::string>{expected}) << item->title;
  }
  // The top level, in order.
  QStringList titles;
  for (QAction* menu : bar.actions()) titles << menu->text();
  // Later tests index bar.actions() by this order: 1 is File, 3 is Insert, 4 is Format.
  EXPECT_EQ(titles, (QStringList{"Tavlo", "File", "Edit", "Insert", "Format", "Sheet", "View", "Window"}));
}

TEST_F(MenuBarTests, OpeningAMenuValidatesItsItemsAndClosingReenablesThem) {
  auto session = std::make_shared<SheetSession>(makeBook());
  SpreadsheetCommands commands(*session, std::make_shared<testing::FakeMeasurer>());
  MenuBar bar([&] { return std::vector<MenuResponder*>{&commands}; });
  // B2:D4 spans three rows, which is where the 3 in "Insert 3 Rows Above" comes from.
  session->select(*CellRange::fromA1("B2:D4"));
  QAction* insert = bar.action({"Insert", "Insert Rows Above"});
  QAction* save = bar.action({"File", "Save"});
  QMenu* insertMenu = qobject_cast<QMenu*>(bar.actions()[3]->menu());
  QMenu* fileMenu = qobject_cast<QMenu*>(bar.actions()[1]->menu());
  // Emitting the signal runs the validation a menu opening would run, without showing a popup.
  Q_EMIT insertMenu->aboutToShow();
  EXPECT_EQ(insert->text(), "Insert 3 Rows Above");
  EXPECT_TRUE(insert->isEnabled());
  Q_EMIT fileMenu->aboutToShow();
  EXPECT_FALSE(save->isEnabled());  // nobody here answers Save
  Q_EMIT fileMenu->aboutToHide();
  EXPECT_TRUE(save->isEnabled());  // shortcuts are never stuck disabled
  save->trigger();                 // and still do nothing when nobody answers

  session->setCursor(1, 1, false, false);
  QAction* bold = bar.action({"Format", "Bold"});
  QMenu* formatMenu = qobject_cast<QMenu*>(bar.actions()[4]->menu());
  Q_EMIT formatMenu->aboutToShow();
  EXPECT_FALSE(bold->isChecked());
  bold->trigger();
  // Check marks are only refreshed by validation, so the menu is validated again before Bold is
  // read.
  Q_EMIT formatMenu->aboutToShow();
  EXPECT_TRUE(bold->isChecked());
}

TEST_F(MenuBarTests, ShortcutsOfAWindowReachTheGrid) {
  auto session = std::make_shared<SheetSession>(makeBook());
  SpreadsheetCommands commands(*session, std::make_shared<testing::FakeMeasurer>());
  QMainWindow window;
  auto* bar = new MenuBar([&] { return std::vector<MenuResponder*>{&commands}; });
  window.setMenuBar(bar);
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  // Key clicks reach the bar's shortcuts only once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(commands.cursorStyle().font.bold);
  QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
  // One zoom step takes 1.0 to 1.1; the floating-point result is compared with a tolerance.
  EXPECT_DOUBLE_EQ(session->zoom(), 1.1);
  QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(session->zoom(), 1.0);
  // Merge Cells on one cell is disabled: its shortcut-free item does nothing.
  session->beginEditing(CellEditing::Origin::typing, "x");
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);  // disabled while editing
  // Bold still set means the second Ctrl+B did not toggle it back.
  EXPECT_TRUE(commands.cursorStyle().font.bold);
}

TEST_F(MenuBarTests, ContextMenusAreFilledValidated) {
  auto session = std::make_shared<SheetSession>(makeBook());
  SpreadsheetCommands commands(*session, std::make_shared<testing::FakeMeasurer>());
  session->select(*CellRange::fromA1("B2:D4"));
  QMenu menu;
  // Fills a plain QMenu from the column header table, with the same responder chain the bar uses.
  MenuBar::fill(&menu, SpreadsheetCommands::headerMenu(SheetAxis::columns),
                [&] { return std::vector<MenuResponder*>{&commands}; });
  QStringList titles;
  // Separators are logged as "—" so their places in the list are checked too.
  for (QAction* action : menu.actions()) titles << (action->isSeparator() ? "—" : action->text());
  EXPECT_EQ(titles, (QStringList{"Insert 3 Columns Left", "Insert 3 Columns Right", "Delete Columns B\u2013D",
                                 "—", "Column Width\u2026", "AutoFit Column Width", "—", "Hide Columns",
                                 "Unhide Columns"}));
  // Unhide Columns is disabled because nothing is hidden yet.
  EXPECT_FALSE(menu.actions().back()->isEnabled());
  // Index 7 counts the two separators: it is Hide Columns.
  menu.actions()[7]->trigger();
  // Column indices start at zero, so 2 is column C, inside the selected B–D.
  EXPECT_TRUE(session->currentSheet().isHidden(SheetAxis::columns, 2));
}

TEST_F(MenuBarTests, AFocusedTextFieldTakesTheClipboardCommands) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The field gets the focus before its text is set and selected, so the responder acts on this
  // field.
  field->setFocus();
  field->setText("hello");
  field->selectAll();
  TextFieldResponder responder;
  Recorder grid;
  const std::vector<MenuResponder*> chain{&responder, &grid};
  // Cut is handled by the field, which empties it; the grid recorder behind it is never reached.
  EXPECT_TRUE(performItem(MenuItem{.action = MenuAction::cut}, chain));
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(grid.reached.empty());
  EXPECT_TRUE(performItem(MenuItem{.action = MenuAction::undo}, chain));  // not the field's
  // Undo falls through the field's responder to the next one in the chain.
  EXPECT_EQ(grid.reached, std::vector<std::string>{"undo"});
}

}  // namespace
}  // namespace tavlo::MenuBarTests
