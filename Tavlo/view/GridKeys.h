#pragma once
// Which keys do what in the grid and in its in-cell editor, as data: the
// keys a person presses on Linux (Ctrl where a Mac uses Command; Ctrl+Home
// and Ctrl+End reach the start and end of the sheet) and the command each
// one names. The GUI turns its key events into `GridKey` and `KeyModifiers`
// and asks here; nothing in this file knows a toolkit.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "Tavlo/session/Selection.h"

namespace tavlo {

enum class GridKey : std::uint8_t {
  up,
  down,
  left,
  right,
  tab,    // Shift+Tab arrives as tab with shift
  enter,  // Return and the keypad's Enter
  escape,
  pageUp,
  pageDown,
  home,
  end,
  backspace,
  deleteKey,
  f2,
  a,
  other,
};

struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// The grid's commands, named after what they do to the cursor.
enum class GridCommand : std::uint8_t {
  moveUp,
  moveDown,
  moveLeft,
  moveRight,
  moveUpAndModifySelection,
  moveDownAndModifySelection,
  moveLeftAndModifySelection,
  moveRightAndModifySelection,
  insertTab,
  insertBacktab,
  insertNewline,  // down, or up with Shift
  pageDown,
  pageUp,
  moveToBeginningOfDocument,    // row 1 of the cursor's column
  moveToEndOfDocument,          // last used row of the cursor's column
  moveToBeginningOfLine,        // column A of the cursor's row
  moveToEndOfLine,              // last used column of the cursor's row
  scrollToBeginningOfDocument,  // A1
  scrollToEndOfDocument,        // the used range's last cell
  selectAll,
  deleteBackward,
  deleteForward,
  beginEditing,  // the edit key: the cell's text, caret at the end
};

// What a key does inside the in-cell editor.
enum class EditorCommand : std::uint8_t {
  commitDown,
  commitUp,
  commitRight,
  commitLeft,
  cancel,
  insertLineBreak,
  // Only for an edit begun by typing: the arrows leave the cell.
  commitMovingUp,
  commitMovingDown,
  commitMovingLeft,
  commitMovingRight,
  // The edit key inside an open edit: the edit stays, and the arrows switch
  // between leaving the cell and moving the caret (as in other spreadsheets).
  switchArrows,
};

namespace GridKeys {

struct GridBinding {
  GridKey key;
  KeyModifiers modifiers;
  GridCommand command;
};

struct EditorBinding {
  GridKey key;
  KeyModifiers modifiers;
  EditorCommand command;
};

// The tables themselves, for reading and for tests.
std::span<const GridBinding> gridBindings();
std::span<const EditorBinding> editorBindings();

// The grid's command for a key; none for keys the grid leaves alone.
std::optional<GridCommand> gridCommand(GridKey key, KeyModifiers modifiers);

// The editor's command for a key, given how the edit began; none when the
// text field itself should handle the key (arrows move the caret in an edit
// begun by double-click, the edit key or the formula bar).
std::optional<EditorCommand> editorCommand(GridKey key, KeyModifiers modifiers, CellEditing::Origin origin);

// Whether a key that produced `text` starts typing into the cursor cell:
// some text, none of it a control character or a character the text field
// keeps for itself (U+FDD0, U+FDD1), and no Ctrl held (Ctrl with a letter is
// a shortcut, not a character).
bool startsTyping(std::string_view text, KeyModifiers modifiers);

}  // namespace GridKeys
}  // namespace tavlo
