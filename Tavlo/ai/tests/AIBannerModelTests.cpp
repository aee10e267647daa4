/*
 * Tests AIBannerModel against a real AISession driven by a ManualExecutor. Each Window has its own
 * session, undo manager and banner. aiWrite makes an AI edit as the tools do: begin, an edit
 * authored by Claude, then a record only if the revision moved. The tests check when a banner
 * shows, its message during and after a round, how hiding banners ends a finished round, and how
 * undoRound reverts one window's round as a single undo step, even while a cell is being typed.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tavlo/ai/AIBannerModel.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::AIBannerModelTests {
namespace {

using namespace std::chrono_literals;
using Phase = AISession::Phase;

// One workbook window: its session with an undo manager, and its banner.
struct Window {
  // Members are built in declaration order, so session exists before banner takes it, and redraws
  // is zeroed before the callback can count.
  Window(ManualExecutor& executor, AISession& ai)
      : undo(std::make_shared<UndoManager>(executor)),
        session(std::make_shared<SheetSession>(makeBook({"Data", "AI"}))),
        banner(ai, session, [this] { ++redraws; }) {
    session->undoManager = undo;
  }
  std::string cell(const char* a1) const {
    const Cell* found = session->workbook().sheet(1).cells.find(at(a1));
    // Gives an empty string for a missing cell; otherwise the cell's editor text, read with the
    // 1900 date system.
    return found ? editText(*found, *session->workbook().styles, DateSystem::from1900) : "";
  }
  std::shared_ptr<UndoManager> undo;
  std::shared_ptr<SheetSession> session;
  int redraws = 0;
  AIBannerModel banner;
};

class AIBannerModelTests : public ::testing::Test {
 protected:
  // An AI change as the tools make it: begin, the edit, then the record.
  void aiWrite(Window& window, const char* a1, const std::string& text) {
    ai.begin(window.session);
    const std::uint64_t before = window.session->revision();
    window.session->performEdit("AI: Write Cells", EditAuthor{"Claude", std::nullopt},
                                [&](Workbook& w) { type(w, 1, a1, text); });
    // The change is recorded only when the revision moved, so writing "" into an empty cell
    // records nothing.
    if (window.session->revision() != before) ai.recordChange(window.session, before, {{2, {at(a1)}}});
    executor.runPending();
  }

  ManualExecutor executor;
  AISession ai{executor};
};

TEST_F(AIBannerModelTests, ShowsOnlyInTouchedWindowsWithTheRoundsTotal) {
  Window a(executor, ai), b(executor, ai), untouched(executor, ai);
  ai.setClientName("Claude");
  EXPECT_FALSE(a.banner.isVisible());
  aiWrite(a, "A1", "1");
  aiWrite(a, "A2", "2");
  aiWrite(b, "A1", "3");
  EXPECT_TRUE(a.banner.isVisible());
  EXPECT_TRUE(b.banner.isVisible());
  EXPECT_FALSE(untouched.banner.isVisible());
  EXPECT_TRUE(a.banner.isWorking());
  // The count is the round's total over all windows: two writes in a and one in b give 3.
  EXPECT_EQ(a.banner.message(), "Claude is working \u00B7 3 changes so far");
  EXPECT_GT(a.redraws, 0);

  // Past the idle delay the round is finished, and the banners stay up with the finished message.
  executor.advance(AISession::idleDelay);
  EXPECT_EQ(ai.phase(), Phase::finished);
  EXPECT_FALSE(a.banner.isWorking());
  EXPECT_EQ(b.banner.message(), "Claude made 3 changes. Nothing is saved until you press Ctrl+S.");
}

TEST_F(AIBannerModelTests, AnEditThatChangedNothingShowsNoBanner) {
  Window a(executor, ai);
  // Nothing changed, so nothing was recorded: the round is still working, yet no banner shows.
  aiWrite(a, "A1", "");
  EXPECT_EQ(ai.phase(), Phase::working);
  EXPECT_FALSE(a.banner.isVisible());
}

TEST_F(AIBannerModelTests, HidingOneWindowLeavesTheOtherAndTheLastEndsTheFinishedRound) {
  Window a(executor, ai), b(executor, ai);
  aiWrite(a, "A1", "1");
  aiWrite(b, "A1", "2");
  executor.advance(AISession::idleDelay);
  // Hiding one banner clears its window's marks while the finished round goes on; hiding the last
  // one returns the session to idle.
  a.banner.hide();
  EXPECT_FALSE(a.banner.isVisible());
  EXPECT_TRUE(a.session->aiTouched().empty()) << "the purple marks go too";
  EXPECT_TRUE(b.banner.isVisible());
  EXPECT_EQ(ai.phase(), Phase::finished);
  b.banner.hide();
  EXPECT_EQ(ai.phase(), Phase::idle);
  EXPECT_FALSE(b.banner.isVisible());
}

TEST_F(AIBannerModelTests, UndoThisRoundIsOneStepThatUndoBringsBack) {
  Window a(executor, ai), b(executor, ai);
  aiWrite(a, "A1", "1");
  aiWrite(a, "A2", "2");
  aiWrite(b, "A1", "3");
  a.banner.undoRound();
  executor.runPending();
  EXPECT_EQ(a.cell("A1"), "");
  EXPECT_EQ(a.cell("A2"), "");
  EXPECT_FALSE(a.banner.isVisible());
  EXPECT_TRUE(b.banner.isVisible());
  EXPECT_EQ(b.cell("A1"), "3") << "only this window's workbook goes back";
  // A single undo restores both of the round's cells.
  ASSERT_TRUE(a.undo->undo());
  executor.runPending();
  EXPECT_EQ(a.cell("A1"), "1");
  EXPECT_EQ(a.cell("A2"), "2");
}

// What the user is typing comes before the round goes back: on a sheet the
// round added, it is entered there first, so Undo brings the sheet back with
// it; an entry refused for what no file can hold holds the round's undo back.
TEST_F(AIBannerModelTests, UndoThisRoundTakesInWhatTheUserIsTyping) {
  // The first text is an ordinary entry; the second is the refused one described above.
  for (const std::string typed : {"mine", "=\"\v\""}) {
    Window a(executor, ai);
    ai.begin(a.session);
    const std::uint64_t before = a.session->revision();
    a.session->performEdit("AI: Add Sheet", EditAuthor{"Claude", std::nullopt},
                           [](Workbook& w) { w.addSheet("New", std::nullopt, SheetRole::original()); });
    // The round added the third sheet: recordChange names it 3, while selectSheet(2) and sheet(2)
    // reach it.
    ai.recordChange(a.session, before, {{3, {at("A1")}}});
    executor.runPending();
    a.session->selectSheet(2);
    a.session->beginEditing(CellEditing::Origin::typing, typed);
    // A copy of the workbook, to show that a refused entry leaves it untouched.
    const Workbook held = a.session->workbook();
    a.banner.undoRound();
    executor.runPending();
    if (typed != "mine") {
      EXPECT_EQ(a.session->workbook(), held);
      ASSERT_TRUE(a.session->editing());
      EXPECT_EQ(a.session->editing()->text, typed);
      continue;
    }
    // The round's sheet is gone, so three sheets become two. The undo brings it back with "mine"
    // in A1, which shows the entry went in before the round was undone.
    EXPECT_EQ(a.session->workbook().sheetCount(), 2u);
    ASSERT_TRUE(a.undo->undo());
    executor.runPending();
    ASSERT_EQ(a.session->workbook().sheetCount(), 3u);
    const Cell* cell = a.session->workbook().sheet(2).cells.find(at("A1"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(editText(*cell, *a.session->workbook().styles, DateSystem::from1900), "mine");
  }
}

}  // namespace
}  // namespace tavlo::AIBannerModelTests
