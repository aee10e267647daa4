/*
 * Turns a cell range into tab-separated display text for the clipboard, and turns clipboard
 * contents back into rows to paste. clipboardText walks the range row by row, passing each cell's
 * display text through quotedField. pasteBlock prefers the private cell clip when it decodes and
 * otherwise splits the plain text.
 */
#include "Tavlo/view/CellClipboard.h"

#include "Tavlo/view/SheetCanvas.h"
#include "TavloFiles/CSVReader.h"
#include "display/CellDisplay.h"
#include "platform/AppIdentity.h"

namespace tavlo {

std::string cellClipType() {
  return std::string(AppIdentity::bundleIdentifier) + ".cells";
}

std::string quotedField(std::string_view field) {
  // A CR LF pair is caught by its line feed; a lone CR is left alone.
  if (field.find_first_of("\t\n\"") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  out.reserve(field.size() + 2);
  for (const char c : field) {
    // Doubling each quote turns a"b into "a""b" once the quotes around it are added.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string clipboardText(const SheetCanvas& canvas, const CellRange& range) {
  return clipboardText(canvas.sheet(), canvas.styles(), canvas.dateSystem(), range);
}

std::string clipboardText(const Sheet& sheet, const StyleResolver& styles, DateSystem dateSystem,
                          const CellRange& range) {
  std::string text;
  for (int row = range.start().row; row <= range.end().row; ++row) {
    // Separators go before each row and column except the first, so nothing trails; empty cells
    // add no text but still get their separators.
    if (row > range.start().row) text += '\n';
    for (int column = range.start().column; column <= range.end().column; ++column) {
      if (column > range.start().column) text += '\t';
      if (const Cell* cell = sheet.cells.find(row, column)) {
        text += quotedField(CellDisplay::content(*cell, styles.style(cell->styleIndex), dateSystem).text);
      }
    }
  }
  return text;
}

std::optional<PasteBlock> pasteBlock(const ClipboardContents& contents) {
  if (contents.cells) {
    if (auto clip = CellClip::decode(*contents.cells)) {
      return PasteBlock{std::move(clip->rows), CellAddress(clip->originRow, clip->originColumn)};
    }
  }
  // Plain text carries no origin, so references in pasted formulas are not moved.
  if (contents.text) return PasteBlock{CSVReader::rows(*contents.text, U'\t'), std::nullopt};
  return std::nullopt;
}

}  // namespace tavlo
