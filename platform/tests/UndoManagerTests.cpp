#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ManualExecutor.h"
#include "platform/UndoManager.h"

namespace tavlo::UndoManagerTests {
namespace {

// A value whose every change registers the step that puts the old value back,
// as the editing session does: undoing registers the redo.
struct Model {
  UndoManager& undo;
  std::string text;

  void set(std::string next, const std::string& name) {
    std::string before = text;
    text = std::move(next);
    undo.registerUndo(this, [this, before] { set(before, ""); });
    if (!name.empty()) undo.setActionName(name);
  }
  void append(const std::string& piece, const std::string& name = "Typing") { set(text + piece, name); }
};

struct UndoManagerTests : ::testing::Test {
  ManualExecutor executor;
  UndoManager undo{executor};
  Model model{undo, ""};
  std::vector<int> changes;
  int handler =
      undo.addChangeHandler([this](UndoManager::Change c) { changes.push_back(UndoManager::countDelta(c)); });
};

TEST_F(UndoManagerTests, OneTurnIsOneGroupUndoneInReverseAndRedoneAgain) {
  model.append("a");
  model.append("b");
  executor.runPending();  // the turn ends
  model.append("c", "Paste");
  executor.runPending();
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Paste");
  EXPECT_EQ(undo.redoMenuItemTitle(), "Redo");

  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "ab");
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Typing");
  EXPECT_EQ(undo.redoMenuItemTitle(), "Redo Paste");
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "");  // both steps of the turn, the later one first
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(undo.undo());

  ASSERT_TRUE(undo.redo());
  EXPECT_EQ(model.text, "ab");
  ASSERT_TRUE(undo.redo());
  EXPECT_EQ(model.text, "abc");
  EXPECT_FALSE(undo.canRedo());
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "ab");
  EXPECT_EQ(changes, (std::vector<int>{1, 1, -1, -1, 1, 1, -1}));
}

// An undo step may refuse before it changes anything (the session's, while
// the user's entry is in the way): the step stays to be undone later, and the
// manager takes new steps and undoes as before.
TEST_F(UndoManagerTests, AnUndoThatRefusesKeepsItsStep) {
  bool refuse = true;
  model.append("a");
  executor.runPending();
  undo.registerUndo(&model, [&] {
    if (refuse) throw std::runtime_error("in the way");
    model.set("", "");
  });
  undo.setActionName("Refusing");
  executor.runPending();
  EXPECT_THROW(undo.undo(), std::runtime_error);
  EXPECT_EQ(model.text, "a");
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Refusing");
  EXPECT_FALSE(undo.canRedo());
  refuse = false;
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "");
  EXPECT_TRUE(undo.canRedo());
}

// A step of a turn that refuses after the turn's later steps were undone
// leaves the manager as if the turn were two: the steps undone are there to
// redo, the refusing one and those before it still to undo, and the manager
// goes on undoing and taking new steps (it is never left in the middle of
// an undo).
TEST_F(UndoManagerTests, AStepThatRefusesWithinATurnSplitsTheTurn) {
  bool refuse = true;
  undo.registerUndo(&model, [&] {
    if (refuse) throw std::runtime_error("in the way");
    model.set("", "");
  });
  model.text = "a";
  model.append("b", "Both");
  executor.runPending();  // one turn: "a" (refusing to go) then "b"
  EXPECT_THROW(undo.undo(), std::runtime_error);
  EXPECT_EQ(model.text, "a");
  EXPECT_TRUE(undo.canUndo());
  EXPECT_TRUE(undo.canRedo());
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Both");
  refuse = false;
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "");
  ASSERT_TRUE(undo.redo());
  ASSERT_TRUE(undo.redo());
  EXPECT_EQ(model.text, "ab");
  model.append("c");
  executor.runPending();
  ASSERT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "ab");
}

TEST_F(UndoManagerTests, ARegistrationOutsideUndoAndRedoDropsTheRedoHistory) {
  model.append("a");
  executor.runPending();
  model.append("b");
  executor.runPending();
  undo.undo();
  ASSERT_TRUE(undo.canRedo());
  model.append("x");
  EXPECT_FALSE(undo.canRedo());
  executor.runPending();
  undo.undo();
  undo.undo();
  EXPECT_EQ(model.text, "");
}

TEST_F(UndoManagerTests, ExplicitGroupsNestAndEmptyGroupsAreDropped) {
  undo.beginUndoGrouping();
  undo.endUndoGrouping();
  EXPECT_FALSE(undo.canUndo());

  undo.beginUndoGrouping();
  model.append("a");
  undo.beginUndoGrouping();
  EXPECT_EQ(undo.groupingLevel(), 2);
  model.append("b");
  model.append("c");
  undo.endUndoGrouping();
  model.append("d", "AI Edit");
  undo.endUndoGrouping();
  EXPECT_EQ(undo.groupingLevel(), 0);
  EXPECT_EQ(changes, (std::vector<int>{1}));
  EXPECT_EQ(undo.undoActionName(), "AI Edit");
  undo.undo();
  EXPECT_EQ(model.text, "");
  undo.redo();
  EXPECT_EQ(model.text, "abcd");
}

TEST_F(UndoManagerTests, AnExplicitGroupInsideTheTurnJoinsTheAutomaticGroup) {
  model.append("a");
  undo.beginUndoGrouping();
  model.append("b");
  executor.runPending();  // the turn ends while the explicit group is open: closed when it ends
  EXPECT_EQ(undo.groupingLevel(), 2);
  undo.endUndoGrouping();
  EXPECT_EQ(undo.groupingLevel(), 0);
  model.append("c");
  executor.runPending();
  undo.undo();
  EXPECT_EQ(model.text, "ab");
  undo.undo();
  EXPECT_EQ(model.text, "");
}

TEST_F(UndoManagerTests, UndoClosesTheTurnsGroupFirstButNotAnExplicitOne) {
  model.append("a");
  EXPECT_TRUE(undo.canUndo());
  EXPECT_EQ(undo.undoMenuItemTitle(), "Undo Typing");
  EXPECT_TRUE(undo.undo());
  EXPECT_EQ(model.text, "");
  executor.runPending();  // the stale end-of-turn closes nothing
  EXPECT_TRUE(undo.canRedo());

  undo.beginUndoGrouping();
  model.append("b");
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(undo.undo());
  undo.endUndoGrouping();
  EXPECT_TRUE(undo.undo());
}

TEST_F(UndoManagerTests, DisabledRegistrationAndRemovingATargetsActions) {
  undo.disableUndoRegistration();
  model.append("a");
  undo.enableUndoRegistration();
  EXPECT_FALSE(undo.canUndo());

  Model other{undo, ""};
  model.append("b");
  other.append("x");
  executor.runPending();
  other.append("y");
  executor.runPending();
  undo.removeAllActions(&other);
  EXPECT_TRUE(undo.canUndo());
  undo.undo();
  EXPECT_EQ(model.text, "a");
  EXPECT_EQ(other.text, "xy");
  EXPECT_FALSE(undo.canUndo());

  undo.removeAllActions();
  EXPECT_FALSE(undo.canRedo());
}

TEST_F(UndoManagerTests, TheManagerMayGoBeforeTheTurnEnds) {
  {
    UndoManager shortLived(executor);
    shortLived.registerUndo(nullptr, [] {});
  }
  EXPECT_EQ(executor.runPending(), 1u);  // the posted close finds the manager gone
}

}  // namespace
}  // namespace tavlo::UndoManagerTests
