#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Tavlo/app/AIBannerWidget.h"
#include "Tavlo/app/tests/GoldenImage.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::AIBannerWidgetTests {
namespace {

// A workbook window in miniature: the banner above a stand-in for the grid.
class AIBannerWidgetTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session's undo goes through the fixture's manager, whose work runs on the same manual
    // executor.
    session_->undoManager = undo_;
    ai_.setClientName("Claude");
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    banner_ = new AIBannerWidget(ai_, session_, &window_);
    layout->addWidget(banner_);
    grid_ = new QWidget(&window_);
    grid_->setMinimumHeight(40);
    layout->addWidget(grid_);
    window_.resize(720, 100);
    window_.show();
    settle();
  }

  // Pending executor work runs first so the banner learns of changes; the layout is then activated
  // so that y and height read current values.
  void settle() {
    executor_.runPending();
    window_.layout()->activate();
    QCoreApplication::processEvents();
  }

  void aiWrite(const char* a1, const std::string& text) {
    ai_.begin(session_);
    // An edit that changes nothing leaves the revision as it was, so no change is recorded; this
    // is why aiWrite("A1", "") shows no banner.
    const std::uint64_t before = session_->revision();
    session_->performEdit("AI: Write Cells", EditAuthor{"Claude", std::nullopt},
                          [&](Workbook& w) { type(w, 1, a1, text); });
    if (session_->revision() != before) ai_.recordChange(session_, before, {{2, {at(a1)}}});
    settle();
  }

  // Made before any widget of the fixture.
  QApplication& app_ = testing::qtTestApp();
  ManualExecutor executor_;
  AISession ai_{executor_};
  std::shared_ptr<UndoManager> undo_ = std::make_shared<UndoManager>(executor_);
  std::shared_ptr<SheetSession> session_ = std::make_shared<SheetSession>(makeBook({"Data", "AI"}));
  QWidget window_;
  AIBannerWidget* banner_ = nullptr;
  QWidget* grid_ = nullptr;
};

TEST_F(AIBannerWidgetTests, TakesNoRoomUntilTheAIChangesThisWorkbook) {
  EXPECT_FALSE(banner_->isVisible());
  EXPECT_EQ(grid_->y(), 0);
  aiWrite("A1", "");  // changed nothing
  EXPECT_FALSE(banner_->isVisible());
  aiWrite("A1", "1");
  EXPECT_TRUE(banner_->isVisible());
  // With zero margins and spacing, the grid moves down by exactly the banner's 30 px.
  EXPECT_EQ(banner_->height(), 30);
  EXPECT_EQ(grid_->y(), 30);
}

TEST_F(AIBannerWidgetTests, WorkingAndFinishedMatchTheirGoldenPictures) {
  aiWrite("A1", "1");
  aiWrite("A2", "2");
  aiWrite("A3", "3");
  testing::expectMatchesGolden(banner_->grab().toImage(), "banner_working");
  // Advancing the clock by the idle delay turns the working round into a finished one.
  executor_.advance(AISession::idleDelay);
  settle();
  testing::expectMatchesGolden(banner_->grab().toImage(), "banner_finished");
}

TEST_F(AIBannerWidgetTests, ButtonsUndoTheRoundOrHideTheBanner) {
  aiWrite("A1", "1");
  banner_->hideButton()->click();
  settle();
  EXPECT_FALSE(banner_->isVisible());
  // Hiding clears the session's record of AI-touched cells, while the cell itself stays.
  EXPECT_TRUE(session_->aiTouched().empty());
  EXPECT_NE(session_->workbook().sheet(1).cells.find(at("A1")), nullptr) << "hiding keeps the changes";

  aiWrite("A2", "2");
  banner_->undoButton()->click();
  settle();
  EXPECT_FALSE(banner_->isVisible());
  EXPECT_EQ(session_->workbook().sheet(1).cells.find(at("A2")), nullptr);
  EXPECT_EQ(banner_->undoButton()->toolTip().toStdString(), AIBannerModel::undoHelp);
  EXPECT_EQ(banner_->hideButton()->toolTip().toStdString(), AIBannerModel::hideHelp);
}

// The user may be typing when they click the banner: the keyboard stays in
// their field, so that after Undo This Round is held back by what they typed
// (refused, and told why), the caret is where they left it.
TEST_F(AIBannerWidgetTests, ItsButtonsLeaveTheKeyboardWhereTheUserTypes) {
  int refusals = 0;
  session_->showRefusal = [&refusals](const std::string&) { ++refusals; };
  auto* field = new QLineEdit(&window_);
  window_.layout()->addWidget(field);
  window_.activateWindow();
  // Focus checks need an active window, so the test waits until the window manager makes it
  // active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(banner_->undoButton()),
                                  static_cast<QAbstractButton*>(banner_->hideButton())}) {
    aiWrite("A1", "1");
    // What the user typed is a formula no file can hold, so the round waits.
    session_->setEditing(CellEditing{at("B2"), "=\"\v\""});
    field->setFocus();
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == field; }));
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    // The failure message names the button whose click moved the focus.
    EXPECT_EQ(QApplication::focusWidget(), field) << button->text().toStdString();
    session_->setEditing(std::nullopt);
  }
  // Exactly one refusal over both clicks: the Undo click is refused, and the Hide click adds none.
  EXPECT_EQ(refusals, 1);
}

}  // namespace
}  // namespace tavlo::AIBannerWidgetTests
