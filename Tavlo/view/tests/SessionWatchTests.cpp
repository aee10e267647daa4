/*
 * Tests SessionWatch against a SessionHarness. The watch gets a poster that queues tasks instead
 * of running them, and three actions that append "canvas", "editor" and "selection" to a log.
 * Changes made in one turn post a single task, and only `turn()` runs it, so the log shows which
 * actions one pass ran and in what order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Tavlo/session/tests/SessionFixture.h"
#include "Tavlo/view/SessionWatch.h"

namespace tavlo::SessionWatchTests {
namespace {

struct Watching : ::testing::Test {
  SessionHarness harness{makeBook({"One", "Two"})};
  std::vector<std::function<void()>> queue;
  std::string log;

  // Each call makes a new watch. The queue and the log belong to the fixture, so a test can still
  // run a posted task after its watch is gone.
  std::unique_ptr<SessionWatch> watch() {
    return std::make_unique<SessionWatch>(
        harness.session, [this](std::function<void()> task) { queue.push_back(std::move(task)); },
        SessionWatch::Actions{[this] { log += "canvas "; }, [this] { log += "editor "; },
                              [this] { log += "selection "; }});
  }
  // One later turn of the event loop.
  void turn() {
    // Moving the queue out first means a task posted while these run waits for the next turn. The
    // clear leaves the moved-from vector empty for sure.
    auto tasks = std::move(queue);
    queue.clear();
    for (auto& task : tasks) task();
  }
};

// An edit, a cursor move and a zoom change queue one task between them, and nothing runs until the
// turn.
TEST_F(Watching, ChangesOfOneTurnMakeOnePassOnALaterTurn) {
  auto w = watch();
  SheetSession& s = harness.session;
  // An undo-like change: the workbook and the selection in one turn.
  s.performEdit("Typing", std::nullopt, [](Workbook& book) { type(book, 0, "A1", "1"); });
  s.setCursor(3, 3, false, false);
  s.setZoom(2);
  EXPECT_EQ(log, "");
  EXPECT_EQ(queue.size(), 1u);
  turn();
  EXPECT_EQ(log, "canvas selection ");
  EXPECT_FALSE(w->isPending());
  // The next change posts again.
  s.beginEditing(CellEditing::Origin::typing, "x");
  s.selectSheet(1);
  turn();
  // The second pass, for starting an edit and switching sheets, runs all three actions.
  EXPECT_EQ(log, "canvas selection canvas editor selection ");
}

// Setting each property to its current value, and an edit that changes nothing, queue no task.
TEST_F(Watching, EqualAssignmentsPostNothing) {
  auto w = watch();
  SheetSession& s = harness.session;
  s.setZoom(s.zoom());
  s.setSelection(s.selection());
  s.setAITouched(s.aiTouched());
  s.performEdit("Nothing", std::nullopt, [](Workbook&) {});
  EXPECT_TRUE(queue.empty());
}

// The task was posted by the first zoom change, before the reset. Running it after the watch is
// destroyed calls no action, and the second change posts nothing.
TEST_F(Watching, APassPostedBeforeTheWatchIsGoneDoesNothing) {
  auto w = watch();
  harness.session.setZoom(1.5);
  w.reset();
  harness.session.setZoom(2);
  turn();
  EXPECT_EQ(log, "");
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace tavlo::SessionWatchTests
