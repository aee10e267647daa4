#pragma once
// A workbook as SQL tables: one for every table block of every sheet, plus
// tables over ranges the caller names, each with a leading "_row" column that
// gives the sheet row (counted from 1) of every record. Rows are produced only
// when a statement reads the table. Only reads the workbook.
//
// The query tool's use:
//   auto tables = QueryTables::sources(workbook, extras);  // may throw TooManyCells
//   try { auto result = SQLQuery::run(sql, tables); ... }
//   catch (const SQLQuery::QueryError& e) { ... e.message ... QueryTables::listing(tables) ... }

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/Workbook.h"
#include "core/tables/SQLQuery.h"
#include "core/tables/TableBlocks.h"

namespace tavlo {

// A table the caller names: `name` over `range` of the sheet at index `sheet`.
struct ExtraTable {
  std::string name;
  std::size_t sheet = 0;
  CellRange range;

  friend bool operator==(const ExtraTable&, const ExtraTable&) = default;
};

namespace QueryTables {

// The most cells (rows × columns, after clipping) the named tables of one
// call may load together.
inline constexpr std::int64_t maxExtraCells = 2'000'000;

// Named tables hold more than maxExtraCells cells; the message names the
// table, its clipped range and the cap, as a whole sentence for the AI.
class TooManyCells : public std::exception {
 public:
  explicit TooManyCells(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

// The range a named table loads: its end moved in to the sheet's content (a
// range beyond the content keeps its first row and column).
CellRange clipped(const CellRange& range, const Sheet& sheet);

// A table's block and the sheet it reads.
struct Entry {
  std::size_t sheet;
  TableBlock block;
};

// The blocks of every sheet in tab order, then the named tables in order (a
// request for a missing sheet is skipped), each over its clipped range. A
// named table replaces every table before it whose name equals its name
// ignoring case. Throws TooManyCells.
std::vector<Entry> entries(const Workbook& workbook, const std::vector<ExtraTable>& extra);

// The SQL tables of the entries, rows produced on demand from a copy of the
// workbook (a copy costs O(1)), so they stay valid after the caller's
// workbook changes. Throws TooManyCells.
std::vector<SQLQuery::TableSource> sources(const Workbook& workbook, const std::vector<ExtraTable>& extra);

// The same tables with their rows at hand.
std::vector<SQLQuery::Table> tables(const Workbook& workbook, const std::vector<ExtraTable>& extra);

// "Sales(_row, Region, Amount); Sales_2(_row, A, B)": each table with its
// first 30 column names; "none" when there is no table.
std::string listing(const std::vector<SQLQuery::TableSource>& tables);

}  // namespace QueryTables
}  // namespace tavlo
