/*
 * Holds the grid and editor key tables as constant arrays and looks keys up in them by a linear
 * search for an exact match of key and modifiers. A key and modifier set that appears in no row
 * maps to nothing. The editor lookup adds one filter on top of its table: the arrow commits count
 * only for an edit begun by typing. startsTyping decides separately, from the text a key produced
 * rather than from the key, whether the press begins an edit of the cursor cell.
 */
#include "Tavlo/view/GridKeys.h"

#include <algorithm>
#include <array>

namespace tavlo::GridKeys {
namespace {

// Modifier sets are compared whole with operator==, so plain matches only when no modifier is
// held, and a combination such as Shift+Ctrl+Up matches no row of either table.
constexpr KeyModifiers plain{};
constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers control{.control = true};
constexpr KeyModifiers alt{.alt = true};

using C = GridCommand;
// Each key and modifier pair appears once, so row order does not affect lookups. Enter with and
// without Shift both name insertNewline; the direction is chosen later from the shift flag that
// GridNavigation::perform receives.
constexpr std::array grid{
    GridBinding{GridKey::up, plain, C::moveUp},
    GridBinding{GridKey::down, plain, C::moveDown},
    GridBinding{GridKey::left, plain, C::moveLeft},
    GridBinding{GridKey::right, plain, C::moveRight},
    GridBinding{GridKey::up, shift, C::moveUpAndModifySelection},
    GridBinding{GridKey::down, shift, C::moveDownAndModifySelection},
    GridBinding{GridKey::left, shift, C::moveLeftAndModifySelection},
    GridBinding{GridKey::right, shift, C::moveRightAndModifySelection},
    GridBinding{GridKey::tab, plain, C::insertTab},
    GridBinding{GridKey::tab, shift, C::insertBacktab},
    GridBinding{GridKey::enter, plain, C::insertNewline},
    GridBinding{GridKey::enter, shift, C::insertNewline},
    GridBinding{GridKey::pageDown, plain, C::pageDown},
    GridBinding{GridKey::pageUp, plain, C::pageUp},
    GridBinding{GridKey::up, control, C::moveToBeginningOfDocument},
    GridBinding{GridKey::down, control, C::moveToEndOfDocument},
    GridBinding{GridKey::left, control, C::moveToBeginningOfLine},
    GridBinding{GridKey::right, control, C::moveToEndOfLine},
    GridBinding{GridKey::home, plain, C::moveToBeginningOfLine},
    GridBinding{GridKey::end, plain, C::moveToEndOfLine},
    GridBinding{GridKey::home, control, C::scrollToBeginningOfDocument},
    GridBinding{GridKey::end, control, C::scrollToEndOfDocument},
    GridBinding{GridKey::a, control, C::selectAll},
    GridBinding{GridKey::backspace, plain, C::deleteBackward},
    GridBinding{GridKey::deleteKey, plain, C::deleteForward},
    GridBinding{GridKey::f2, plain, C::beginEditing},
};

using E = EditorCommand;
// Unlike the grid table, Shift+Enter here names its own command, commitUp, so the editor needs no
// shift flag.
constexpr std::array editor{
    EditorBinding{GridKey::enter, plain, E::commitDown},
    EditorBinding{GridKey::enter, shift, E::commitUp},
    EditorBinding{GridKey::tab, plain, E::commitRight},
    EditorBinding{GridKey::tab, shift, E::commitLeft},
    EditorBinding{GridKey::escape, plain, E::cancel},
    // Alt+Enter as in other spreadsheets on Linux and Windows, Ctrl+Enter as in LibreOffice.
    EditorBinding{GridKey::enter, alt, E::insertLineBreak},
    EditorBinding{GridKey::enter, control, E::insertLineBreak},
    EditorBinding{GridKey::up, plain, E::commitMovingUp},
    EditorBinding{GridKey::down, plain, E::commitMovingDown},
    EditorBinding{GridKey::left, plain, E::commitMovingLeft},
    EditorBinding{GridKey::right, plain, E::commitMovingRight},
    EditorBinding{GridKey::f2, plain, E::switchArrows},
};

// The four arrow commits; in an edit begun any other way these keys fall through to the text
// field, which moves the caret.
bool leavesCellOnlyWhenTyping(EditorCommand command) {
  return command == E::commitMovingUp || command == E::commitMovingDown || command == E::commitMovingLeft ||
         command == E::commitMovingRight;
}

}  // namespace

std::span<const GridBinding> gridBindings() {
  return grid;
}

std::span<const EditorBinding> editorBindings() {
  return editor;
}

std::optional<GridCommand> gridCommand(GridKey key, KeyModifiers modifiers) {
  const auto found = std::find_if(grid.begin(), grid.end(), [&](const GridBinding& binding) {
    return binding.key == key && binding.modifiers == modifiers;
  });
  if (found == grid.end()) return std::nullopt;
  return found->command;
}

std::optional<EditorCommand> editorCommand(GridKey key, KeyModifiers modifiers, CellEditing::Origin origin) {
  const auto found = std::find_if(editor.begin(), editor.end(), [&](const EditorBinding& binding) {
    return binding.key == key && binding.modifiers == modifiers;
  });
  if (found == editor.end()) return std::nullopt;
  // Example: Left in an edit opened with F2 (origin editing) finds commitMovingLeft, is refused
  // here and returns none, so the field moves the caret; the same key in an edit begun by typing
  // commits and moves left.
  if (leavesCellOnlyWhenTyping(found->command) && origin != CellEditing::Origin::typing) return std::nullopt;
  return found->command;
}

bool startsTyping(std::string_view text, KeyModifiers modifiers) {
  // Ctrl rejects even printable text. Alt is not checked, so text produced with Alt held still
  // starts typing.
  if (text.empty() || modifiers.control) return false;
  // U+FDD0 and U+FDD1: a text field keeps them as its own frame marks and
  // gives them back as line breaks, so typed they would become another character.
  if (text.find("\uFDD0") != std::string_view::npos || text.find("\uFDD1") != std::string_view::npos)
    return false;
  // Bytes are tested one at a time, so a multi-byte UTF-8 character passes, since each of its
  // bytes is 0x80 or above; only ASCII control bytes and DEL refuse the text.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace tavlo::GridKeys
