// A walk through the menu bar of a real workbook window: every item of the
// table is there with its title and shortcut, and choosing it reaches its
// command (the grid's, the document's, the window's or the application's),
// seen in the session, the document, the clipboard or the dialogs it opens.
// Then the shortcuts typed on the window with the grid or the cell editor in
// the keyboard focus, and the Window menu's list of open windows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "Tavlo/app/CellEditor.h"
#include "Tavlo/app/MenuBar.h"
#include "Tavlo/app/QtMainExecutor.h"
#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/app/WorkbookCommands.h"
#include "Tavlo/app/WorkbookWindow.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/app/tests/WindowFixture.h"
#include "Tavlo/document/DocumentController.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "Tavlo/view/tests/MenuLeaves.h"
#include "TavloFiles/XLSXWriter.h"
#include "core/model/FormatPreset.h"
#include "platform/FileIO.h"

namespace tavlo::MenuWalkThroughTests {
namespace {

// Runs the menu bar of a real workbook window opened through the fixture's controller.
class MenuWalkThroughTest : public testing::WindowFixture {
 protected:
  // Open, Quit and Settings only count calls, so choosing them can be checked without dialogs or
  // quitting the run; Close really closes the document through the controller.
  void SetUp() override {
    WorkbookWindow::Commands commands;
    commands.open = [this] { ++opened; };
    commands.quit = [this] { ++quitted; };
    commands.settings = [this] { ++settings; };
    commands.close = [this](const std::shared_ptr<WorkbookDocument>& document) {
      controller.closeDocument(document);
    };
    // The commands are filled before startWindows, which receives them.
    startWindows("tavlo-walk-", commands);
  }

  // Builds a two-sheet workbook with 1 and 2 in A1:A2 and markers in A10 and J1, so its used range
  // is A1:J10. It is written as XLSX into the fixture's folder and opened through the controller.
  // Each call points window and session at the new document, so callers that open several keep
  // their own pointers.
  std::shared_ptr<WorkbookDocument> open(const std::string& name) {
    testing::CanvasFixture f;
    f.workbook = testing::workbookWithSheets({"Data", "Other"});
    f.put("A1", "1");
    f.put("A2", "2");
    f.put("A10", "row marker");
    f.put("J1", "column marker");
    const auto bytes = XLSXWriter::newPackage(f.workbook, std::chrono::system_clock::now()).data;
    const std::string path = folder + "/" + name;
    FileIO::replaceAtomically(path, std::string(bytes.begin(), bytes.end()));
    auto document = controller.openDocument(path);
    window = WorkbookWindowMaker::widget(*document->window());
    session = document->session();
    return document;
  }

  MenuBar& bar() const { return *window->bindings()->menuBar(); }
  // The edit text, as typed: a formula reads back as "=A1+A2", not as its value.
  std::string text(const char* a1) const {
    const auto cell = *CellAddress::fromA1(a1);
    return session->editText(cell.row, cell.column);
  }
  // Selects, starts typing with the value and commits, the way a user would enter a cell.
  void type(const char* a1, const std::string& value) {
    session->select(*CellRange::fromA1(a1));
    session->beginEditing(CellEditing::Origin::typing, value);
    session->commitEditing(0, 0);
  }
  void select(const char* a1) { session->select(*CellRange::fromA1(a1)); }
  // Indices start at zero, so width(4) is column E. std::nullopt means no column format covers it,
  // the default width.
  std::optional<double> width(int column) const {
    for (const ColumnFormat& format : *session->currentSheet().columns)
      if (format.first <= column && column <= format.last) return format.width;
    return std::nullopt;
  }
  // std::nullopt when the row has no format or its format sets no height; row 6 is height(5).
  std::optional<double> height(int row) const {
    const RowFormat* format = session->currentSheet().rowFormats.find(row);
    return format ? format->height : std::nullopt;
  }
  // A cell that is not stored falls back to style index 0.
  const ResolvedStyle& style(const char* a1) const {
    const auto cell = *CellAddress::fromA1(a1);
    const Cell* stored = session->currentSheet().cells.find(cell.row, cell.column);
    return session->styles().style(stored ? stored->styleIndex : 0);
  }
  // Sets a starting style as its own edit, so the item chosen next has something to change.
  void restyle(const char* a1, Workbook::CellStyleChange change) {
    session->performEdit("Prepare", std::nullopt,
                         [&](Workbook& book) { book.restyle(*CellRange::fromA1(a1), 0, change); });
  }
  // The dialogs of the window still open.
  std::vector<QDialog*> dialogs() const {
    // Only visible dialogs count, so ones hidden by dismissDialogs drop out at once.
    std::vector<QDialog*> open;
    for (QDialog* dialog : window->findChildren<QDialog*>())
      if (dialog->isVisible()) open.push_back(dialog);
    return open;
  }
  // Presses the button of that title in the one open dialog, after typing into its field.
  void answer(const QString& button, const QString& typed = {}) {
    const auto open = dialogs();
    ASSERT_EQ(open.size(), 1u);
    if (!typed.isNull()) {
      auto* field = open.front()->findChild<QLineEdit*>();
      ASSERT_TRUE(field);
      field->setText(typed);
    }
    for (QPushButton* candidate : open.front()->findChildren<QPushButton*>()) {
      if (candidate->text() == button) {
        candidate->click();
        // Lets what the click queued run before the caller checks the result.
        QCoreApplication::processEvents();
        return;
      }
    }
    FAIL() << "no button " << button.toStdString();
  }
  // Hidden first, so dialogs() no longer lists them before deleteLater takes effect.
  void dismissDialogs() {
    for (QDialog* dialog : dialogs()) {
      dialog->hide();
      dialog->deleteLater();
    }
    QCoreApplication::processEvents();
  }

  // Chooses the item as a click in its menu would, after the menu validated it.
  void choose(QAction* action) {
    // Items live in a QMenu; the parent cast fails for an action not made that way.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    ASSERT_TRUE(menu);
    // Validation as if the menu opened: a disabled item fails here instead of silently doing
    // nothing.
    Q_EMIT menu->aboutToShow();
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    // Closing re-enables every item, so the trigger below takes the same path a shortcut would.
    Q_EMIT menu->aboutToHide();
    action->trigger();
  }

  // Prepares what the item needs, chooses it and checks that its command ran.
  void walk(const MenuItem& item, QAction* action);

  WorkbookWindow* window = nullptr;
  std::shared_ptr<SheetSession> session;
  int opened = 0;
  int quitted = 0;
  int settings = 0;
};

// Cases depend on the table's order: Redo relies on the Undo before it, Cut on the "typed" that
// Redo brought back into C4, Paste on the copy of A2, Revert on C3 saved as "saved", Unmerge on
// the E5:F6 merge still selected, the auto-fits on the widths and heights set just before, the
// unhides on the hides, and Zoom Out on Zoom In.
void MenuWalkThroughTest::walk(const MenuItem& item, QAction* action) {
  using A = MenuAction;
  // The represented object names the preset, colour or alignment; items without one get an empty
  // value.
  const std::string value = item.representedObject.value_or("");
  const auto document = window->document();
  const auto undo = document->undoManager();
  // The sheet count is read before choosing, so the sheet items can compare against it.
  const std::size_t sheets = session->workbook().sheetCount();
  switch (item.action) {
    case A::about:
      choose(action);
      EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1u);
      dismissDialogs();
      return;
    case A::showSettings:
      choose(action);
      EXPECT_EQ(settings, 1);
      return;
    case A::quit:
      choose(action);
      EXPECT_EQ(quitted, 1);
      return;
    case A::openDocument:
      choose(action);
      EXPECT_EQ(opened, 1);
      return;
    case A::closeWindow:
      // Closing the window here would end the walk; the test closes it after every other item.
      return;  // last, below
    case A::saveDocument:
      type("C3", "saved");
      // Waits until the document reports the edit, so Save has something to clear.
      ASSERT_TRUE(testing::spinUntil([&] { return document->isEdited(); }));
      choose(action);
      EXPECT_TRUE(testing::spinUntil([&] { return !document->isEdited(); }));
      return;
    case A::saveDocumentAs:
      choose(action);
      EXPECT_EQ(window->findChildren<QFileDialog*>().size(), 1u);
      dismissDialogs();
      return;
    case A::revertDocumentToSaved:
      type("C3", "changed");
      ASSERT_TRUE(testing::spinUntil([&] { return document->isEdited(); }));
      choose(action);
      // Revert asks first; "saved" is what the Save step wrote to C3.
      answer("Revert");
      EXPECT_EQ(text("C3"), "saved");
      EXPECT_FALSE(document->isEdited());
      return;
    case A::undo:
      type("C4", "typed");
      choose(action);
      EXPECT_EQ(text("C4"), "");
      return;
    case A::redo:
      choose(action);
      EXPECT_EQ(text("C4"), "typed");
      return;
    case A::cut:
      select("C4");
      choose(action);
      EXPECT_EQ(text("C4"), "");
      // Cut empties the cell and leaves its old text on the clipboard.
      EXPECT_EQ(QGuiApplication::clipboard()->text(), "typed");
      return;
    case A::copy:
      select("A2");
      choose(action);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), "2");
      return;
    case A::paste:
      select("D4");
      choose(action);
      EXPECT_EQ(text("D4"), "2");
      return;
    case A::deleteCells:
      select("D4");
      choose(action);
      EXPECT_EQ(text("D4"), "");
      return;
    case A::selectAll:
      select("B2");
      choose(action);
      // A1:J10 is the range open() filled, bounded by the markers in A10 and J1.
      EXPECT_EQ(session->selection().range, *CellRange::fromA1("A1:J10"));
      return;
    case A::insertRowsAbove:
    case A::insertRowsBelow:
    case A::deleteRows: {
      // Row 5 lies above the A10 marker, so inserting a row there pushes the end of the used range
      // down by one and deleting one pulls it up by one.
      select("A5");
      const int before = session->currentSheet().cells.usedRange()->end().row;
      choose(action);
      const int after = session->currentSheet().cells.usedRange()->end().row;
      EXPECT_EQ(after - before, item.action == A::deleteRows ? -1 : 1) << item.title;
      return;
    }
    case A::insertColumnsLeft:
    case A::insertColumnsRight:
    case A::deleteColumns: {
      // Column C lies left of the J1 marker, so the end column moves by one the same way.
      select("C1");
      const int before = session->currentSheet().cells.usedRange()->end().column;
      choose(action);
      const int after = session->currentSheet().cells.usedRange()->end().column;
      EXPECT_EQ(after - before, item.action == A::deleteColumns ? -1 : 1) << item.title;
      return;
    }
    case A::toggleCellBold:
    case A::toggleCellItalic:
    case A::toggleWrapText: {
      select("A1");
      // A copy, so before keeps the flags as they were before the change.
      const ResolvedStyle before = style("A1");
      choose(action);
      const ResolvedStyle& after = style("A1");
      const auto flags = [](const ResolvedStyle& s) {
        return std::tuple(s.font.bold, s.font.italic, s.wrapText);
      };
      // Only the flag of the chosen item flips: for Italic on a plain cell, wanted is (false,
      // true, false).
      const auto wanted = std::tuple(before.font.bold != (item.action == A::toggleCellBold),
                                     before.font.italic != (item.action == A::toggleCellItalic),
                                     before.wrapText != (item.action == A::toggleWrapText));
      EXPECT_EQ(flags(after), wanted);
      return;
    }
    case A::applyNumberFormat:
      select("A1");
      choose(action);
      EXPECT_EQ(style("A1").formatCode, FormatPresets::code(*FormatPresets::fromRawValue(value))) << value;
      return;
    case A::applyTextColor:
    case A::applyFillColor: {
      const bool text = item.action == A::applyTextColor;
      // "auto" undoes a colour set first.
      const auto other = Workbook::CellStyleChange::Color::rgb("FF123456");
      if (value == "auto")
        restyle("A1", text ? Workbook::CellStyleChange{.fontColor = other}
                           : Workbook::CellStyleChange{.fillColor = other});
      select("A1");
      choose(action);
      const ResolvedStyle& after = style("A1");
      // A value that is not a hex colour gives no colour: the text then expects black and the fill
      // expects none.
      const auto wanted = RGBAColor::fromHex(value);
      if (text) {
        EXPECT_EQ(after.font.color, wanted.value_or(RGBAColor::black()));
      } else {
        EXPECT_EQ(after.fill, wanted);
      }
      return;
    }
    case A::alignHorizontally:
      // Starts from another alignment, left when the value is "right" and right otherwise, so the
      // item always has to change it.
      restyle("A1", {.horizontal = value == "right" ? Workbook::CellStyleChange::Horizontal::left
                                                    : Workbook::CellStyleChange::Horizontal::right});
      select("A1");
      choose(action);
      EXPECT_EQ(rawValue(style("A1").horizontal), value);
      return;
    case A::alignVertically:
      // Starts from bottom when the value is "top" and from top otherwise, for the same reason.
      restyle("A1", {.vertical = value == "top" ? Workbook::CellStyleChange::Vertical::bottom
                                                : Workbook::CellStyleChange::Vertical::top});
      select("A1");
      choose(action);
      EXPECT_EQ(rawValue(style("A1").vertical), value);
      return;
    case A::mergeCells:
      // Four cells become one merge; the Unmerge case relies on this range still being selected.
      select("E5:F6");
      choose(action);
      EXPECT_EQ(session->currentSheet().merges->size(), 1u);
      return;
    case A::unmergeCells:
      choose(action);
      EXPECT_TRUE(session->currentSheet().merges->empty());
      return;
    case A::setColumnWidth:
      select("E1");
      choose(action);
      // 20 is typed into the dialog's field; width(4) is column E.
      answer("OK", "20");
      EXPECT_EQ(width(4), 20);
      return;
    case A::setRowHeight:
      select("A6");
      choose(action);
      answer("OK", "30");
      EXPECT_EQ(height(5), 30);
      return;
    case A::autoFitColumns:
      select("E1");  // 20 wide, nothing in it: back to the default
      choose(action);
      EXPECT_EQ(width(4), std::nullopt);
      return;
    case A::autoFitRows:
      // Row 6 was set to 30 just before and holds nothing, so fitting it drops the height.
      select("A6");
      choose(action);
      EXPECT_EQ(height(5), std::nullopt);
      return;
    case A::hideColumns:
    case A::hideRows: {
      const SheetAxis axis = item.action == A::hideRows ? SheetAxis::rows : SheetAxis::columns;
      // B2 is index 1 on both axes, so this hides column B or row 2.
      select("B2");
      choose(action);
      EXPECT_TRUE(session->currentSheet().isHidden(axis, 1));
      return;
    }
    case A::unhideColumns:
    case A::unhideRows: {
      const SheetAxis axis = item.action == A::unhideRows ? SheetAxis::rows : SheetAxis::columns;
      // A1:C3 spans the hidden column B or row 2 on either side.
      select("A1:C3");
      choose(action);
      EXPECT_FALSE(session->currentSheet().isHidden(axis, 1));
      return;
    }
    case A::renameSheet:
      choose(action);
      answer("Rename", "Renamed");
      EXPECT_EQ(session->currentSheet().name, "Renamed");
      return;
    case A::duplicateSheet:
      choose(action);
      EXPECT_EQ(session->workbook().sheetCount(), sheets + 1);
      return;
    case A::deleteSheet:
      choose(action);
      answer("Delete");
      EXPECT_EQ(session->workbook().sheetCount(), sheets - 1);
      return;
    case A::freezeTopRow:
    case A::freezeFirstColumn:
    case A::freezePanes:
    case A::unfreezePanes: {
      // With the cursor at C5, Freeze Panes keeps the 4 rows above it and the 2 columns left of
      // it; no frozen value counts as 0 and 0.
      select("C5");
      choose(action);
      const FrozenPanes frozen = session->currentSheet().frozen.value_or(FrozenPanes{});
      const std::pair<int, int> wanted = item.action == A::freezeTopRow        ? std::pair{1, 0}
                                         : item.action == A::freezeFirstColumn ? std::pair{0, 1}
                                         : item.action == A::freezePanes       ? std::pair{4, 2}
                                                                               : std::pair{0, 0};
      EXPECT_EQ(std::pair(frozen.rows, frozen.columns), wanted) << item.title;
      return;
    }
    case A::resetZoom:
      // Zoom 2 gives Reset something to change; Zoom In then goes 1.0 to 1.1, and Zoom Out back.
      session->setZoom(2);
      choose(action);
      EXPECT_EQ(session->zoom(), 1.0);
      return;
    case A::zoomIn:
      choose(action);
      EXPECT_DOUBLE_EQ(session->zoom(), 1.1);
      return;
    case A::zoomOut:
      choose(action);
      EXPECT_DOUBLE_EQ(session->zoom(), 1.0);
      return;
    case A::minimizeWindow:
      choose(action);
      EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMinimized));
      // Restored so later items act on a normal window.
      window->showNormal();
      return;
    case A::zoomWindow:
      choose(action);
      EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMaximized));
      window->showNormal();
      return;
    case A::bringAllToFront:
      choose(action);
      EXPECT_TRUE(window->isVisible());
      return;
    case A::none:
      break;
  }
  // Reached only by cases that break instead of returning, such as none.
  ADD_FAILURE() << "not walked: " << item.title;
  (void)undo;
}

TEST_F(MenuWalkThroughTest, EveryItemHasItsTitleAndShortcutAndReachesItsCommand) {
  auto document = open("walk.xlsx");
  const std::vector<MenuItem> table = makeMainMenu();
  const auto items = testing::menuLeaves(table);
  // Every action is checked before any is walked, so a missing one stops the test before state
  // changes.
  for (const auto& [path, item] : items) {
    QAction* action = bar().action(path);
    ASSERT_TRUE(action) << item->title;
    EXPECT_EQ(action->text().toStdString(), item->title);
    EXPECT_EQ(action->shortcut(),
              QKeySequence(QString::fromStdString(item->shortcut), QKeySequence::PortableText))
        << item->title;
  }
  for (const auto& [path, item] : items) {
    SCOPED_TRACE(path.front() + " > " + item->title);
    walk(*item, bar().action(path));
    // Each item must leave no dialog open, so one left over cannot answer for the next.
    EXPECT_TRUE(dialogs().empty());
  }
  // A QPointer becomes null once the window is deleted.
  QPointer<WorkbookWindow> closing = window;
  choose(bar().action({"File", "Close"}));
  EXPECT_TRUE(controller.documents().empty());
  EXPECT_TRUE(testing::spinUntil([&] { return closing.isNull(); }));
}

TEST_F(MenuWalkThroughTest, RevertAsksFirstAndReportsAFileItCannotRead) {
  auto document = open("revert.xlsx");
  QAction* revert = bar().action({"File", "Revert to Saved"});
  auto* fileMenu = qobject_cast<QMenu*>(revert->parent());
  Q_EMIT fileMenu->aboutToShow();
  // With no edits since opening, Revert has nothing to restore and is disabled.
  EXPECT_FALSE(revert->isEnabled());  // nothing to throw away
  Q_EMIT fileMenu->aboutToHide();

  type("B2", "unsaved");
  ASSERT_TRUE(testing::spinUntil([&] { return document->isEdited(); }));
  choose(revert);
  answer("Cancel");
  EXPECT_EQ(text("B2"), "unsaved");

  // With the file gone, Revert cannot read it: the cell and the edited state stay, and an error
  // box waits for OK.
  std::filesystem::remove(*document->filePath());
  choose(revert);
  answer("Revert");
  EXPECT_EQ(text("B2"), "unsaved");
  EXPECT_TRUE(document->isEdited());
  answer("OK");  // the error
}

TEST_F(MenuWalkThroughTest, ShortcutsTypedOnTheWindowReachTheGridTheCellEditorAndTheFormulaBar) {
  open("keys.xlsx");
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  SpreadsheetView* grid = window->content()->grid();
  grid->setFocus();
  const auto key = [&](QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    // A null target sends the key to whatever widget has the focus now.
    QTest::keyClick(target ? target : QApplication::focusWidget(), k, modifiers);
    QCoreApplication::processEvents();
  };
  select("A2");
  key(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "2");
  select("D1");
  key(grid, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(text("D1"), "2");
  // Waits until the paste can be undone, so Ctrl+Z has something to undo.
  ASSERT_TRUE(testing::spinUntil([&] { return window->document()->undoManager()->canUndo(); }));
  key(grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(text("D1"), "");
  key(grid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(text("D1"), "2");
  key(grid, Qt::Key_B, Qt::ControlModifier);
  EXPECT_TRUE(style("D1").font.bold);

  // Typing opens the cell editor; Ctrl+Z there is Undo Typing: the edit goes, the cell stays.
  key(grid, Qt::Key_7);
  ASSERT_TRUE(session->editing());
  ASSERT_TRUE(testing::spinUntil([&] { return grid->editor()->hasFocus(); }));
  key(nullptr, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(text("D1"), "2");
  EXPECT_TRUE(style("D1").font.bold);  // nothing of the history was undone

  // The formula bar: typed text goes into the cell on Return, and the grid has the focus again.
  auto* field = window->content()->formulaBar()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  select("E1");
  // Waits until the bar shows the empty E1, so the typed text is not added to an old value.
  ASSERT_TRUE(testing::spinUntil([&] { return field->text().isEmpty(); }));
  field->setFocus();
  QTest::keyClicks(field, "=A1+A2");
  // Typing in the formula bar opens a cell edit with the same text.
  EXPECT_EQ(session->editing()->text, "=A1+A2");
  key(field, Qt::Key_Return);
  EXPECT_EQ(text("E1"), "=A1+A2");
  // Return commits and moves the cursor down one row, to E2.
  EXPECT_EQ(session->selection().cursor, *CellAddress::fromA1("E2"));
  EXPECT_TRUE(testing::spinUntil([&] { return grid->hasFocus(); }));
  key(grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(session->selection().range, *CellRange::fromA1("A1:J10"));
}

TEST_F(MenuWalkThroughTest, TheEditMenuActsOnTheOpenCellEditorsText) {
  open("editor.xlsx");
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  SpreadsheetView* grid = window->content()->grid();
  grid->setFocus();
  select("A1");
  // A digit on the grid opens the editor holding it; with "35" it reads "735".
  QTest::keyClick(grid, Qt::Key_7);
  ASSERT_TRUE(testing::spinUntil([&] { return grid->editor()->hasFocus(); }));
  QTest::keyClicks(grid->editor(), "35");
  // The clipboard holds other text first, so Copy must replace it.
  QGuiApplication::clipboard()->setText("clip");
  choose(bar().action({"Edit", "Select All"}));
  choose(bar().action({"Edit", "Copy"}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "735");
  choose(bar().action({"Edit", "Delete"}));
  EXPECT_EQ(grid->editor()->toPlainText(), "");
  choose(bar().action({"Edit", "Paste"}));
  EXPECT_EQ(grid->editor()->toPlainText(), "735");
  // The Edit items went to the editor's text: the grid's selection and stored cell are unchanged
  // until Return commits.
  EXPECT_EQ(session->selection().range, *CellRange::fromA1("A1"));  // the grid's cells untouched
  EXPECT_EQ(text("A1"), "1");
  QTest::keyClick(grid->editor(), Qt::Key_Return);
  EXPECT_EQ(text("A1"), "735");
}

TEST_F(MenuWalkThroughTest, TheWindowMenuListsTheOpenWindows) {
  open("first.xlsx");
  WorkbookWindow* first = window;
  open("second.xlsx");
  WorkbookWindow* second = window;
  // The menu belongs to the first window's bar.
  QMenu* menu = first->bindings()->menuBar()->windowsMenu();
  ASSERT_TRUE(menu);
  const auto listed = [&] {
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    for (QAction* action : menu->actions())
      titles << (action->isSeparator() ? "—" : action->text() + (action->isChecked() ? " ✓" : ""));
    Q_EMIT menu->aboutToHide();
    return titles;
  };
  // Fixed items, a separator, then one entry per open window; in this menu the check is on
  // first.xlsx.
  EXPECT_EQ(listed(),
            (QStringList{"Minimize", "Zoom", "—", "Bring All to Front", "—", "first.xlsx ✓", "second.xlsx"}));
  EXPECT_EQ(listed().size(), 7);  // listed once however often the menu opens

  // The last entry is second.xlsx; triggering it activates that window.
  menu->actions().back()->trigger();
  EXPECT_TRUE(testing::spinUntil([&] { return QApplication::activeWindow() == second; }));
  controller.closeDocument(second->document());
  // Closing the second document drops its entry, taking the list from 7 items to 6.
  EXPECT_TRUE(testing::spinUntil([&] { return listed().size() == 6; }));
}

}  // namespace
}  // namespace tavlo::MenuWalkThroughTests
