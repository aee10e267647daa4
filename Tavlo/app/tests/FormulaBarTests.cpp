#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <functional>
#include <optional>
#include <string>

#include "Tavlo/app/FormulaBar.h"
#include "Tavlo/app/tests/GoldenImage.h"
#include "Tavlo/app/tests/InputMethodStandIn.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "core/editing/LineShift.h"

namespace tavlo::FormulaBarTests {
namespace {

class FormulaBarTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }

  void open(Workbook book) {
    session = std::make_shared<SheetSession>(std::move(book));
    session->focusGrid = [this] { grid.setFocus(); };
    window.resize(600, 80);
    bar = new FormulaBar(session, &window);
    bar->setGeometry(0, 0, 600, FormulaBar::barHeight);
    grid.setParent(&window);
    grid.setGeometry(0, 40, 600, 40);
    grid.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  static void turn() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  QApplication& app = testing::qtTestApp();  // before the widgets below
  QWidget window;
  QWidget grid;
  std::shared_ptr<SheetSession> session;
  FormulaBar* bar = nullptr;
};

TEST_F(FormulaBarTests, ShowsTheCursorCellAndItsMark) {
  Workbook book = makeBook();
  type(book, 0, "B7", "=1+2");
  Cell saved(CellValue::number(Decimal(4)),
             CellFormula("LAMBDA(x,x)(1)", CellValue::number(Decimal(4)), std::nullopt,
                         FormulaStatus::notRecalculated("it uses LAMBDA")));
  book.mutableSheet(0).cells.set(2, 0, saved);
  open(book);
  EXPECT_EQ(bar->nameBox()->text(), "A1");
  EXPECT_EQ(bar->field()->text(), "");
  EXPECT_TRUE(bar->notRecalculatedMark()->isHidden());
  session->select(*CellRange::fromA1("B7"));
  turn();
  EXPECT_EQ(bar->nameBox()->text(), "B7");
  EXPECT_EQ(bar->field()->text(), "=1+2");
  session->select(*CellRange::fromA1("A3"));
  turn();
  EXPECT_FALSE(bar->notRecalculatedMark()->isHidden());
  EXPECT_EQ(bar->notRecalculatedMark()->toolTip(),
            "Tavlo shows the value saved in the file: it uses LAMBDA.");
}

TEST_F(FormulaBarTests, TypingEditsTheCellAndKeysCommitOrCancel) {
  Workbook book = makeBook();
  type(book, 0, "C3", "old");
  open(book);
  session->select(*CellRange::fromA1("C3"));
  turn();
  bar->field()->setFocus();
  bar->field()->selectAll();
  QTest::keyClicks(bar->field(), "new");
  ASSERT_TRUE(session->editing());
  EXPECT_EQ(session->editing()->origin, CellEditing::Origin::formulaBar);
  EXPECT_EQ(session->editing()->text, "new");
  QTest::keyClick(bar->field(), Qt::Key_Tab);
  EXPECT_FALSE(session->editing());
  EXPECT_EQ(session->editText(2, 2), "new");
  EXPECT_EQ(session->selection().cursor, (CellAddress{2, 3}));
  EXPECT_TRUE(grid.hasFocus());

  session->select(*CellRange::fromA1("C3"));
  turn();
  bar->field()->setFocus();
  QTest::keyClicks(bar->field(), "!");
  EXPECT_EQ(session->editing()->text, "new!");
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  turn();
  EXPECT_EQ(session->editText(2, 2), "new");
  EXPECT_EQ(bar->field()->text(), "new");
  EXPECT_TRUE(grid.hasFocus());

  bar->field()->setFocus();
  QTest::keyClicks(bar->field(), "?");
  QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(session->editText(2, 2), "new?");
  EXPECT_EQ(session->selection().cursor, (CellAddress{1, 2}));
}

TEST_F(FormulaBarTests, AnEditBegunInTheGridIsMirroredAndTakenOver) {
  open(makeBook());
  session->beginEditing(CellEditing::Origin::typing, "12");
  turn();
  EXPECT_EQ(bar->field()->text(), "12");
  bar->field()->setFocus();
  bar->field()->end(false);
  QTest::keyClicks(bar->field(), "3");
  EXPECT_EQ(session->editing(), (CellEditing{{0, 0}, "123", CellEditing::Origin::formulaBar}));
}

// What an input method composes in the field, before any edit is open, is the
// user's typing for the cell it was begun over: someone's write of that cell,
// an inserted row moving another value into it or the selection moved away
// (as the AI's show does) neither takes it from the field nor sends it to
// another cell; picked and entered, it lands where it was begun. That holds
// too when earlier typing in the field was taken in while the field kept the
// keyboard (as saving does). A change that would rewrite the text under it
// waits.
TEST_F(FormulaBarTests, ACompositionStaysWithItsCellWhateverChangesAroundIt) {
  struct Case {
    const char* name;
    std::function<void(SheetSession&)> change;
    const char* lands;  // where the composed text ends
    const char* above;  // what B3's value is then
  };
  const EditAuthor ai{"AI", std::nullopt};
  const Case cases[] = {
      {"the cell below written",
       [&ai](SheetSession& s) {
         s.performEdit("AI", ai, [](Workbook& book) { type(book, 0, "B5", "ai-B5"); });
       },
       "B4", "above"},
      {"a row inserted above",
       [](SheetSession& s) { s.shiftLines(LineShift::insert(1, 0, SheetAxis::rows)); }, "B5", ""},
      {"the selection moved", [](SheetSession& s) { s.select(*CellRange::fromA1("D2")); }, "B4", "above"},
  };
  for (const Case& c : cases) {
    for (const bool typedBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (typedBefore ? ", after typing taken in" : ""));
      Workbook book = makeBook({"Sheet1", "Other"});
      type(book, 0, "B3", "above");
      type(book, 0, "C4", "=Other!A1");
      open(book);
      session->select(*CellRange::fromA1("B4"));
      turn();
      bar->field()->setFocus();
      if (typedBefore) {
        QTest::keyClicks(bar->field(), "x");
        ASSERT_TRUE(session->commitOpenEdit());
        turn();
        ASSERT_TRUE(bar->field()->hasFocus());
      }
      {
        testing::InputMethodStandIn input;
        input.composeZhong();
        c.change(*session);
        turn();
        input.pick();
      }
      QTest::keyClick(bar->field(), Qt::Key_Return);
      EXPECT_EQ(session->editText(at(c.lands).row, at(c.lands).column),
                std::string(typedBefore ? "x" : "") + "\u4E2D");
      EXPECT_EQ(session->editText(2, 1), c.above);
      EXPECT_EQ(session->editText(1, 3), "");  // D2, where the AI's show put the cursor
      delete bar;
    }
  }
  // A formula the change would rewrite under the composition, and a write
  // over the cell it belongs to, which Return would replace: the change waits.
  Workbook book = makeBook({"Sheet1", "Other"});
  type(book, 0, "C4", "=Other!A1");
  open(book);
  session->select(*CellRange::fromA1("C4"));
  turn();
  bar->field()->setFocus();
  testing::InputMethodStandIn input;
  input.composeZhong();
  const Workbook before = session->workbook();
  EXPECT_THROW(session->shiftLines(LineShift::insert(1, 0, SheetAxis::rows), 1, "AI"),
               SheetSession::OpenEditInTheWay);
  EXPECT_THROW(session->performEdit("AI", ai, [](Workbook& book) { type(book, 0, "C4", "ai-C4"); }),
               SheetSession::OpenEditInTheWay);
  EXPECT_EQ(session->workbook(), before);
  turn();
  input.pick();
  EXPECT_EQ(bar->field()->text(), "=Other!A1\u4E2D");
}

// A composition dropped in the field before it committed anything (Escape in
// the input method, which keeps the key, or Backspace over all of it) closes
// the edit it opened, as at the grid: nothing is left open that would hold
// back anyone's change to the cell or the user's own commands. An edit open
// before the composition began stays, with what was typed in it.
TEST_F(FormulaBarTests, ACompositionDroppedInTheFieldLeavesOnlyWhatWasOpenBefore) {
  for (const char* typedBefore : {"", "x"}) {
    SCOPED_TRACE(std::string("typed before: '") + typedBefore + "'");
    Workbook book = makeBook();
    type(book, 0, "B4", "keep me");
    open(book);
    session->select(*CellRange::fromA1("B4"));
    turn();
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), typedBefore);
    {
      testing::InputMethodStandIn input;
      input.composeZhong();
      ASSERT_TRUE(session->editing());
      input.drop();
      turn();
    }
    if (*typedBefore == '\0') {
      EXPECT_FALSE(session->editing());
      EXPECT_EQ(bar->field()->text(), "keep me");
      EXPECT_EQ(session->editText(3, 1), "keep me");
      // The merge over the cell is no one's typing in the way.
      EXPECT_TRUE(session->performEdit("AI", EditAuthor{"AI", std::nullopt}, [](Workbook& workbook) {
        workbook.merge(*CellRange::fromA1("A4:B4"), 0, true);
      }));
    } else {
      ASSERT_TRUE(session->editing());
      EXPECT_EQ(session->editing()->text, std::string("keep me") + typedBefore);
      EXPECT_EQ(session->editText(3, 1), "keep me");
    }
    delete bar;
  }
}

TEST_F(FormulaBarTests, MatchesItsGoldenPicture) {
  Workbook book = makeBook();
  type(book, 0, "D12", "=SUM(A1:A10)*2");
  Cell saved(CellValue::number(Decimal(4)),
             CellFormula("LAMBDA(x,x)(1)", CellValue::number(Decimal(4)), std::nullopt,
                         FormulaStatus::notRecalculated("it uses LAMBDA")));
  book.mutableSheet(0).cells.set(0, 0, saved);
  open(book);
  grid.setFocus();  // no blinking caret in the picture
  session->select(*CellRange::fromA1("D12"));
  turn();
  testing::expectMatchesGolden(bar->grab().toImage(), "formula_bar");
  session->select(*CellRange::fromA1("A1"));
  turn();
  testing::expectMatchesGolden(bar->grab().toImage(), "formula_bar_not_recalculated");
}

}  // namespace
}  // namespace tavlo::FormulaBarTests
