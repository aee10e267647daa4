/*
 * Turns each sheet's table blocks and each caller-named range into SQL table sources whose row
 * callbacks read one shared copy of the workbook. entries gathers the detected blocks, lets named
 * tables replace earlier ones of the same name and caps the cells the named tables cover; sources
 * wraps each entry in a callback running produceRows, which walks the block's cells once in row
 * order and fills fields through setField. tables drains those callbacks into stored rows, and
 * listing describes the tables for error messages.
 */
#include "core/tables/QueryTables.h"

#include <algorithm>
#include <memory>

#include "core/formats/DateSerial.h"
#include "core/model/DecimalMath.h"
#include "core/tables/StyleFormats.h"
#include "platform/Text.h"

namespace tavlo::QueryTables {
namespace {

using SQLQuery::Value;

void setText(Value& field, std::string_view text) {
  // Reuses a string the field already holds, saving an allocation per text cell in a row buffer
  // that is refilled row after row.
  if (auto* held = std::get_if<std::string>(&field.payload)) {
    held->assign(text);
  } else {
    field.payload = std::string(text);
  }
}

// The date text of a whole-day serial from 1 to 9999-12-31, written without
// formatting machinery: a date column of a large table has one per row. Other
// serials (times of day, years beyond four digits) take DateSerial::isoText,
// which this equals for these.
bool setWholeDay(Value& field, const Decimal& serial, DateSystem dateSystem) {
  if (!DecimalMath::isInteger(serial)) return false;
  const std::optional<std::int64_t> days = DecimalMath::toInt64(serial);
  // Non-integers and serials outside 1 to 3,000,000 are left to the general path.
  if (!days || *days < 1 || *days > 3'000'000) return false;
  const std::optional<CivilDate> date = DateSerial::civilDate(*days, dateSystem);
  if (!date || date->day < 1 || date->year > 9999) return false;
  char text[10];
  // Writes the value's last width digits right to left, zero-padded: month 3 at width 2 gives
  // "03", year 812 at width 4 gives "0812".
  auto digits = [&](int at, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  digits(0, date->year, 4);
  text[4] = '-';
  digits(5, date->month, 2);
  text[7] = '-';
  digits(8, date->day, 2);
  setText(field, std::string_view(text, sizeof text));
  return true;
}

void setField(Value& field, const Cell& cell, StyleFormats& formats, DateSystem dateSystem) {
  const CellValue& value = cell.value;
  if (const Decimal* number = value.asNumber()) {
    // A date-formatted number becomes ISO text; only when neither path writes it does it fall
    // through to a double.
    if (formats.of(cell.styleIndex).isDate) {
      if (setWholeDay(field, *number, dateSystem)) return;
      if (auto iso = DateSerial::isoText(*number, dateSystem)) {
        setText(field, *iso);
        return;
      }
    }
    field.payload = DecimalMath::toDouble(*number);
  } else if (const std::string* text = value.asText()) {
    setText(field, *text);
  } else if (const bool* truth = value.asBoolean()) {
    // Booleans become the integers 1 and 0, errors their code text, and anything else null.
    field.payload = std::int64_t{*truth ? 1 : 0};
  } else if (const CellError* error = value.asError()) {
    setText(field, error->code());
  } else {
    field.payload = std::monostate{};
  }
}

// Calls the sink for every data row of the block, "_row" first, then one
// field per block column. One pass over the block's stored cells, row-major.
void produceRows(const Sheet& sheet, const TableBlock& block, const StyleTable& styles, DateSystem dateSystem,
                 const SQLQuery::RowSink& sink) {
  if (!block.dataRows || block.columns.empty()) return;
  StyleFormats formats(styles);
  const int left = block.columns.front().index;
  const int right = block.columns.back().index;
  // One buffer for every row: slot 0 is "_row", slot i the block's i-th column.
  std::vector<Value> row(block.columns.size() + 1);
  int current = block.dataRows->lower;
  // Sends each row from current up to but not including next, _row being the zero-based row plus
  // one, then clears the fields so the following row starts all null.
  auto emitBefore = [&](std::int64_t next) {
    for (; current < next; ++current) {
      row[0].payload = std::int64_t{current} + 1;
      sink(row);
      for (std::size_t i = 1; i < row.size(); ++i) row[i].payload = std::monostate{};
    }
  };
  sheet.cells.forEachIn(block.dataRows->lower, block.dataRows->upper, left, right,
                        [&](std::int64_t r, std::int64_t c, const Cell& cell) {
                          // Relies on row-major order: a cell of a later row first flushes the
                          // finished row and any empty rows between. With rows 4 to 6 and cells
                          // only in row 5, that cell emits row 4 empty, and the final flush emits
                          // rows 5 and 6.
                          emitBefore(r);
                          setField(row[static_cast<std::size_t>(c - left) + 1], cell, formats, dateSystem);
                        });
  // Flushes the last filled row and any trailing empty rows up to the inclusive upper bound.
  emitBefore(std::int64_t{block.dataRows->upper} + 1);
}

std::vector<std::string> columnNames(const TableBlock& block) {
  std::vector<std::string> names;
  names.reserve(block.columns.size() + 1);
  names.emplace_back("_row");
  for (const TableBlock::Column& column : block.columns) names.push_back(column.name);
  return names;
}

}  // namespace

CellRange clipped(const CellRange& range, const Sheet& sheet) {
  const std::optional<CellRange> content = sheet.contentRange();
  const CellAddress start = range.start();
  if (!content) return CellRange(start);
  // Each axis ends at the nearer of the range end and the content end, but never before the start:
  // a range starting at row 100 on content ending at row 50 keeps only row 100.
  const CellAddress end(std::max(start.row, std::min(range.end().row, content->end().row)),
                        std::max(start.column, std::min(range.end().column, content->end().column)));
  return CellRange(start, end);
}

std::vector<Entry> entries(const Workbook& workbook, const std::vector<ExtraTable>& extra) {
  std::vector<Entry> result;
  for (std::size_t s = 0; s < workbook.sheetCount(); ++s) {
    for (TableBlock& block : TableBlocks::find(workbook.sheet(s))) result.push_back({s, std::move(block)});
  }
  const std::size_t detected = result.size();
  // Kept in step with result: true marks named tables, the only ones counted against
  // maxExtraCells.
  std::vector<bool> named(detected, false);
  for (const ExtraTable& request : extra) {
    if (request.sheet >= workbook.sheetCount()) continue;
    const Sheet& sheet = workbook.sheet(request.sheet);
    // Walks backwards so erasing keeps lower indices valid; detected blocks and earlier named
    // tables alike can be replaced.
    for (std::size_t i = result.size(); i-- > 0;) {
      if (Text::equalsCaseInsensitive(result[i].block.name, request.name)) {
        result.erase(result.begin() + static_cast<std::ptrdiff_t>(i));
        named.erase(named.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    result.push_back({request.sheet, TableBlocks::block(clipped(request.range, sheet), request.name, sheet)});
    named.push_back(true);
  }
  // Only tables still present load; a replaced request costs nothing.
  std::int64_t cells = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (!named[i]) continue;
    const CellRange& range = result[i].block.range;
    cells += range.cellCount();
    // Throws at the first surviving named table that pushes the running total past the cap.
    if (cells > maxExtraCells) {
      throw TooManyCells("tables." + result[i].block.name + " covers " + range.a1() + ", " +
                         std::to_string(range.cellCount()) +
                         " cells after clipping to the sheet's content; " +
                         "the tables you name may load at most " + std::to_string(maxExtraCells) +
                         " cells together. Name a smaller range, or query the detected tables.");
    }
  }
  return result;
}

std::vector<SQLQuery::TableSource> sources(const Workbook& workbook, const std::vector<ExtraTable>& extra) {
  // One copy serves every callback, so rows can be produced after the caller's workbook changes.
  const auto copy = std::make_shared<const Workbook>(workbook);
  std::vector<SQLQuery::TableSource> result;
  for (Entry& entry : entries(workbook, extra)) {
    SQLQuery::TableSource source{entry.block.name, columnNames(entry.block), {}};
    // The callback owns its block and re-reads the copy on each call, so a table can be read more
    // than once.
    source.rows = [copy, sheet = entry.sheet, block = std::move(entry.block)](const SQLQuery::RowSink& sink) {
      produceRows(copy->sheet(sheet), block, *copy->styles, copy->dateSystem, sink);
    };
    result.push_back(std::move(source));
  }
  return result;
}

std::vector<SQLQuery::Table> tables(const Workbook& workbook, const std::vector<ExtraTable>& extra) {
  std::vector<SQLQuery::Table> result;
  for (const SQLQuery::TableSource& source : sources(workbook, extra)) {
    SQLQuery::Table table{source.name, source.columns, {}};
    // Each row is copied out because produceRows refills one buffer between sink calls.
    source.rows([&](std::span<const Value> row) { table.rows.emplace_back(row.begin(), row.end()); });
    result.push_back(std::move(table));
  }
  return result;
}

std::string listing(const std::vector<SQLQuery::TableSource>& tables) {
  if (tables.empty()) return "none";
  std::string text;
  for (const SQLQuery::TableSource& table : tables) {
    if (!text.empty()) text += "; ";
    text += table.name + "(";
    // Columns past the first 30 are left out with no marker.
    const std::size_t shown = std::min<std::size_t>(table.columns.size(), 30);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + table.columns[i];
    text += ")";
  }
  return text;
}

}  // namespace tavlo::QueryTables
