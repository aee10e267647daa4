#pragma once
// Table blocks: the rectangular stretches of a sheet that read as one table
// (an optional title line, an optional header row naming the columns, data
// rows, an optional totals row), found from the cells alone. The AI tools
// describe a sheet by its blocks and load each block as one SQL table whose
// columns carry the block's column names. Only reads the sheet.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/Sheet.h"

namespace tavlo {

struct TableBlock {
  struct Column {
    int index = 0;     // the sheet column
    std::string name;  // unique in the block ignoring case; never "_row" in any case
    // The cleaned header text the name came from; none when the name is the
    // column's letters.
    std::optional<std::string> header;

    friend bool operator==(const Column&, const Column&) = default;
  };

  // The sheet's name for its first block, then "<sheet>_2", "<sheet>_3", ...
  std::string name;
  // Title and totals rows included; leftmost to rightmost column with content.
  CellRange range;
  std::optional<std::string> title;  // exactly as stored
  std::optional<int> headerRow;
  std::optional<LineSpan> dataRows;
  std::optional<int> totalsRow;
  // One per column of the range, left to right, empty columns included.
  std::vector<Column> columns;

  friend bool operator==(const TableBlock&, const TableBlock&) = default;
};

namespace TableBlocks {

// Every block of the sheet, top to bottom. Blocks are separated by rows
// without content; a group of rows with a single counting cell is no block.
// A cell counts when its value is not empty or it holds a formula.
std::vector<TableBlock> find(const Sheet& sheet);

// The block of a range the caller names: the top row is the header row, the
// rows below it the data rows; no title, no totals row.
TableBlock block(const CellRange& range, std::string name, const Sheet& sheet);

// The columns first...last named from the header row's texts (line breaks
// become blanks, blanks and tabs trimmed), else by their letters; a name taken
// already (ignoring case, "_row" included) gets "_2", "_3", ...
std::vector<TableBlock::Column> columns(int first, int last, std::optional<int> headerRow,
                                        const Sheet& sheet);

// A header row has at least 2 literal texts (text values without a formula),
// making up at least three quarters of its counting cells. `columns` are the
// row's counting columns.
bool isHeaderRow(int row, std::span<const int> columns, const Sheet& sheet);

// A totals row has a counting cell whose formula starts with SUM( or SUBTOTAL(
// (any case, one leading "=" allowed).
bool isTotalsRow(int row, std::span<const int> columns, const Sheet& sheet);

}  // namespace TableBlocks
}  // namespace tavlo
