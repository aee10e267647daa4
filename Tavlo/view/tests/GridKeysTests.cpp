/*
 * Checks GridKeys, which maps a key and its modifiers to a grid command when no edit is open.
 * Inside an edit it maps them to an editor command that depends on how the edit began. It also
 * decides which typed text starts an edit, and its binding tables are checked for duplicates.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "Tavlo/view/GridKeys.h"

namespace tavlo::GridKeysTests {
namespace {

// Modifier sets for the cases below; each sets one flag, and combinations are spelled out where a
// case needs them.
constexpr KeyModifiers plain{};
constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers control{.control = true};
constexpr KeyModifiers alt{.alt = true};

TEST(GridKeysTests, LinuxKeysNameTheGridCommands) {
  const struct {
    GridKey key;
    KeyModifiers modifiers;
    GridCommand command;
  } cases[] = {
      {GridKey::down, plain, GridCommand::moveDown},
      {GridKey::left, shift, GridCommand::moveLeftAndModifySelection},
      {GridKey::tab, shift, GridCommand::insertBacktab},
      {GridKey::enter, shift, GridCommand::insertNewline},
      {GridKey::pageDown, plain, GridCommand::pageDown},
      // Ctrl where a Mac has Command.
      {GridKey::down, control, GridCommand::moveToEndOfDocument},
      {GridKey::left, control, GridCommand::moveToBeginningOfLine},
      {GridKey::a, control, GridCommand::selectAll},
      // Home and End stay in the row; with Ctrl they reach A1 and the last used cell.
      {GridKey::home, plain, GridCommand::moveToBeginningOfLine},
      {GridKey::end, plain, GridCommand::moveToEndOfLine},
      {GridKey::home, control, GridCommand::scrollToBeginningOfDocument},
      {GridKey::end, control, GridCommand::scrollToEndOfDocument},
      {GridKey::backspace, plain, GridCommand::deleteBackward},
      {GridKey::deleteKey, plain, GridCommand::deleteForward},
      {GridKey::f2, plain, GridCommand::beginEditing},
  };
  for (const auto& c : cases) {
    // The key is printed as its number so that a failing case can be told apart.
    EXPECT_EQ(GridKeys::gridCommand(c.key, c.modifiers), c.command) << static_cast<int>(c.key);
  }
  // Unbound combinations give no command: a plain letter, Escape, and Shift together with Ctrl on
  // an arrow.
  EXPECT_EQ(GridKeys::gridCommand(GridKey::a, plain), std::nullopt);
  EXPECT_EQ(GridKeys::gridCommand(GridKey::escape, plain), std::nullopt);
  EXPECT_EQ(GridKeys::gridCommand(GridKey::down, KeyModifiers{.shift = true, .control = true}), std::nullopt);
}

TEST(GridKeysTests, NoKeyIsBoundTwice) {
  std::set<std::pair<int, int>> seen;
  // Packs the three flags into distinct bits (Shift 1, Ctrl 2, Alt 4), so each key and modifier
  // set maps to a unique pair.
  const auto code = [](KeyModifiers m) { return m.shift + 2 * m.control + 4 * m.alt; };
  for (const auto& binding : GridKeys::gridBindings()) {
    EXPECT_TRUE(seen.insert({static_cast<int>(binding.key), code(binding.modifiers)}).second);
  }
  // The two tables are checked apart, so a key may appear once in each.
  seen.clear();
  for (const auto& binding : GridKeys::editorBindings()) {
    EXPECT_TRUE(seen.insert({static_cast<int>(binding.key), code(binding.modifiers)}).second);
  }
}

TEST(GridKeysTests, ArrowsLeaveTheCellOnlyInAnEditBegunByTyping) {
  using O = CellEditing::Origin;
  // In a typing edit a plain arrow commits and moves the cursor; in the other origins it stays
  // inside the text.
  EXPECT_EQ(GridKeys::editorCommand(GridKey::up, plain, O::typing), EditorCommand::commitMovingUp);
  EXPECT_EQ(GridKeys::editorCommand(GridKey::right, plain, O::typing), EditorCommand::commitMovingRight);
  for (O origin : {O::editing, O::formulaBar}) {
    EXPECT_EQ(GridKeys::editorCommand(GridKey::up, plain, origin), std::nullopt);
    EXPECT_EQ(GridKeys::editorCommand(GridKey::left, plain, origin), std::nullopt);
    // Return, Tab and Escape close every edit.
    EXPECT_EQ(GridKeys::editorCommand(GridKey::enter, plain, origin), EditorCommand::commitDown);
    EXPECT_EQ(GridKeys::editorCommand(GridKey::enter, shift, origin), EditorCommand::commitUp);
    EXPECT_EQ(GridKeys::editorCommand(GridKey::tab, shift, origin), EditorCommand::commitLeft);
    EXPECT_EQ(GridKeys::editorCommand(GridKey::escape, plain, origin), EditorCommand::cancel);
  }
  // Alt-Return inserts a line break instead of committing.
  EXPECT_EQ(GridKeys::editorCommand(GridKey::enter, alt, O::typing), EditorCommand::insertLineBreak);
  // Shift with an arrow extends the text selection inside the field.
  EXPECT_EQ(GridKeys::editorCommand(GridKey::left, shift, O::typing), std::nullopt);
}

TEST(GridKeysTests, PrintableTextWithoutCtrlStartsTyping) {
  // Printable text starts an edit with Shift or Alt, including non-Latin characters, but never
  // with Ctrl. Empty text, a carriage return and DEL do not start one.
  EXPECT_TRUE(GridKeys::startsTyping("7", plain));
  EXPECT_TRUE(GridKeys::startsTyping("A", shift));
  EXPECT_TRUE(GridKeys::startsTyping("é", alt));
  EXPECT_TRUE(GridKeys::startsTyping("中", plain));
  EXPECT_FALSE(GridKeys::startsTyping("", plain));
  EXPECT_FALSE(GridKeys::startsTyping("c", control));
  EXPECT_FALSE(GridKeys::startsTyping("\x03", control));
  EXPECT_FALSE(GridKeys::startsTyping("\r", plain));
  EXPECT_FALSE(GridKeys::startsTyping("\x7f", plain));
  // Characters no text field holds as typed (it keeps them as frame marks).
  EXPECT_TRUE(GridKeys::startsTyping("\u0378", plain));
  EXPECT_FALSE(GridKeys::startsTyping("\uFDD0", plain));
  EXPECT_FALSE(GridKeys::startsTyping("a\uFDD1", plain));
}

}  // namespace
}  // namespace tavlo::GridKeysTests
