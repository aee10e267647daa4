/*
 * Computes column widths and row heights that fit the formatted text of a sheet's cells.
 * measureColumns walks the requested rows, formats each cell through CellDisplay::content and
 * keeps the widest line per column in the caller's measure units. columns and width turn those
 * pixel widths into characters with characters(), while height counts the lines of each cell and
 * multiplies them by the font's row height. Cells inside merges that span several columns (for
 * widths) or several rows (for heights) are skipped through a MergeCover, which stays cheap only
 * when rows arrive in ascending order.
 */
#include "display/AutoFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "display/CellDisplay.h"

namespace tavlo::AutoFit {
namespace {

// The merges that span more than one line along an axis.
std::vector<CellRange> wideMerges(const Sheet& sheet, bool acrossColumns) {
  std::vector<CellRange> result;
  for (const CellRange& merge : *sheet.merges) {
    if ((acrossColumns ? merge.columnCount() : merge.rowCount()) > 1) result.push_back(merge);
  }
  return result;
}

// Answers "is this cell inside one of the merges" for rows visited in
// ascending order, looking only at the merges that cover the current row, so
// a sheet with thousands of merges does not cost thousands of tests per cell.
class MergeCover {
 public:
  // Sorting by start row lets moveTo admit merges with one forward cursor; merges_ is not changed
  // afterwards, so the pointers kept in active_ stay valid.
  explicit MergeCover(std::vector<CellRange> merges) : merges_(std::move(merges)) {
    std::sort(merges_.begin(), merges_.end(),
              [](const CellRange& a, const CellRange& b) { return a.start().row < b.start().row; });
  }

  bool covers(std::int64_t row, std::int64_t column) {
    if (row != row_) moveTo(row);
    return std::any_of(active_.begin(), active_.end(), [&](const CellRange* merge) {
      return column >= merge->start().column && column <= merge->end().column;
    });
  }

 private:
  // Drops active merges that ended above the row, then admits each merge that starts at or above
  // the row and still reaches it; a merge lying wholly between two visited rows is passed by the
  // cursor and never admitted.
  void moveTo(std::int64_t row) {
    if (row < row_) {  // rows out of order: start again
      next_ = 0;
      active_.clear();
    }
    row_ = row;
    std::erase_if(active_, [&](const CellRange* merge) { return merge->end().row < row; });
    for (; next_ < merges_.size() && merges_[next_].start().row <= row; ++next_) {
      if (merges_[next_].end().row >= row) active_.push_back(&merges_[next_]);
    }
  }

  std::vector<CellRange> merges_;
  std::size_t next_ = 0;
  std::vector<const CellRange*> active_;
  // Starts below every row, so the first covers call always moves.
  std::int64_t row_ = std::numeric_limits<std::int64_t>::min();
};

// The widest line of a text; line feeds split it and empty lines weigh nothing.
double widestLine(std::string_view text, const ResolvedStyle& style, const StyleMeasure& measure) {
  double widest = 0;
  // Example: "ab\n\ncd" measures only "ab" and "cd"; a trailing line feed leaves an empty
  // remainder, which ends the loop.
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    if (!line.empty()) widest = std::max(widest, measure(line, style));
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return widest;
}

double characters(double pixels, double digitWidth, double cap) {
  const double d = digitWidth <= 1 ? 1 : digitWidth;
  // Adds 5 pixels, divides by the digit width and rounds up to hundredths: 60 pixels at a digit
  // width of 7 give 65 / 7 = 9.2857, so 9.29 characters. A digit width of 1 or less counts as 1,
  // which keeps zero and negative widths out of the division.
  return std::min(std::ceil((pixels + 5) / d * 100) / 100, cap);
}

}  // namespace

std::map<std::int64_t, double> measureColumns(const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                              const std::optional<std::vector<std::int64_t>>& columns,
                                              const StyleResolver& styles, DateSystem dateSystem,
                                              const StyleMeasure& measure) {
  MergeCover merges(wideMerges(sheet, true));
  std::map<std::int64_t, double> result;
  auto measureCell = [&](std::int64_t row, std::int64_t column, const Cell& cell) {
    // Checked before formatting, so covered cells cost no formatting or measuring.
    if (merges.covers(row, column)) return;
    const ResolvedStyle& style = styles.style(cell.styleIndex);
    const std::string text = CellDisplay::content(cell, style, dateSystem).text;
    if (text.empty()) return;
    // An entry is created only for a cell with non-empty text, so columns without text are absent
    // from the result.
    double& widest = result[column];
    widest = std::max(widest, widestLine(text, style, measure));
  };
  for (const std::int64_t row : rows) {
    // Without a column list every stored cell of the row is visited; with one, only those columns
    // are looked up.
    if (!columns) {
      sheet.cells.forEachInRow(
          row, [&](std::int64_t column, const Cell& cell) { measureCell(row, column, cell); });
      continue;
    }
    for (const std::int64_t column : *columns) {
      if (const Cell* cell = sheet.cells.find(row, column)) measureCell(row, column, *cell);
    }
  }
  return result;
}

std::vector<ColumnFormat> columns(const Sheet& sheet, const StyleResolver& styles, DateSystem dateSystem,
                                  double digitWidth, const StyleMeasure& measure, std::int64_t sampleRows) {
  // The first rows that hold cells, found without listing every row of a
  // large sheet.
  std::vector<std::int64_t> rows;
  // The callback returns false when sampleRows distinct rows are already held and an entry of a
  // further row arrives. A new row is noticed by comparing with the last row taken, so the entries
  // of one row must arrive together. A sampleRows of 0 or less leaves rows empty, and so the
  // result is empty.
  if (sampleRows > 0) {
    sheet.cells.forEachEntry([&](std::int64_t row, std::int64_t, const Cell&) {
      if (rows.empty() || rows.back() != row) {
        if (static_cast<std::int64_t>(rows.size()) == sampleRows) return false;
        rows.push_back(row);
      }
      return true;
    });
  }
  // The same floor as in characters, used for the threshold below.
  const double d = digitWidth <= 1 ? 1 : digitWidth;
  std::vector<ColumnFormat> result;
  for (const auto& [column, pixels] :
       measureColumns(sheet, rows, std::nullopt, styles, dateSystem, measure)) {
    const double width = characters(pixels, digitWidth, 60);
    // Only widths above 8.43 + 5 / d characters, in columns within the sheet's column range,
    // become formats; each width is at most 60 from the cap above.
    if (width > 8.43 + 5 / d && column >= 0 && column < CellAddress::maxColumns) {
      result.push_back(ColumnFormat{static_cast<int>(column), static_cast<int>(column), width});
    }
  }
  return result;
}

std::optional<double> width(std::int64_t column, const Sheet& sheet, const StyleResolver& styles,
                            DateSystem dateSystem, double digitWidth, const StyleMeasure& measure) {
  std::vector<std::int64_t> rows;
  // Collects every row that holds a cell in this column, over the whole row range.
  sheet.cells.forEachIn(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        column, column,
                        [&](std::int64_t row, std::int64_t, const Cell&) { rows.push_back(row); });
  const auto measured =
      measureColumns(sheet, rows, std::vector<std::int64_t>{column}, styles, dateSystem, measure);
  const auto found = measured.find(column);
  if (found == measured.end()) return std::nullopt;
  // Unlike columns, the cap here is Sheet::maxColumnWidth and no threshold applies.
  return characters(found->second, digitWidth, Sheet::maxColumnWidth);
}

std::optional<double> height(std::int64_t row, const Sheet& sheet, const StyleResolver& styles,
                             DateSystem dateSystem, double defaultHeight,
                             const std::function<double(std::int64_t)>& columnWidth,
                             const StyleLineCount& lineCount) {
  MergeCover merges(wideMerges(sheet, false));
  std::optional<double> fit;
  sheet.cells.forEachInRow(row, [&](std::int64_t column, const Cell& cell) {
    // Empty values and cells inside merges spanning several rows do not count.
    if (cell.value.isEmpty() || merges.covers(row, column)) return;
    const ResolvedStyle& style = styles.style(cell.styleIndex);
    const std::string text = CellDisplay::content(cell, style, dateSystem).text;
    if (text.empty()) return;
    // Each line feed adds a line: "a\nb" counts 2.
    std::int64_t lines = std::count(text.begin(), text.end(), '\n') + 1;
    if (style.wrapText && cell.value.isText()) {
      // Wrapped text gets a line count for the column width less the padding on both sides, at
      // least 1 pixel, and keeps whichever count is larger.
      const double inner = std::max(columnWidth(column) - 2 * padding, 1.0);
      lines = std::max<std::int64_t>(lines, lineCount(text, style, inner));
    }
    const double h = StyleTable::rowHeight(style.font.size) * static_cast<double>(lines);
    fit = std::max(fit.value_or(0), h);
  });
  if (!fit) return std::nullopt;
  const double capped = std::min(*fit, Sheet::maxRowHeight);
  // A fit within 0.001 of the default height is reported as none, like a row with nothing to fit.
  if (std::abs(capped - defaultHeight) < 0.001) return std::nullopt;
  return capped;
}

}  // namespace tavlo::AutoFit
