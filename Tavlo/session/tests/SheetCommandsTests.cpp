#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "Tavlo/session/SheetCommands.h"
#include "Tavlo/session/tests/FakeWindow.h"
#include "core/tests/UnwritableSheetNames.h"
#include "platform/Clock.h"

namespace tavlo::SheetCommandsTests {
namespace {

using testing::FakeWindow;

Workbook fourSheets() {
  Workbook book = makeBook({"A", "B", "C", "D"});
  for (std::size_t i = 0; i < 4; ++i) type(book, i, "A1", "x");
  return book;
}

TEST(SheetCommandsTests, ProblemTexts) {
  using P = SheetName::Problem;
  const std::pair<P, const char*> cases[] = {
      {P::empty(), "The sheet name can't be empty."},
      {P::tooLong(), "Sheet names can be at most 31 characters long."},
      {P::apostropheAtEdge(), "Sheet names can't begin or end with an apostrophe."},
      {P::reserved(), "“History” is a name Excel reserves for itself."},
      {P::duplicate(), "Another sheet already has this name."},
      {P::invalidCharacter("/"), "Sheet names can't contain “/”."},
      {P::unwritableCharacter("U+0001"),
       "Sheet names can't contain the character U+0001, which a saved file can't hold."},
      {P::notUTF8(), "Sheet names must be UTF-8 text, and this one holds bytes that are not."},
  };
  for (const auto& [problem, text] : cases) EXPECT_EQ(message(problem), text);
}

TEST(SheetCommandsTests, DuplicatingShowsTheCopyWithTheSelectionReset) {
  SessionHarness h(fourSheets());
  h.session.selectSheet(1);
  h.session.setCursor(5, 5, false, false);
  h.session.duplicateSheet(1);
  EXPECT_EQ(h.session.sheetIndex(), 2u);
  EXPECT_EQ(h.session.currentSheet().name, "B (2)");
  EXPECT_EQ(h.session.selection(), Selection(at("A1"), at("A1")));
  EXPECT_EQ(h.undo->undoActionName(), "Duplicate Sheet");
  h.session.duplicateSheet(99);
  EXPECT_EQ(h.session.workbook().sheetCount(), 5u);
}

TEST(SheetCommandsTests, DeletingChoosesTheSheetToShow) {
  struct Case {
    const char* name;
    std::size_t shown, deleted;
    const char* shownAfter;
  };
  const Case cases[] = {
      {"shown sheet with a visible one after it", 1, 1, "C"},
      {"shown last sheet", 3, 3, "C"},
      {"shown sheet before a hidden one", 1, 1, "D"},  // C hidden below
      {"another sheet", 1, 3, "B"},
  };
  for (const Case& c : cases) {
    Workbook book = fourSheets();
    if (std::string(c.name).find("hidden") != std::string::npos)
      book.mutableSheet(2).visibility = SheetVisibility::hidden;
    SessionHarness h(book);
    h.session.selectSheet(c.shown);
    h.session.setCursor(3, 3, false, false);
    const Selection selection = h.session.selection();
    h.session.deleteSheet(c.deleted);
    EXPECT_EQ(h.session.currentSheet().name, c.shownAfter) << c.name;
    if (c.shown != c.deleted) {
      EXPECT_EQ(h.session.selection(), selection) << c.name;
    }
  }
}

// An edit open while a sheet command changes the sheet list belongs to the
// sheet it was typed on: it is committed there first (with what an input
// method is still composing for it), never carried to another sheet or lost.
TEST(SheetCommandsTests, ASheetCommandCommitsTheOpenEditOnItsOwnSheet) {
  struct Case {
    const char* name;
    std::function<void(SheetSession&)> command;
    const char* shownAfter;
  };
  const Case cases[] = {
      {"duplicating the shown sheet", [](SheetSession& s) { s.duplicateSheet(1); }, "B (2)"},
      {"duplicating another sheet", [](SheetSession& s) { s.duplicateSheet(3); }, "D (2)"},
      {"deleting another sheet", [](SheetSession& s) { s.deleteSheet(3); }, "B"},
      {"deleting the shown sheet", [](SheetSession& s) { s.deleteSheet(1); }, "C"},
  };
  for (const Case& c : cases) {
    SessionHarness h(fourSheets());
    h.session.selectSheet(1);
    h.session.setCursor(1, 0, false, false);
    h.session.beginEditing(CellEditing::Origin::typing, "typ");
    h.session.keepComposition = [&h] { h.session.modifyEditing([](CellEditing& e) { e.text += "ed"; }); };
    c.command(h.session);
    EXPECT_FALSE(h.session.editing()) << c.name;
    EXPECT_EQ(h.session.currentSheet().name, c.shownAfter) << c.name;
    if (h.session.workbook().sheet(1).name == "B") EXPECT_EQ(h.text("A2", 1), "typed") << c.name;
    // Only the sheet it was typed on holds it (a copy of that sheet aside).
    for (std::size_t i = 0; i < h.session.workbook().sheetCount(); ++i) {
      if (i != 1 && h.session.workbook().sheet(i).name != "B (2)") EXPECT_EQ(h.text("A2", i), "") << c.name;
    }
  }
}

// Sheet B on show with the cursor in its A2, where the user types; what they
// are told of an entry that is refused is kept, as is each dialog a command
// brings up.
struct TypingOnB {
  TypingOnB() {
    h.session.showRefusal = [this](const std::string& text) { refusals.push_back(text); };
    h.session.selectSheet(1);
    h.session.setCursor(1, 0, false, false);
  }
  // A command held back by the refused entry: the user is told why once, no
  // dialog comes up, nothing changes and the entry stays open as it was.
  void expectTheCommandWaited(const Workbook& before, const std::string& refused,
                              const std::string& name) const {
    EXPECT_EQ(refusals.size(), 1u) << name;
    EXPECT_TRUE(window.shown.empty()) << name;
    EXPECT_EQ(h.session.workbook(), before) << name;
    EXPECT_EQ(h.session.sheetIndex(), 1u) << name;
    ASSERT_TRUE(h.session.editing()) << name;
    EXPECT_EQ(h.session.editing()->text, refused) << name;
  }

  SessionHarness h{fourSheets()};
  FakeWindow window;
  std::vector<std::string> refusals;
};

// An edit whose commit is refused (a formula no file can hold) stays open to be
// mended; a sheet command must then neither show another sheet under it, where
// Return would write it, nor take its sheet away with it: it does nothing.
TEST(SheetCommandsTests, ASheetCommandWaitsForAnEditThatIsRefused) {
  struct Case {
    const char* name;
    std::function<void(SheetSession&, FakeWindow&)> command;
  };
  const Case cases[] = {
      {"showing another sheet", [](SheetSession& s, FakeWindow&) { s.selectSheet(2); }},
      {"duplicating the shown sheet", [](SheetSession& s, FakeWindow&) { s.duplicateSheet(1); }},
      {"duplicating another sheet", [](SheetSession& s, FakeWindow&) { s.duplicateSheet(3); }},
      {"deleting the shown sheet", [](SheetSession& s, FakeWindow&) { s.deleteSheet(1); }},
      {"asking to delete the shown sheet",
       [](SheetSession& s, FakeWindow& w) { presentDeleteSheet(1, s, &w); }},
  };
  const std::string refused = "=\"\v\"";
  for (const Case& c : cases) {
    TypingOnB typing;
    SheetSession& session = typing.h.session;
    session.beginEditing(CellEditing::Origin::typing, refused);
    const Workbook before = session.workbook();
    c.command(session, typing.window);
    typing.expectTheCommandWaited(before, refused, c.name);
  }
}

// The commit a sheet command makes first is an undo step of its own: undoing
// the command leaves what was typed in its cell, as if Return had been pressed.
TEST(SheetCommandsTests, UndoingASheetCommandKeepsTheEditItCommitted) {
  const std::pair<const char*, std::function<void(SheetSession&)>> cases[] = {
      {"duplicating", [](SheetSession& s) { s.duplicateSheet(1); }},
      {"deleting", [](SheetSession& s) { s.deleteSheet(1); }},
  };
  for (const auto& [name, command] : cases) {
    SessionHarness h(fourSheets());
    h.session.selectSheet(1);
    h.session.setCursor(1, 0, false, false);
    h.session.beginEditing(CellEditing::Origin::typing, "typed");
    command(h.session);
    h.endTurn();
    ASSERT_TRUE(h.undo->undo()) << name;
    EXPECT_EQ(h.session.workbook().sheetCount(), 4u) << name;
    EXPECT_EQ(h.text("A2", 1), "typed") << name;
    EXPECT_EQ(h.undo->undoActionName(), "Typing") << name;
  }
}

// The user's typed text comes before any command that shows another sheet or
// changes the sheet list, in whatever state its holder is: typed plainly,
// still being composed by an input method (in an open edit, or in a field
// that has not opened one yet), or refused for what no file can hold. It is
// taken in on the sheet it was typed on, a formula there following a rename
// as any formula does, or the command waits and the edit stays as it was.
TEST(SheetCommandsTests, TypedTextIsTakenInOrTheCommandWaits) {
  enum class State { plain, composing, composingBeforeAnEdit, refused };
  struct Holder {
    const char* name;
    State state;
  };
  const Holder holders[] = {{"plain", State::plain},
                            {"composing", State::composing},
                            {"composing before an edit opens", State::composingBeforeAnEdit},
                            {"refused", State::refused}};
  struct Command {
    const char* name;
    std::function<void(SheetSession&, FakeWindow&)> run;
    const char* renamedTo;  // the typed sheet's name afterwards, when the command renames it
  };
  const Command commands[] = {
      {"showing another sheet", [](SheetSession& s, FakeWindow&) { s.selectSheet(2); }, nullptr},
      {"duplicating the shown sheet", [](SheetSession& s, FakeWindow&) { s.duplicateSheet(1); }, nullptr},
      {"duplicating another sheet", [](SheetSession& s, FakeWindow&) { s.duplicateSheet(3); }, nullptr},
      {"deleting another sheet", [](SheetSession& s, FakeWindow&) { s.deleteSheet(3); }, nullptr},
      {"asking to delete the shown sheet",
       [](SheetSession& s, FakeWindow& w) {
         presentDeleteSheet(1, s, &w);
         if (!w.shown.empty()) w.answer(0);
       },
       nullptr},
      {"renaming the shown sheet", [](SheetSession& s, FakeWindow&) { s.renameSheet(1, "Bee"); }, "Bee"},
      {"the rename dialog",
       [](SheetSession& s, FakeWindow& w) {
         presentRenameSheet(1, s, &w);
         if (!w.shown.empty()) w.answer(0, "Bee");
       },
       "Bee"},
      {"handing the shown sheet to the AI", [](SheetSession& s, FakeWindow&) { setSheetRole(1, true, s); },
       nullptr},
      {"handing another sheet to the AI", [](SheetSession& s, FakeWindow&) { setSheetRole(3, true, s); },
       nullptr},
  };
  const std::string refused = "=\"\v\"";
  for (const Holder& holder : holders) {
    for (const Command& command : commands) {
      const std::string name = std::string(holder.name) + ", " + command.name;
      TypingOnB typing;
      SessionHarness& h = typing.h;
      switch (holder.state) {
        case State::plain:
          h.session.beginEditing(CellEditing::Origin::typing, "=B!A1&\"+\"");
          break;
        case State::composing:
          h.session.beginEditing(CellEditing::Origin::typing, "=B!A1&");
          h.session.keepComposition = [&h] {
            h.session.modifyEditing([](CellEditing& e) { e.text += "\"+\""; });
          };
          break;
        case State::composingBeforeAnEdit:
          // A field whose whole text so far is a composition has opened no edit.
          h.session.keepComposition = [&h] {
            if (!h.session.editing()) h.session.beginEditing(CellEditing::Origin::formulaBar, "=B!A1&\"+\"");
          };
          break;
        case State::refused:
          h.session.beginEditing(CellEditing::Origin::typing, refused);
          break;
      }
      const Workbook before = h.session.workbook();
      command.run(h.session, typing.window);
      if (holder.state == State::refused) {
        typing.expectTheCommandWaited(before, refused, name);
        continue;
      }
      EXPECT_FALSE(h.session.editing()) << name;
      EXPECT_TRUE(typing.refusals.empty()) << name;
      const Workbook& book = h.session.workbook();
      const std::string sheetName = command.renamedTo ? command.renamedTo : "B";
      for (std::size_t i = 0; i < book.sheetCount(); ++i) {
        const std::string a2 = h.text("A2", i);
        if (book.sheet(i).id == 2) {
          EXPECT_EQ(book.sheet(i).name, sheetName) << name;
          EXPECT_EQ(a2, "=" + sheetName + "!A1&\"+\"") << name;
        } else if (book.sheet(i).name != "B (2)") {
          EXPECT_EQ(a2, "") << name << ": sheet " << book.sheet(i).name;
        }
      }
    }
  }
}

// A commit that fails for a reason of its own (no memory, a full style table)
// loses nothing: the typed text is back in its open edit, the undo group the
// commit opened is closed, refusals are still told, and the next try works.
TEST(SheetCommandsTests, ACommitThatThrowsKeepsTheTypedTextAndTheUndoHistory) {
  TypingOnB typing;
  SessionHarness& h = typing.h;
  h.session.beginEditing(CellEditing::Origin::typing, "typed");
  h.session.clock = []() -> Clock::TimePoint { throw std::bad_alloc(); };
  EXPECT_THROW(h.session.commitOpenEdit(), std::bad_alloc);
  ASSERT_TRUE(h.session.editing());
  EXPECT_EQ(h.session.editing()->text, "typed");
  EXPECT_EQ(h.session.editing()->address, at("A2"));
  EXPECT_EQ(h.undo->groupingLevel(), 0);
  EXPECT_EQ(h.text("A2", 1), "");

  h.session.clock = Clock::now;
  EXPECT_TRUE(h.session.commitOpenEdit());
  EXPECT_EQ(h.text("A2", 1), "typed");
  h.endTurn();
  ASSERT_TRUE(h.undo->undo());
  EXPECT_EQ(h.text("A2", 1), "");
  h.session.beginEditing(CellEditing::Origin::typing, "=\"\v\"");
  EXPECT_FALSE(h.session.commitOpenEdit());
  EXPECT_EQ(typing.refusals.size(), 1u);
}

TEST(SheetCommandsTests, RenamingToTheSameNameChangesNothing) {
  SessionHarness h(fourSheets());
  h.session.renameSheet(0, "A");
  EXPECT_FALSE(h.undo->canUndo());
  EXPECT_THROW(h.session.renameSheet(9, "Z"), std::out_of_range);
  EXPECT_THROW(h.session.deleteSheet(9), std::out_of_range);
}

TEST(SheetCommandsTests, TheRenameDialogAsksAgainAfterAnInvalidName) {
  SessionHarness h(fourSheets());
  FakeWindow window;
  presentRenameSheet(1, h.session, &window);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert, (Alert{"Rename Sheet",
                                          "Formulas that refer to this sheet will use the new name.",
                                          {"Rename", "Cancel"},
                                          "B",
                                          Alert::Style::informational}));
  window.answer(0, "C");
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.messageText, "Another sheet already has this name.");
  window.answer(0);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.textField, "C");
  window.answer(0, "Budget ");  // taken as typed
  EXPECT_EQ(h.session.workbook().sheet(1).name, "Budget ");
  EXPECT_EQ(h.undo->undoActionName(), "Rename Sheet");
  EXPECT_TRUE(window.shown.empty());

  presentRenameSheet(1, h.session, &window, "Proposed");
  EXPECT_EQ(window.shown[0].alert.textField, "Proposed");
  window.answer(1, "Ignored");
  EXPECT_EQ(h.session.workbook().sheet(1).name, "Budget ");
  presentRenameSheet(1, h.session, nullptr);
  presentRenameSheet(9, h.session, &window);
  EXPECT_TRUE(window.shown.empty());
}

// A name no file can carry is refused by the rename dialog, which names the
// character by its code: accepted, it made every later save fail.
TEST(SheetCommandsTests, TheRenameDialogRefusesNamesAFileCannotCarry) {
  SessionHarness h(fourSheets());
  const Workbook before = h.session.workbook();
  FakeWindow window;
  for (const auto& [name, message] : testing::unwritableSheetNames()) {
    presentRenameSheet(1, h.session, &window);
    window.answer(0, name);
    ASSERT_EQ(window.shown.size(), 1u) << message;
    EXPECT_EQ(window.shown[0].alert.messageText, message);
    window.answer(0);
    ASSERT_EQ(window.shown.size(), 1u) << message;
    EXPECT_EQ(window.shown[0].alert.textField, name);  // asked again with the name typed
    window.answer(1);
    EXPECT_TRUE(window.shown.empty()) << message;
  }
  EXPECT_EQ(h.session.workbook(), before);
  EXPECT_FALSE(h.undo->canUndo());
}

// A sheet that a kept part of the file names where saving cannot follow is
// neither renamed nor deleted, and the dialogs say why; other sheets are.
TEST(SheetCommandsTests, ASheetNamedWhereSavingCannotFollowIsNotRenamedOrDeleted) {
  SessionHarness h(fourSheets());
  const std::int64_t locked = h.session.workbook().sheet(1).id;
  h.session.sheetNameLock = [locked](std::int64_t id) -> std::optional<StructureLock> {
    if (id != locked) return std::nullopt;
    return StructureLock::referencedElsewhere("xl/pivotCache/pivotCacheDefinition1.xml");
  };
  const Workbook before = h.session.workbook();
  EXPECT_THROW(h.session.renameSheet(1, "Z"), SheetNameLockedError);
  EXPECT_THROW(h.session.deleteSheet(1), SheetNameLockedError);
  EXPECT_EQ(h.session.workbook(), before);
  EXPECT_FALSE(h.undo->canUndo());

  FakeWindow window;
  presentRenameSheet(1, h.session, &window);
  window.answer(0, "Z");
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.messageText,
            "\u201CB\u201D can't be renamed because another part of the file "
            "(xl/pivotCache/pivotCacheDefinition1.xml) points at its cells. Tavlo keeps that part as it is "
            "and can't change the sheet's name in it.");
  window.answer(0);
  deleteSheetShowingErrors(1, h.session, &window);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_TRUE(window.shown[0].alert.messageText.starts_with("\u201CB\u201D can't be deleted because"));
  EXPECT_EQ(h.session.workbook(), before);

  h.session.renameSheet(1, "B");  // no change: nothing to refuse
  h.session.renameSheet(0, "Z");
  h.session.deleteSheet(2);
  EXPECT_EQ(h.session.workbook().sheetCount(), 3u);
}

TEST(SheetCommandsTests, TheDeleteCommandAsksOnlyForSheetsWithCells) {
  Workbook book = fourSheets();
  book.addSheet("Empty", std::nullopt, SheetRole::original());
  SessionHarness h(book);
  FakeWindow window;
  presentDeleteSheet(4, h.session, &window);
  EXPECT_TRUE(window.shown.empty());
  EXPECT_EQ(h.session.workbook().sheetCount(), 4u);

  presentDeleteSheet(1, h.session, &window);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert, (Alert{"Delete the sheet “B”?",
                                          "You can undo this with Ctrl+Z until you close the document.",
                                          {"Delete", "Cancel"},
                                          std::nullopt,
                                          Alert::Style::warning}));
  h.session.performEdit("Move", std::nullopt, [](Workbook& w) { w.moveSheet(1, 3); });  // meanwhile
  window.answer(0);
  EXPECT_EQ(h.session.workbook().sheetCount(), 3u);
  EXPECT_FALSE(h.session.workbook().sheetIndex("B"));
  EXPECT_TRUE(h.session.workbook().sheetIndex("D"));
}

TEST(SheetCommandsTests, TheLastVisibleSheetIsKept) {
  Workbook book = makeBook({"A", "B"});
  book.mutableSheet(1).visibility = SheetVisibility::hidden;
  SessionHarness h(book);
  FakeWindow window;
  deleteSheetShowingErrors(0, h.session, &window);
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0].alert.messageText, "A workbook must keep at least one visible sheet.");
  EXPECT_EQ(window.shown[0].alert.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(h.session.workbook().sheetCount(), 2u);
}

TEST(SheetCommandsTests, HandingASheetToTheAIAndBack) {
  SessionHarness h(makeBook({"A", "B"}));
  h.session.clock = [] { return Clock::TimePoint(std::chrono::milliseconds(1'700'000'130'800)); };
  setSheetRole(1, true, h.session);
  const auto& authorship = h.session.workbook().sheet(1).role.authorship();
  ASSERT_TRUE(authorship);
  EXPECT_EQ(authorship->created, AIAuthorship::Mark(AIAuthorship::Mark::Author::user(),
                                                    Clock::TimePoint(std::chrono::seconds(1'700'000'130))));
  EXPECT_FALSE(authorship->lastChanged);
  EXPECT_EQ(h.undo->undoActionName(), "Let AI Edit");
  h.endTurn();
  setSheetRole(1, false, h.session);
  EXPECT_FALSE(h.session.workbook().sheet(1).role.isAI());
  EXPECT_EQ(h.undo->undoActionName(), "Mark as Original Data");
  setSheetRole(5, true, h.session);
  EXPECT_EQ(h.session.revision(), 2u);
}

}  // namespace
}  // namespace tavlo::SheetCommandsTests
