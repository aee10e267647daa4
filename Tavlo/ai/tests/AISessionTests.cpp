#include <gtest/gtest.h>

#include "Tavlo/ai/AISession.h"
#include "Tavlo/session/tests/SessionFixture.h"

namespace tavlo::AISessionTests {
namespace {

using namespace std::chrono_literals;
using Phase = AISession::Phase;

struct Document {
  explicit Document(ManualExecutor& executor, Workbook book = makeBook({"Data", "AI"}))
      : undo(std::make_shared<UndoManager>(executor)),
        session(std::make_shared<SheetSession>(std::move(book))) {
    session->undoManager = undo;
  }
  std::shared_ptr<UndoManager> undo;
  std::shared_ptr<SheetSession> session;
};

class AISessionTests : public ::testing::Test {
 protected:
  // An AI change as the edit wrapper makes it: begin, the edit, then the record.
  void aiWrite(const Document& document, const char* a1, const std::string& text) {
    ai.begin(document.session);
    std::uint64_t before = document.session->revision();
    document.session->performEdit("AI: Write Cells", EditAuthor{"Claude", std::nullopt},
                                  [&](Workbook& w) { type(w, 1, a1, text); });
    if (document.session->revision() != before) {
      ai.recordChange(document.session, before, {{2, {at(a1)}}});
    }
    executor.runPending();
  }
  void userTypes(const Document& document, const char* a1, const std::string& text) {
    document.session->performEdit("Typing", std::nullopt, [&](Workbook& w) { type(w, 0, a1, text); });
    executor.runPending();
  }
  static std::string cell(const Document& document, std::size_t sheet, const char* a1) {
    const Cell* found = document.session->workbook().sheet(sheet).cells.find(at(a1));
    return found ? editText(*found, *document.session->workbook().styles, DateSystem::from1900) : "";
  }

  ManualExecutor executor;
  AISession ai{executor};
};

TEST_F(AISessionTests, ARoundLastsWhileCallsComeAndEndsThirtySecondsAfterTheLast) {
  Document document(executor);
  aiWrite(document, "A1", "1");
  executor.advance(10s);
  aiWrite(document, "A2", "2");
  EXPECT_EQ(ai.phase(), Phase::working);
  EXPECT_EQ(ai.changeCount(), 2);
  executor.advance(29s);
  ai.restartIdleTimer();  // a read call while the round works
  executor.advance(29s);
  EXPECT_EQ(ai.phase(), Phase::working);
  executor.advance(1s);
  EXPECT_EQ(ai.phase(), Phase::finished);
  EXPECT_TRUE(ai.isTouched(document.session));
  EXPECT_EQ(document.session->aiTouched(), (SheetSession::AITouched{{2, {at("A1"), at("A2")}}}));

  // The next round clears the previous round's marks.
  aiWrite(document, "B1", "3");
  EXPECT_EQ(ai.changeCount(), 1);
  EXPECT_EQ(document.session->aiTouched(), (SheetSession::AITouched{{2, {at("B1")}}}));
}

TEST_F(AISessionTests, AnEditThatChangesNothingOpensARoundThatEndsIdle) {
  Document document(executor);
  aiWrite(document, "A1", "");
  EXPECT_EQ(ai.phase(), Phase::working);
  EXPECT_FALSE(ai.isTouched(document.session));
  executor.advance(30s);
  EXPECT_EQ(ai.phase(), Phase::idle);
}

TEST_F(AISessionTests, StepsCountConsecutiveAIChangesAndAUserEditBreaksThem) {
  Document document(executor);
  aiWrite(document, "A1", "1");
  aiWrite(document, "A2", "2");
  aiWrite(document, "A3", "3");
  EXPECT_EQ(ai.aiSteps(document.session), 3);
  EXPECT_TRUE(ai.canUndoLastChange(document.session));
  document.undo->undo();
  ai.didUndo(document.session, false);
  EXPECT_EQ(ai.aiSteps(document.session), 2);
  EXPECT_TRUE(ai.canUndoLastChange(document.session));

  userTypes(document, "A1", "mine");
  EXPECT_FALSE(ai.canUndoLastChange(document.session));
  aiWrite(document, "A4", "4");
  EXPECT_EQ(ai.aiSteps(document.session), 1);
}

TEST_F(AISessionTests, UndoingTheRoundPerSessionAndHiding) {
  Document first(executor);
  Document second(executor);
  aiWrite(first, "A1", "1");
  aiWrite(second, "A1", "2");
  EXPECT_EQ(ai.changeCount(), 2);

  ai.hide(second.session);
  EXPECT_EQ(ai.phase(), Phase::working);  // hiding keeps a working round
  EXPECT_TRUE(second.session->aiTouched().empty());

  EXPECT_EQ(ai.undoRound(first.session, true), AISession::RoundUndo::undone);
  EXPECT_EQ(cell(first, 1, "A1"), "");
  EXPECT_TRUE(first.session->aiTouched().empty());
  EXPECT_EQ(ai.undoRound(first.session, true), AISession::RoundUndo::nothing);
  EXPECT_EQ(ai.phase(), Phase::idle);  // no touched session is left

  // The round undo is the user's undo step: their undo brings the AI's change back.
  executor.runPending();
  EXPECT_EQ(first.undo->undoActionName(), "Undo AI Changes");
  first.undo->undo();
  EXPECT_EQ(cell(first, 1, "A1"), "1");
}

// An AI must never undo the user's work: a user edit between AI changes makes
// the round undo refuse, even when the AI changed the workbook again last.
TEST_F(AISessionTests, ARoundUndoForTheAIRefusesWhenTheUserChangedTheWorkbook) {
  Document document(executor);
  aiWrite(document, "A1", "1");
  userTypes(document, "B1", "mine");
  aiWrite(document, "A2", "2");
  EXPECT_TRUE(ai.canUndoLastChange(document.session));
  EXPECT_EQ(ai.undoRound(document.session, true), AISession::RoundUndo::userChanged);
  EXPECT_EQ(cell(document, 0, "B1"), "mine");
  EXPECT_EQ(cell(document, 1, "A2"), "2");

  // The AI's own single undos still count as its own.
  document.undo->undo();
  ai.didUndo(document.session, false);
  EXPECT_EQ(ai.undoRound(document.session, true), AISession::RoundUndo::userChanged);

  // The user's own button takes everything back, their edit included.
  EXPECT_EQ(ai.undoRound(document.session, false), AISession::RoundUndo::undone);
  EXPECT_EQ(cell(document, 0, "B1"), "");
}

TEST_F(AISessionTests, ARoundUndoAfterOnlyAIChangesAndUndos) {
  Document document(executor);
  aiWrite(document, "A1", "1");
  aiWrite(document, "A2", "2");
  document.undo->undo();
  ai.didUndo(document.session, false);
  aiWrite(document, "A3", "3");
  EXPECT_EQ(ai.undoRound(document.session, true), AISession::RoundUndo::undone);
  EXPECT_EQ(cell(document, 1, "A1"), "");
  EXPECT_EQ(cell(document, 1, "A3"), "");
}

// Keyed by address, a session made where a closed one lived inherited its
// bookkeeping and let the AI undo the user's edit.
TEST_F(AISessionTests, ANewSessionNeverInheritsAClosedOnesBookkeeping) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const void* oldAddress;
    {
      Document closed(executor);
      aiWrite(closed, "A1", "1");
      aiWrite(closed, "A2", "2");
      oldAddress = closed.session.get();
    }
    Document opened(executor);
    userTypes(opened, "A1", "x");
    userTypes(opened, "A2", "y");
    EXPECT_FALSE(ai.canUndoLastChange(opened.session)) << (opened.session.get() == oldAddress);
    EXPECT_EQ(ai.aiSteps(opened.session), 0);
    EXPECT_EQ(ai.undoRound(opened.session, false), AISession::RoundUndo::nothing);
  }
}

}  // namespace
}  // namespace tavlo::AISessionTests
