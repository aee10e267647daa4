#pragma once
// The clipboard form of copied cells: tab-separated display text for other
// programs, plus the private cell clip (each cell's edit text and the block's
// origin) for pasting inside Tavlo with moved references. The system
// clipboard itself comes in through Clipboard (Qt's in the application).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/session/CellClip.h"
#include "core/model/CellAddress.h"
#include "core/model/Sheet.h"
#include "display/StyleResolver.h"

namespace tavlo {

class SheetCanvas;

// What the clipboard holds of the two forms we read and write.
struct ClipboardContents {
  std::optional<std::string> text;   // plain text
  std::optional<std::string> cells;  // the private type: a CellClip as JSON

  friend bool operator==(const ClipboardContents&, const ClipboardContents&) = default;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual ClipboardContents contents() const = 0;
  // Replaces everything on the clipboard with the forms given.
  virtual void write(const ClipboardContents& contents) = 0;
};

// The private type's name: the application's identifier followed by ".cells".
std::string cellClipType();

// One field of the plain text: quoted, with inner quotes doubled, when it
// holds a TAB, a line feed or a double quote (a lone CR does not count).
std::string quotedField(std::string_view field);

// The plain text of a range as the grid shows the sheet: display texts joined
// by TAB, rows by a line feed, no line feed after the last row.
std::string clipboardText(const Sheet& sheet, const StyleResolver& styles, DateSystem dateSystem,
                          const CellRange& range);
std::string clipboardText(const SheetCanvas& canvas, const CellRange& range);

// What a paste writes: rows of texts read as typed input, and the origin when
// they come from our own clip (formulas then move by the distance).
struct PasteBlock {
  std::vector<std::vector<std::string>> rows;
  std::optional<CellAddress> origin;

  friend bool operator==(const PasteBlock&, const PasteBlock&) = default;
};

// Our own clip when it decodes (an origin off the sheet or any other fault
// makes it count as absent), else the plain text split at TABs and line
// breaks with the CSV quoting rules, else none.
std::optional<PasteBlock> pasteBlock(const ClipboardContents& contents);

}  // namespace tavlo
