/*
 * Finds table blocks over the sheet's counting cells. collect gathers them into one flat list
 * ordered by row, find splits that list into runs of consecutive sheet rows, and blockOfGroup
 * turns each run of two or more cells into a block, taking a title, header row and totals row off
 * its ends. block gives a caller's range fixed roles, and both paths name their columns through
 * columns.
 */
#include "core/tables/TableBlocks.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "platform/Text.h"

namespace tavlo::TableBlocks {
namespace {

bool counts(const Cell& cell) {
  return !cell.value.isEmpty() || cell.hasFormula();
}

bool onSheet(std::int64_t row, std::int64_t column) {
  return row >= 0 && row < CellAddress::maxRows && column >= 0 && column < CellAddress::maxColumns;
}

// Null-safe; a formula whose result is text is not literal, so a computed label never makes a
// header or a title.
bool isLiteralText(const Cell* cell) {
  return cell && cell->value.isText() && !cell->hasFormula();
}

// The counting cells of a sheet, row by row: the columns of row i are
// columns[begin..end) of rows[i]. One flat list rather than a list per row,
// so a sheet of many short rows costs two allocations, not one per row.
struct CountingCells {
  struct Row {
    int row;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Row> rows;
  std::vector<int> columns;

  std::span<const int> of(std::size_t i) const {
    return std::span<const int>(columns).subspan(rows[i].begin, rows[i].end - rows[i].begin);
  }
};

CountingCells collect(const Sheet& sheet) {
  CountingCells cells;
  sheet.cells.forEachEntry([&](std::int64_t row, std::int64_t column, const Cell& cell) {
    // The grid takes any position; only cells on the sheet can belong to a table.
    if (!onSheet(row, column) || !counts(cell)) return;
    // A new Row starts empty at the current end of columns and grows as its cells arrive: cells at
    // (0,1), (0,3) and (2,0) give rows {0,0,2} and {2,2,3} over columns [1,3,0].
    if (cells.rows.empty() || cells.rows.back().row != row) {
      cells.rows.push_back({static_cast<int>(row), cells.columns.size(), cells.columns.size()});
    }
    cells.columns.push_back(static_cast<int>(column));
    ++cells.rows.back().end;
  });
  return cells;
}

// A CR LF pair and a lone LF each become one blank, so Unit, CR, LF, Price gives "Unit Price"; a
// lone CR is kept.
std::string cleanedHeader(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += text[i] == '\n' ? ' ' : text[i];
    }
  }
  return std::string(Text::trimmed(joined));
}

// The key under which a name is taken: lower-cased, and canonically equal
// texts count as the same name.
std::string takenKey(std::string_view name) {
  return Text::nfc(Text::lowercased(name));
}

// The block of the group of consecutive rows rows[first..last] of `cells`.
TableBlock blockOfGroup(const CountingCells& cells, std::size_t first, std::size_t last, const Sheet& sheet) {
  // Each row's columns ascend, so its front and back are its leftmost and rightmost; min and max
  // over the group give the block's width.
  int left = cells.of(first).front();
  int right = cells.of(first).back();
  for (std::size_t i = first + 1; i <= last; ++i) {
    left = std::min(left, cells.of(i).front());
    right = std::max(right, cells.of(i).back());
  }
  const int topRow = cells.rows[first].row;
  const int bottomRow = cells.rows[last].row;

  TableBlock block;
  block.range = CellRange({topRow, left}, {bottomRow, right});
  std::size_t candidate = first;
  // A title needs a later row and a first row whose single counting cell is literal text; the
  // header and totals tests then start from the next row.
  if (last > first && cells.of(first).size() == 1) {
    const Cell* only = sheet.cells.find(topRow, cells.of(first).front());
    if (isLiteralText(only)) {
      block.title = *only->value.asText();
      candidate = first + 1;
    }
  }
  std::size_t firstData = candidate;
  std::size_t lastData = last;
  // Rows of a group are consecutive, so positions in `cells` count sheet rows.
  if (last - candidate + 1 >= 2) {
    const bool header = isHeaderRow(cells.rows[candidate].row, cells.of(candidate), sheet);
    if (header) {
      block.headerRow = cells.rows[candidate].row;
      firstData = candidate + 1;
    }
    // With a header taken, a totals row needs a data row between the two, so last - candidate must
    // be at least 2; a header plus one summing row keeps that row as data.
    const bool totalsPossible = !header || last - candidate >= 2;
    if (totalsPossible && isTotalsRow(bottomRow, cells.of(last), sheet)) {
      block.totalsRow = bottomRow;
      lastData = last - 1;
    }
  }
  if (firstData <= lastData) block.dataRows = LineSpan{cells.rows[firstData].row, cells.rows[lastData].row};
  block.columns = columns(left, right, block.headerRow, sheet);
  return block;
}

}  // namespace

std::vector<TableBlock> find(const Sheet& sheet) {
  const CountingCells cells = collect(sheet);
  std::vector<TableBlock> blocks;
  std::size_t groupStart = 0;
  for (std::size_t i = 0; i < cells.rows.size(); ++i) {
    // A run ends at the last row or where the next row number is not one more; its cells are
    // contiguous in columns, so end minus begin counts them.
    const bool groupEnds = i + 1 == cells.rows.size() || cells.rows[i + 1].row != cells.rows[i].row + 1;
    if (!groupEnds) continue;
    const std::size_t cellCount = cells.rows[i].end - cells.rows[groupStart].begin;
    if (cellCount >= 2) {
      TableBlock block = blockOfGroup(cells, groupStart, i, sheet);
      // Only kept blocks are counted, so the second block kept gets "<sheet>_2" even when
      // single-cell runs lie between.
      block.name = blocks.empty() ? sheet.name : sheet.name + "_" + std::to_string(blocks.size() + 1);
      blocks.push_back(std::move(block));
    }
    groupStart = i + 1;
  }
  return blocks;
}

TableBlock block(const CellRange& range, std::string name, const Sheet& sheet) {
  TableBlock block;
  block.name = std::move(name);
  block.range = range;
  block.headerRow = range.start().row;
  if (range.end().row > range.start().row) block.dataRows = LineSpan{range.start().row + 1, range.end().row};
  block.columns = columns(range.start().column, range.end().column, block.headerRow, sheet);
  return block;
}

std::vector<TableBlock::Column> columns(int first, int last, std::optional<int> headerRow,
                                        const Sheet& sheet) {
  // Seeded with "_row", so a header reading _ROW is renamed _ROW_2.
  std::unordered_set<std::string> taken = {"_row"};
  std::vector<TableBlock::Column> result;
  if (last >= first) result.reserve(static_cast<std::size_t>(last - first + 1));
  for (int column = first; column <= last; ++column) {
    TableBlock::Column entry{column, {}, std::nullopt};
    if (headerRow) {
      const Cell* cell = sheet.cells.find(*headerRow, column);
      // Any text value names the column, formula or not; a text that cleans to nothing falls back
      // to the letters.
      if (cell && cell->value.isText()) {
        std::string cleaned = cleanedHeader(*cell->value.asText());
        if (!cleaned.empty()) entry.header = std::move(cleaned);
      }
    }
    const std::string base = entry.header ? *entry.header : CellAddress::columnName(column);
    entry.name = base;
    // Headers Total, total, Total give Total, total_2 and Total_3, since total_2 is taken when the
    // third tries Total_2.
    for (int suffix = 2; taken.contains(takenKey(entry.name)); ++suffix) {
      entry.name = base + "_" + std::to_string(suffix);
    }
    taken.insert(takenKey(entry.name));
    result.push_back(std::move(entry));
  }
  return result;
}

bool isHeaderRow(int row, std::span<const int> columns, const Sheet& sheet) {
  std::size_t literal = 0;
  for (int column : columns) {
    if (isLiteralText(sheet.cells.find(row, column))) ++literal;
  }
  // Three quarters in integers: 3 literal texts of 4 pass (12 >= 12), 2 of 3 fail (8 < 9).
  return literal >= 2 && 4 * literal >= 3 * columns.size();
}

bool isTotalsRow(int row, std::span<const int> columns, const Sheet& sheet) {
  return std::any_of(columns.begin(), columns.end(), [&](int column) {
    const Cell* cell = sheet.cells.find(row, column);
    if (!cell || !cell->hasFormula()) return false;
    // A group's text at its anchor starts as at every cell: moving changes references only.
    std::string_view source = cell->formula()->source;
    if (source.starts_with('=')) source.remove_prefix(1);
    const std::string upper = Text::uppercased(source);
    // The opening parenthesis keeps SUMIF( out, and a blank after the = does not match.
    return upper.starts_with("SUM(") || upper.starts_with("SUBTOTAL(");
  });
}

}  // namespace tavlo::TableBlocks
