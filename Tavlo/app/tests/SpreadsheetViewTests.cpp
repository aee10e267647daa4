#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <functional>
#include <string>

#include "Tavlo/app/CellEditor.h"
#include "Tavlo/app/HeaderView.h"
#include "Tavlo/app/PaneView.h"
#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/app/tests/InputMethodStandIn.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "Tavlo/view/GridKeys.h"

namespace tavlo::SpreadsheetViewTests {
namespace {

class SpreadsheetViewTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }

  // A view of the workbook, 800 × 600, shown and active so focus behaves as on a desktop.
  void open(Workbook book, QSize size = QSize(800, 600)) {
    session = std::make_shared<SheetSession>(std::move(book));
    session->undoManager = undo;
    view = std::make_unique<SpreadsheetView>(session, fonts);
    view->resize(size);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus();
    turn();
  }
  // A later turn of the event loop, where the view catches up with the session.
  static void turn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // The middle of a cell in the view's coordinates.
  QPoint centre(const char* a1) const {
    const CellAddress cell = at(a1);
    const ViewRect r = GridLayout::viewRect(*view->canvas(), CellRange(cell, cell), view->scrollOffset());
    return QPoint(static_cast<int>(r.midX()), static_cast<int>(r.midY()));
  }
  // Mouse events go to the child under the point, as the window system sends them.
  void mouse(QEvent::Type type, QPoint p, Qt::KeyboardModifiers modifiers = {}, QWidget* target = nullptr,
             Qt::MouseButton button = Qt::LeftButton) {
    if (!target) target = view->childAt(p) ? view->childAt(p) : view.get();
    const QPointF local = target->mapFrom(view.get(), QPointF(p));
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, target->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
  }
  void click(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
    mouse(QEvent::MouseButtonPress, p, modifiers);
    mouse(QEvent::MouseButtonRelease, p, modifiers);
  }
  void doubleClick(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
    click(p, modifiers);
    mouse(QEvent::MouseButtonDblClick, p, modifiers);
    mouse(QEvent::MouseButtonRelease, p, modifiers);
  }
  // A key pressed where the keyboard focus is.
  static void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
  }
  static void type(const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); }

  std::string cellText(const char* a1) const {
    const Cell* cell = session->currentSheet().cells.find(at(a1));
    return cell ? editText(*cell, *session->workbook().styles, session->workbook().dateSystem) : "";
  }
  CellAddress cursor() const { return session->selection().cursor; }
  QColor pixel(QPoint p) const { return view->grab().toImage().pixelColor(p); }

  ManualExecutor executor;
  std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>(executor);
  std::shared_ptr<FontBook> fonts = std::make_shared<FontBook>();
  std::shared_ptr<SheetSession> session;
  std::unique_ptr<SpreadsheetView> view;
};

Workbook bookWith(std::initializer_list<std::pair<const char*, const char*>> cells) {
  Workbook book = makeBook({"Sheet1", "Sheet2"});
  for (const auto& [a1, text] : cells) tavlo::type(book, 0, a1, text);
  return book;
}

TEST_F(SpreadsheetViewTests, TypingReplacesTheCellAndReturnStoresItAndMovesDown) {
  open(bookWith({{"B2", "12"}}));
  click(centre("B2"));
  key(Qt::Key_5);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "5");
  EXPECT_EQ(session->editing()->origin, CellEditing::Origin::typing);
  EXPECT_EQ(QApplication::focusWidget(), view->editor());
  EXPECT_TRUE(view->editor()->isVisible());
  EXPECT_EQ(view->editor()->textCursor().position(), 1);
  key(Qt::Key_Return);
  EXPECT_EQ(cellText("B2"), "5");
  EXPECT_EQ(cursor(), at("B3"));
  EXPECT_EQ(undo->undoActionName(), "Typing");
  EXPECT_EQ(QApplication::focusWidget(), view.get());
  turn();
  EXPECT_FALSE(view->editor()->isVisible());
  EXPECT_EQ(view->editor()->text(), "");
}

// Chinese typed through an input method straight at the grid: the first
// key goes to the input method, and the edit its composition opens gets
// the composition whole; only what the input method commits is typed.
TEST_F(SpreadsheetViewTests, AnInputMethodCompositionAtTheGridTypesWhatItCommits) {
  open(bookWith({{"B2", "12"}}));
  session->setCursor(1, 1, false, false);
  turn();
  QInputMethodQueryEvent enabled(Qt::ImEnabled);
  QApplication::sendEvent(QGuiApplication::focusObject(), &enabled);
  EXPECT_TRUE(enabled.value(Qt::ImEnabled).toBool());
  // The platform sends each step to the object that has the focus then.
  for (const QString& preedit : {QStringLiteral("z"), QStringLiteral("zh"), QStringLiteral("zho"),
                                 QStringLiteral("zhon"), QStringLiteral("zhong")}) {
    QInputMethodEvent composing(
        preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, preedit.size(), 1, QVariant())});
    QApplication::sendEvent(QGuiApplication::focusObject(), &composing);
    ASSERT_TRUE(session->editing());
    EXPECT_EQ(session->editing()->text, "");
  }
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("\u4E2D"));
  QApplication::sendEvent(QGuiApplication::focusObject(), &commit);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "\u4E2D");
  // The keyboard follows on a later turn, outside the input method's event.
  EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == view->editor(); }));
  key(Qt::Key_Return);
  EXPECT_EQ(cellText("B2"), "\u4E2D");
  EXPECT_EQ(cursor(), at("B3"));
}

TEST_F(SpreadsheetViewTests, AnInputMethodThatCommitsWhenTheKeyboardMovesTypesItsTextOnce) {
  open(bookWith({{"B2", "12"}}));
  session->setCursor(1, 1, false, false);
  turn();
  testing::InputMethodStandIn input;
  input.composeZhong();
  input.pick();
  EXPECT_EQ(input.runaway, 0);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "\u4E2D");
  EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == view->editor(); }));
  EXPECT_EQ(session->editing()->text, "\u4E2D");
  EXPECT_EQ(view->editor()->text(), "\u4E2D");
  key(Qt::Key_Return);
  EXPECT_EQ(cellText("B2"), "\u4E2D");
}

// A composition dropped before it committed anything (Escape in the input
// method, which keeps the key, or Backspace over all of it) ends with an empty
// event: the edit it opened closes and the cell keeps what it held.
TEST_F(SpreadsheetViewTests, AnInputMethodCompositionDroppedAtTheGridGivesTheCellBack) {
  open(bookWith({{"B2", "keep me"}}));
  session->setCursor(1, 1, false, false);
  turn();
  testing::InputMethodStandIn input;
  input.composeZhong();
  ASSERT_TRUE(session->editing());
  input.drop();
  EXPECT_FALSE(session->editing());
  turn();
  EXPECT_TRUE(view->editor()->isHidden());
  EXPECT_EQ(QApplication::focusWidget(), view.get());
  key(Qt::Key_Down);
  EXPECT_EQ(cellText("B2"), "keep me");
  EXPECT_EQ(cursor(), at("B3"));
}

// A click on another cell in the middle of a composition keeps what the
// editor shows, as a text field does, in place of the cell's old value.
TEST_F(SpreadsheetViewTests, AClickDuringACompositionAtTheGridKeepsWhatItShows) {
  open(bookWith({{"B2", "12"}}));
  session->setCursor(1, 1, false, false);
  turn();
  testing::InputMethodStandIn input;
  input.compose(QStringLiteral("\u4E2D"), QStringLiteral("\u4E2D"));
  click(centre("D5"));
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(cellText("B2"), "\u4E2D");
  EXPECT_EQ(cursor(), at("D5"));
}

// An input method ends by clearing itself with an empty event. Before a
// composition it opens nothing; ending a composition that committed nothing
// it closes the edit the composition opened; after a commit it leaves the
// edit with what was committed.
TEST_F(SpreadsheetViewTests, AnEmptyInputMethodEventChangesOnlyAShownComposition) {
  open(bookWith({{"B2", "12"}}));
  session->setCursor(1, 1, false, false);
  turn();
  QInputMethodEvent empty;
  QApplication::sendEvent(view.get(), &empty);
  EXPECT_FALSE(session->editing());

  QInputMethodEvent composing(QStringLiteral("zh"), {});
  QApplication::sendEvent(view.get(), &composing);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(view->editor()->textCursor().block().layout()->preeditAreaText(), "zh");
  // The composition is dropped (Escape in the input method): nothing was typed.
  QApplication::sendEvent(view.get(), &empty);
  EXPECT_EQ(view->editor()->textCursor().block().layout()->preeditAreaText(), "");
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(cellText("B2"), "12");

  QApplication::sendEvent(view.get(), &composing);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("\u4E2D"));
  QApplication::sendEvent(view.get(), &commit);
  QApplication::sendEvent(view.get(), &composing);
  QApplication::sendEvent(view.get(), &empty);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "\u4E2D");
}

// The input method opens its candidate window beside the cell typing goes
// to: it is told whenever that place moves, and it is the cell (before an
// edit) or the caret in the editor over the cell, in the grid's coordinates.
TEST_F(SpreadsheetViewTests, TheInputMethodIsToldWhereTheTypedCellIs) {
  open(bookWith({}));
  QSignalSpy moved(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
  session->setCursor(9, 3, false, false);
  turn();
  EXPECT_GE(moved.count(), 1);
  const ViewRect d10 =
      GridLayout::viewRect(*view->canvas(), CellRange(at("D10"), at("D10")), view->scrollOffset());
  const QRectF cell(d10.x, d10.y, d10.width, d10.height);
  EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorRectangle).toRectF(), cell);
  EXPECT_EQ(QGuiApplication::inputMethod()->cursorRectangle(), cell);  // the grid is the window here

  moved.clear();
  QInputMethodEvent composing(QStringLiteral("zh"),
                              {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1, QVariant())});
  QApplication::sendEvent(view.get(), &composing);
  turn();
  EXPECT_GE(moved.count(), 1);
  const QRectF caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  EXPECT_TRUE(view->editor()->geometry().contains(caret.center().toPoint()));
  EXPECT_GT(caret.left(), cell.left());
  EXPECT_LT(caret.left(), cell.right());
}

TEST_F(SpreadsheetViewTests, TheEditKeyOpensTheTextAndArrowsMoveTheCaret) {
  open(bookWith({{"B2", "100"}}));
  session->setCursor(1, 1, false, false);
  key(Qt::Key_F2);
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(view->editor()->text(), "100");
  EXPECT_EQ(view->editor()->textCursor().position(), 3);
  key(Qt::Key_Left);
  EXPECT_TRUE(session->editing());
  EXPECT_EQ(view->editor()->textCursor().position(), 2);
  type("5");
  EXPECT_EQ(session->editing()->text, "1050");
  // Escape drops the edit: nothing stored, focus back on the grid.
  key(Qt::Key_Escape);
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(cellText("B2"), "100");
  EXPECT_EQ(QApplication::focusWidget(), view.get());
}

// Every key of the grid's and the editor's key tables, pressed while an
// entry is open, whichever way it was opened (typed, the edit key, a
// double-click, an input method's pick, after which the grid holds the
// keyboard for a moment): the entry stays open in its cell with what was
// typed (as the key changes it in the field), or the key closes it as the
// user asked (the editor's commit and cancel keys). No key opens another
// edit over it or runs a grid command under it. A character Qt's tables do
// not know (unassigned, a noncharacter) is typed once, with or without an
// entry open.
TEST_F(SpreadsheetViewTests, EveryKeyWithAnEntryOpenGoesToThatEntry) {
  enum class Then { stays, commits, cancels };
  enum class Text { same, lastDeleted, lineBreakAdded };
  struct Row {
    GridKey key;
    KeyModifiers modifiers;
    Qt::Key qtKey;
    Then typed;   // in an entry whose arrows leave the cell (typed, picked)
    Then edited;  // in one whose arrows move the caret (the edit key, a double-click)
    Text text = Text::same;
  };
  constexpr KeyModifiers plain{}, shift{.shift = true}, control{.control = true}, alt{.alt = true};
  using T = Then;
  const Row rows[] = {
      {GridKey::up, plain, Qt::Key_Up, T::commits, T::stays},
      {GridKey::down, plain, Qt::Key_Down, T::commits, T::stays},
      {GridKey::left, plain, Qt::Key_Left, T::commits, T::stays},
      {GridKey::right, plain, Qt::Key_Right, T::commits, T::stays},
      {GridKey::up, shift, Qt::Key_Up, T::stays, T::stays},
      {GridKey::down, shift, Qt::Key_Down, T::stays, T::stays},
      {GridKey::left, shift, Qt::Key_Left, T::stays, T::stays},
      {GridKey::right, shift, Qt::Key_Right, T::stays, T::stays},
      {GridKey::tab, plain, Qt::Key_Tab, T::commits, T::commits},
      {GridKey::tab, shift, Qt::Key_Backtab, T::commits, T::commits},
      {GridKey::enter, plain, Qt::Key_Return, T::commits, T::commits},
      {GridKey::enter, shift, Qt::Key_Return, T::commits, T::commits},
      {GridKey::enter, alt, Qt::Key_Return, T::stays, T::stays, Text::lineBreakAdded},
      {GridKey::enter, control, Qt::Key_Return, T::stays, T::stays, Text::lineBreakAdded},
      {GridKey::escape, plain, Qt::Key_Escape, T::cancels, T::cancels},
      {GridKey::pageDown, plain, Qt::Key_PageDown, T::stays, T::stays},
      {GridKey::pageUp, plain, Qt::Key_PageUp, T::stays, T::stays},
      {GridKey::up, control, Qt::Key_Up, T::stays, T::stays},
      {GridKey::down, control, Qt::Key_Down, T::stays, T::stays},
      {GridKey::left, control, Qt::Key_Left, T::stays, T::stays},
      {GridKey::right, control, Qt::Key_Right, T::stays, T::stays},
      {GridKey::home, plain, Qt::Key_Home, T::stays, T::stays},
      {GridKey::end, plain, Qt::Key_End, T::stays, T::stays},
      {GridKey::home, control, Qt::Key_Home, T::stays, T::stays},
      {GridKey::end, control, Qt::Key_End, T::stays, T::stays},
      {GridKey::a, control, Qt::Key_A, T::stays, T::stays},
      {GridKey::backspace, plain, Qt::Key_Backspace, T::stays, T::stays, Text::lastDeleted},
      {GridKey::deleteKey, plain, Qt::Key_Delete, T::stays, T::stays},
      {GridKey::f2, plain, Qt::Key_F2, T::stays, T::stays},
  };
  // A binding either table gains must join this one.
  const auto rowFor = [&](GridKey key, KeyModifiers modifiers) -> const Row* {
    for (const Row& row : rows) {
      if (row.key == key && row.modifiers == modifiers) return &row;
    }
    return nullptr;
  };
  for (const auto& binding : GridKeys::gridBindings())
    EXPECT_TRUE(rowFor(binding.key, binding.modifiers)) << "grid key " << static_cast<int>(binding.key);
  for (const auto& binding : GridKeys::editorBindings())
    EXPECT_TRUE(rowFor(binding.key, binding.modifiers)) << "editor key " << static_cast<int>(binding.key);

  const Workbook book = bookWith({{"B2", "100"}});
  open(book);
  enum class Opened { typing, editKey, doubleClick, pick };
  // Opens an entry on B2 and types into it; returns what the entry holds.
  const auto openEntry = [&](Opened how) -> std::string {
    session->setEditing(std::nullopt);
    session->replaceWorkbook(book);
    session->setCursor(1, 1, false, false);
    view->setFocus();
    turn();
    switch (how) {
      case Opened::typing:
        type("ab");
        return "ab";
      case Opened::editKey:
        key(Qt::Key_F2);
        type("ab");
        return "100ab";
      case Opened::doubleClick:
        doubleClick(centre("B2"));
        type("ab");
        return "100ab";
      case Opened::pick: {
        // The grid keeps the keyboard until a later turn.
        QInputMethodEvent composing(QStringLiteral("zhong"), {});
        QApplication::sendEvent(QGuiApplication::focusObject(), &composing);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u4E2D"));
        QApplication::sendEvent(QGuiApplication::focusObject(), &commit);
        return "\u4E2D";
      }
    }
    return {};
  };
  const auto keyWithText = [](const QString& text) {
    QWidget* target = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
  };

  // Characters Qt's tables do not know: unassigned, noncharacters. The text
  // field keeps U+FDD0 and U+FDD1 as its own frame marks and gives them back
  // as line breaks: those are refused, never turned into another character.
  struct UnknownCharacter {
    char32_t character;
    bool typed;
  };
  const UnknownCharacter unknownCharacters[] = {
      {U'\u0378', true}, {U'\uFFFE', true}, {U'\u0CF3', true}, {U'\uFDD0', false}, {U'\uFDD1', false}};

  for (const Opened how : {Opened::typing, Opened::editKey, Opened::doubleClick, Opened::pick}) {
    const bool arrowsLeave = how == Opened::typing || how == Opened::pick;
    const auto check = [&](const std::string& what, const std::function<void()>& press, Then then,
                           const std::function<std::string(std::string)>& changed) {
      SCOPED_TRACE("opened " + std::to_string(static_cast<int>(how)) + ", " + what);
      const std::string typed = openEntry(how);
      ASSERT_TRUE(session->editing());
      ASSERT_EQ(session->editing()->text, typed);
      press();
      switch (then) {
        case Then::stays: {
          ASSERT_TRUE(session->editing());
          EXPECT_EQ(session->editing()->address, at("B2"));
          const std::string expected = changed(typed);
          EXPECT_EQ(session->editing()->text, expected);
          EXPECT_EQ(cellText("B2"), "100");
          // Return then enters what the entry holds, in its cell.
          key(Qt::Key_Return);
          EXPECT_FALSE(session->editing());
          EXPECT_EQ(cellText("B2"), expected);
          break;
        }
        case Then::commits:
          EXPECT_FALSE(session->editing());
          EXPECT_EQ(cellText("B2"), typed);
          break;
        case Then::cancels:
          EXPECT_FALSE(session->editing());
          EXPECT_EQ(cellText("B2"), "100");
          break;
      }
      turn();
    };
    for (const Row& row : rows) {
      Qt::KeyboardModifiers modifiers;
      if (row.modifiers.shift) modifiers |= Qt::ShiftModifier;
      if (row.modifiers.control) modifiers |= Qt::ControlModifier;
      if (row.modifiers.alt) modifiers |= Qt::AltModifier;
      check(
          "key " + QKeySequence(row.qtKey | modifiers).toString().toStdString(),
          [&] { key(row.qtKey, modifiers); }, arrowsLeave ? row.typed : row.edited,
          [&](std::string text) {
            if (row.text == Text::lastDeleted) return QString::fromStdString(text).chopped(1).toStdString();
            if (row.text == Text::lineBreakAdded) return text + "\n";
            return text;
          });
    }
    for (const UnknownCharacter& unknown : unknownCharacters) {
      const QString character = QString::fromUcs4(&unknown.character, 1);
      check(
          "unknown character " + std::to_string(static_cast<int>(unknown.character)),
          [&] { keyWithText(character); }, Then::stays,
          [&](std::string text) { return unknown.typed ? text + character.toStdString() : text; });
    }
  }
  // With no entry open, a character Qt does not know starts one, typed once;
  // one the field cannot hold starts none.
  for (const UnknownCharacter& unknown : unknownCharacters) {
    session->setEditing(std::nullopt);
    view->setFocus();
    turn();
    const QString character = QString::fromUcs4(&unknown.character, 1);
    keyWithText(character);
    ASSERT_EQ(session->editing().has_value(), unknown.typed);
    if (unknown.typed) EXPECT_EQ(session->editing()->text, character.toStdString());
  }
}

TEST_F(SpreadsheetViewTests, CommitKeysMoveAsTheyShould) {
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* to;
  } cases[] = {
      {Qt::Key_Return, Qt::ShiftModifier, "C2"},
      {Qt::Key_Enter, Qt::KeypadModifier, "C4"},
      {Qt::Key_Tab, {}, "D3"},
      {Qt::Key_Backtab, Qt::ShiftModifier, "B3"},
      {Qt::Key_Right, {}, "D3"},
      {Qt::Key_Up, {}, "C2"},
  };
  open(bookWith({}));
  for (const auto& c : cases) {
    session->setCursor(2, 2, false, false);
    key(Qt::Key_X);
    key(c.key, c.modifiers);
    EXPECT_FALSE(session->editing()) << c.to;
    EXPECT_EQ(cursor(), at(c.to));
    EXPECT_EQ(cellText("C3"), "x");
    EXPECT_EQ(session->selection().range.cellCount(), 1);
  }
}

TEST_F(SpreadsheetViewTests, AltReturnBreaksTheLineWithoutClosingOrGrowing) {
  open(bookWith({}));
  key(Qt::Key_A);
  turn();
  const int height = view->editor()->height();
  key(Qt::Key_Return, Qt::AltModifier);
  type("b");
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->text, "a\nb");
  EXPECT_EQ(view->editor()->height(), height);
  key(Qt::Key_Return);
  EXPECT_EQ(cellText("A1"), "a\nb");
}

TEST_F(SpreadsheetViewTests, AClickCommitsTheOpenEditThenSelects) {
  open(bookWith({}));
  click(centre("B2"));
  type("42");
  click(centre("D4"));
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(cellText("B2"), "42");
  EXPECT_EQ(undo->undoActionName(), "Typing");
  EXPECT_EQ(cursor(), at("D4"));
  EXPECT_EQ(QApplication::focusWidget(), view.get());
}

TEST_F(SpreadsheetViewTests, DoubleClickEditsButNotWithShift) {
  open(bookWith({{"C3", "hello"}}));
  doubleClick(centre("C3"));
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->origin, CellEditing::Origin::editing);
  EXPECT_EQ(view->editor()->text(), "hello");
  key(Qt::Key_Escape);
  turn();
  session->setCursor(0, 0, false, false);
  doubleClick(centre("C3"), Qt::ShiftModifier);
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(session->selection().range, *CellRange::parse("A1:C3"));
}

TEST_F(SpreadsheetViewTests, DraggingSelectsFromTheAnchorAndThePixelsShowIt) {
  open(bookWith({}));
  QWidget* pane = view->pane(PaneRole::main);
  mouse(QEvent::MouseButtonPress, centre("B2"), {}, pane);
  mouse(QEvent::MouseMove, centre("C4"), {}, pane);
  mouse(QEvent::MouseMove, centre("D5"), {}, pane);
  mouse(QEvent::MouseButtonRelease, centre("D5"), {}, pane);
  EXPECT_EQ(session->selection(), Selection(at("B2"), at("D5")));
  turn();
  // Inside the selection but off the cursor: the accent tint; outside: white.
  const QColor inside = pixel(centre("C3"));
  EXPECT_EQ(inside.blue(), 255);
  EXPECT_LT(inside.red(), 235);
  EXPECT_EQ(pixel(centre("F7")), QColor(Qt::white));
}

TEST_F(SpreadsheetViewTests, ADragHeldStillPastTheEdgeGoesOnScrollingAndSelecting) {
  open(bookWith({{"A1000", "far"}, {"AZ1", "wide"}}));
  QWidget* pane = view->pane(PaneRole::main);
  const QPoint below(centre("B2").x(), static_cast<int>(view->frames().main.maxY()) + 30);
  mouse(QEvent::MouseButtonPress, centre("B2"), {}, pane);
  mouse(QEvent::MouseMove, below, {}, pane);
  ASSERT_TRUE(view->isAutoscrolling());
  // The pointer stays where it is; every step of the timer scrolls on and
  // extends the selection to the cell now under the pointer.
  for (int step = 0; step < 3; ++step) {
    const double was = view->scrollOffset().y;
    const int row = cursor().row;
    view->autoscrollStep();
    EXPECT_GT(view->scrollOffset().y, was);
    EXPECT_GT(cursor().row, row);
    EXPECT_EQ(session->selection().anchor, at("B2"));
    EXPECT_EQ(view->cellAt(below), cursor());
  }
  // Back inside the grid it stops; past the edge again and released, too.
  const ViewRect main = view->frames().main;
  mouse(QEvent::MouseMove, QPoint(static_cast<int>(main.midX()), static_cast<int>(main.midY())), {}, pane);
  EXPECT_FALSE(view->isAutoscrolling());
  mouse(QEvent::MouseMove, below, {}, pane);
  EXPECT_TRUE(view->isAutoscrolling());
  mouse(QEvent::MouseButtonRelease, below, {}, pane);
  EXPECT_FALSE(view->isAutoscrolling());

  // A drag along the column header past its right end scrolls sideways only.
  view->scrollTo({0, 0});
  QWidget* header = view->columnHeader();
  const int y = header->geometry().center().y();
  const QPoint right(static_cast<int>(view->frames().main.maxX()) + 40, y);
  mouse(QEvent::MouseButtonPress, QPoint(centre("B1").x(), y), {}, header);
  mouse(QEvent::MouseMove, right, {}, header);
  ASSERT_TRUE(view->isAutoscrolling());
  const double was = view->scrollOffset().x;
  view->autoscrollStep();
  EXPECT_GT(view->scrollOffset().x, was);
  EXPECT_EQ(view->scrollOffset().y, 0);
  EXPECT_EQ(session->selection().kind, Selection::Kind::columns);
  EXPECT_EQ(session->selection().cursor.column, view->cellAt(right)->column);
  mouse(QEvent::MouseButtonRelease, right, {}, header);
  EXPECT_FALSE(view->isAutoscrolling());
}

TEST_F(SpreadsheetViewTests, KeysMoveTheCursorAndShiftClickMakesACellRange) {
  open(bookWith({{"C5", "x"}}));
  key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(cursor(), at("A5"));
  key(Qt::Key_End);
  EXPECT_EQ(cursor(), at("C5"));
  key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(cursor(), at("A1"));
  key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(session->selection().range, *CellRange::parse("A1:A2"));
  // Whole columns, then a Shift-click: a cell range from the old anchor.
  view->selectLines(SheetAxis::columns, 1, false);
  click(centre("D3"), Qt::ShiftModifier);
  EXPECT_EQ(session->selection().kind, Selection::Kind::cells);
  EXPECT_EQ(session->selection().range, *CellRange::parse("B1:D3"));
  // Delete clears as one step.
  session->select(*CellRange::parse("C5"));
  key(Qt::Key_Delete);
  EXPECT_EQ(cellText("C5"), "");
  EXPECT_EQ(undo->undoActionName(), "Clear");
}

TEST_F(SpreadsheetViewTests, PageDownMovesByTheWholeRowsInViewLessOne) {
  // The main pane 10.9 rows of 20 pixels tall: 9 rows a page.
  const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  open(bookWith({}), QSize(600, 22 + bar + 218));
  ASSERT_EQ(view->frames().main.height, 218);
  key(Qt::Key_PageDown);
  EXPECT_EQ(cursor(), at("A10"));
  key(Qt::Key_PageUp);
  EXPECT_EQ(cursor(), at("A1"));
}

TEST_F(SpreadsheetViewTests, ChangesReachTheViewOnALaterTurnAsOneRebuild) {
  open(bookWith({}));
  const SheetCanvas* before = view->canvas();
  session->performEdit("Typing", std::nullopt, [](Workbook& book) { tavlo::type(book, 0, "A1", "1"); });
  session->setZoom(1.5);
  session->setCursor(4, 4, false, false);
  EXPECT_EQ(view->canvas(), before);
  EXPECT_EQ(view->selection().cursor, at("A1"));
  turn();
  EXPECT_NE(view->canvas(), before);
  EXPECT_EQ(view->canvas()->geometry().zoom(), 1.5);
  EXPECT_EQ(view->selection().cursor, at("E5"));
  // Nothing changed: no rebuild.
  const SheetCanvas* after = view->canvas();
  session->setZoom(1.5);
  session->performEdit("Nothing", std::nullopt, [](Workbook&) {});
  turn();
  EXPECT_EQ(view->canvas(), after);
}

TEST_F(SpreadsheetViewTests, AZoomOrSheetChangeScrollsTheCursorIntoViewAnEditDoesNot) {
  open(bookWith({{"A1000", "far"}}));
  session->setCursor(499, 2, false, false);
  turn();
  EXPECT_GT(view->scrollOffset().y, 9000);
  // Scrolled away by hand, an edit on the same sheet leaves the scrolling alone ...
  view->scrollTo({0, 0});
  session->performEdit("Typing", std::nullopt, [](Workbook& book) { tavlo::type(book, 0, "A1", "1"); });
  turn();
  EXPECT_EQ(view->scrollOffset().y, 0);
  // ... a zoom brings the cursor back.
  session->setZoom(2);
  turn();
  EXPECT_GT(view->scrollOffset().y, 18000);
}

TEST_F(SpreadsheetViewTests, AViewNotYetShownScrollsWhenItIsShown) {
  session = std::make_shared<SheetSession>(bookWith({{"A1000", "far"}}));
  session->setCursor(299, 0, false, false);
  SpreadsheetView late(session, fonts);
  turn();
  EXPECT_EQ(late.scrollOffset().y, 0);
  late.resize(600, 400);
  EXPECT_EQ(late.scrollOffset().y, 0);
  late.show();
  EXPECT_GT(late.scrollOffset().y, 5000);
}

TEST_F(SpreadsheetViewTests, TheEditorFollowsScrollingExceptInFrozenBands) {
  Workbook book = bookWith({});
  book.mutableSheet(0).freeze(2, 0);
  open(std::move(book));
  session->setCursor(5, 1, false, false);
  key(Qt::Key_F2);
  const QPoint was = view->editor()->pos();
  view->scrollTo({0, 40});
  EXPECT_EQ(view->editor()->pos(), was - QPoint(0, 40));
  key(Qt::Key_Escape);
  session->setCursor(1, 1, false, false);
  key(Qt::Key_F2);
  const QPoint frozen = view->editor()->pos();
  view->scrollTo({0, 80});
  EXPECT_EQ(view->editor()->pos(), frozen);
}

TEST_F(SpreadsheetViewTests, TheEditorWidensWithItsTextUpToTheRightEdge) {
  open(bookWith({}));
  session->setCursor(0, 1, false, false);
  key(Qt::Key_W);
  turn();
  const ViewRect cell = GridLayout::viewRect(*view->canvas(), *CellRange::parse("B1"), {0, 0});
  EXPECT_EQ(view->editor()->width(), cell.width + 2);
  type(std::string(40, 'w').c_str());
  EXPECT_GT(view->editor()->width(), cell.width + 100);
  type(std::string(200, 'w').c_str());
  EXPECT_LE(view->editor()->geometry().right(), view->frames().columnHeader.maxX() + 1);
}

// Text in the editor sits in the middle of its frame, clear of the accent
// border, also where a fallback font with a taller box draws it.
TEST_F(SpreadsheetViewTests, TheEditorsTextIsCentredClearOfItsBorder) {
  for (double zoom : {1.0, 2.0}) {
    for (const char* text : {"Typing", "\u4E2D\u6587\u5B57"}) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(zoom));
      open(bookWith({{"B2", text}}));
      session->setZoom(zoom);
      session->setCursor(1, 1, false, false);
      turn();
      key(Qt::Key_F2);
      turn();
      view->editor()->setCursorWidth(0);  // the caret blinks; only the text counts
      const QRect frame = view->editor()->geometry();
      const QImage image = view->grab().toImage();
      int top = -1, bottom = -1;
      for (int y = frame.top() + 2; y <= frame.bottom() - 2; ++y) {
        for (int x = frame.left() + 2; x <= frame.right() - 2; ++x) {
          const QColor p = image.pixelColor(x, y);
          if (p.red() < 160 && p.green() < 160 && p.blue() < 160) {
            if (top < 0) top = y;
            bottom = y;
          }
        }
      }
      ASSERT_GE(top, 0) << "no text in the editor";
      // Clear of the 2-pixel border by at least one white pixel.
      EXPECT_GE(top, frame.top() + 3);
      EXPECT_LE(bottom, frame.bottom() - 3);
      EXPECT_NEAR((top + bottom) / 2.0, (frame.top() + frame.bottom()) / 2.0, 2 * zoom);
      key(Qt::Key_Escape);
    }
  }
}

TEST_F(SpreadsheetViewTests, AtZoomTwoTheEditorFontIsTwiceAsLarge) {
  open(bookWith({}));
  key(Qt::Key_F2);
  const double one = view->editor()->font().pixelSize();
  key(Qt::Key_Escape);
  session->setZoom(2);
  turn();
  key(Qt::Key_F2);
  // Fonts are drawn at whole pixel sizes: 15 at zoom 1 (11 points), 29 at zoom 2.
  EXPECT_NEAR(view->editor()->font().pixelSize(), 2 * one, 1);
  EXPECT_GT(view->editor()->font().pixelSize(), 1.9 * one);
}

TEST_F(SpreadsheetViewTests, AFormulaBarEditShowsAndFollowsInTheCell) {
  open(bookWith({{"A1", "7"}}));
  session->beginEditing(CellEditing::Origin::formulaBar);
  turn();
  EXPECT_TRUE(view->editor()->isVisible());
  EXPECT_EQ(view->editor()->text(), "7");
  session->modifyEditing([](CellEditing& e) { e.text = "=1+"; });
  turn();
  EXPECT_EQ(view->editor()->text(), "=1+");
}

TEST_F(SpreadsheetViewTests, HeadersSelectWholeLinesKeepingTheOtherAxisInView) {
  open(bookWith({{"A1000", "far"}}));
  view->scrollTo({0, 500 * 20});
  turn();
  const QRect header = view->columnHeader()->geometry();
  const auto columnCentre = [&](const char* a1) { return QPoint(centre(a1).x(), header.center().y()); };
  click(columnCentre("C1"));
  EXPECT_EQ(session->selection(), Selection(at("C501"), at("C501"), Selection::Kind::columns));
  click(columnCentre("E1"), Qt::ShiftModifier);
  EXPECT_EQ(session->selection().range, *CellRange::parse("C:E"));
  // Dragging down the row header selects whole rows.
  const QRect rows = view->rowHeader()->geometry();
  QWidget* rowHeader = view->rowHeader();
  const auto rowCentre = [&](const char* a1) { return QPoint(rows.center().x(), centre(a1).y()); };
  mouse(QEvent::MouseButtonPress, rowCentre("A503"), {}, rowHeader);
  mouse(QEvent::MouseMove, rowCentre("A506"), {}, rowHeader);
  mouse(QEvent::MouseButtonRelease, rowCentre("A506"), {}, rowHeader);
  EXPECT_EQ(session->selection().kind, Selection::Kind::rows);
  EXPECT_EQ(session->selection().range, *CellRange::parse("503:506"));
}

TEST_F(SpreadsheetViewTests, AHeaderMenuSelectsTheLineOutsideTheSelection) {
  open(bookWith({}));
  std::vector<SheetAxis> shown;
  view->showHeaderMenu = [&](SheetAxis axis, QPoint) { shown.push_back(axis); };
  const QRect header = view->columnHeader()->geometry();
  const auto menuAt = [&](const char* a1) {
    QWidget* target = view->columnHeader();
    const QPoint local = target->mapFrom(view.get(), QPoint(centre(a1).x(), header.center().y()));
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &event);
  };
  session->select(*CellRange::parse("C:E"));
  menuAt("D1");
  EXPECT_EQ(session->selection().range, *CellRange::parse("C:E"));
  menuAt("G1");
  EXPECT_EQ(session->selection(), Selection(at("G1"), at("G1"), Selection::Kind::columns));
  EXPECT_EQ(shown, (std::vector<SheetAxis>{SheetAxis::columns, SheetAxis::columns}));
}

TEST_F(SpreadsheetViewTests, TheCornerBoxSelectsTheUsedCells) {
  open(bookWith({{"C4", "x"}}));
  const QPoint corner = view->cornerBox()->geometry().center();
  click(corner);
  EXPECT_EQ(session->selection().range, *CellRange::parse("A1:C4"));
  // On an empty sheet nothing changes.
  session->selectSheet(1);
  session->setCursor(2, 2, false, false);
  click(corner);
  EXPECT_EQ(session->selection().range, *CellRange::parse("C3"));
}

TEST_F(SpreadsheetViewTests, DraggingAColumnBorderPreviewsThenStoresOrHides) {
  open(bookWith({}));
  QWidget* header = view->columnHeader();
  const int y = view->columnHeader()->geometry().center().y();
  // The trailing border of a column in the view's coordinates.
  const auto border = [&](int column) {
    const ViewRect r = GridLayout::viewRect(
        *view->canvas(), CellRange(CellAddress(0, column), CellAddress(0, column)), view->scrollOffset());
    return QPoint(static_cast<int>(r.maxX()) - 1, y);
  };
  const auto drag = [&](QPoint from, int dx, bool releaseAfter = true) {
    mouse(QEvent::MouseButtonPress, from, {}, header);
    if (dx) mouse(QEvent::MouseMove, from + QPoint(dx, 0), {}, header);
    if (releaseAfter) mouse(QEvent::MouseButtonRelease, from + QPoint(dx, 0), {}, header);
  };
  const double widthB = view->canvas()->geometry().columnWidth(1);

  // Pressing and releasing without moving changes nothing.
  drag(border(1), 0);
  EXPECT_FALSE(undo->canUndo());

  // Dragging shows the live size, and the drop stores it.
  drag(border(1), 40, false);
  ASSERT_TRUE(session->resizePreview());
  EXPECT_TRUE(view->sizeLabel()->isVisible());
  EXPECT_TRUE(view->sizeLabel()->text().startsWith("Width: "));
  turn();
  EXPECT_EQ(view->canvas()->geometry().columnWidth(1), widthB + 40);
  mouse(QEvent::MouseButtonRelease, border(1), {}, header);
  EXPECT_FALSE(session->resizePreview());
  EXPECT_FALSE(view->sizeLabel()->isVisible());
  EXPECT_EQ(undo->undoActionName(), "Column Width");
  turn();
  EXPECT_EQ(view->canvas()->geometry().columnWidth(1), widthB + 40);

  // With B:D selected as whole columns, the border of C resizes all three.
  session->select(*CellRange::parse("B:D"));
  turn();
  drag(border(2), 30);
  turn();
  const double widthC = view->canvas()->geometry().columnWidth(2);
  EXPECT_EQ(view->canvas()->geometry().columnWidth(1), widthC);
  EXPECT_EQ(view->canvas()->geometry().columnWidth(3), widthC);

  // To zero and beyond: hidden.
  drag(border(5), -500);
  EXPECT_EQ(undo->undoActionName(), "Hide Columns");
  EXPECT_EQ(session->currentSheet().hiddenLines(SheetAxis::columns, {5, 5}), std::vector<int>{5});
}

TEST_F(SpreadsheetViewTests, ACursorMovedPastTheLastRowStaysInView) {
  open(bookWith({}));
  ASSERT_EQ(view->canvas()->geometry().rowCount(), 100);
  session->setCursor(99, 0, false, false);
  for (int i = 0; i < 5; ++i) key(Qt::Key_PageDown);
  turn();
  EXPECT_GT(cursor().row, 99);
  EXPECT_TRUE(view->canvas()->holds(cursor()));
  // The cursor's cell is drawn where the view shows it.
  const QPoint p = centre(cursor().a1().c_str());
  EXPECT_TRUE(view->frames().main.contains({static_cast<double>(p.x()), static_cast<double>(p.y())}));
  EXPECT_EQ(view->cellAt(p), cursor());
}

}  // namespace
}  // namespace tavlo::SpreadsheetViewTests
