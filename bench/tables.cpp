// What the AI's view of a large table costs, per call on a 200,000-row table
// of five columns (text, text, decimal, integer, date), best of three:
// - describing it: finding its blocks and summarising every column;
// - a GROUP BY query, loading the table into SQLite included;
// - a query reading one table of a sheet of 20,000 small tables.
// Goal for each: under 0.5 s. And what any query costs to start, its process
// included: the mean of 200 calls of SELECT 1, goal under 20 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/tables/ColumnSummary.h"
#include "core/tables/QueryTables.h"
#include "core/tables/TableBlocks.h"

namespace {

using namespace tavlo;

constexpr int rows = 200'000;

Workbook salesWorkbook() {
  Workbook book = bench::emptyWorkbook();
  StyleTable styles;
  styles.customNumberFormats = {{164, "yyyy-mm-dd"}};
  styles.cellFormats = {CellFormat{}, CellFormat{.numberFormatID = 164}};
  book.styles = Shared<StyleTable>(styles);
  auto& cells = book.mutableSheet(0).cells;
  const char* headers[] = {"Region", "Product", "Amount", "Qty", "Day"};
  for (int c = 0; c < 5; ++c) cells.append(0, c, Cell(CellValue::text(headers[c])));
  for (int r = 1; r <= rows; ++r) {
    cells.append(r, 0, Cell(CellValue::text("region" + std::to_string(r % 50))));
    cells.append(r, 1, Cell(CellValue::text("product" + std::to_string(r * 7 % 1000))));
    cells.append(r, 2,
                 Cell(CellValue::number(Decimal::make(false, static_cast<unsigned>(r * 13 % 100000), -2))));
    cells.append(r, 3, Cell(CellValue::number(Decimal(r % 40))));
    cells.append(r, 4, Cell(CellValue::number(Decimal(45000 + r % 700)), std::nullopt, 1));
  }
  return book;
}

template <class F>
double bestSeconds(F&& body) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const Workbook book = salesWorkbook();
  std::size_t summaries = 0;
  const double describe = bestSeconds([&] {
    summaries = 0;
    for (const TableBlock& block : TableBlocks::find(book.sheet(0))) {
      for (const TableBlock::Column& column : block.columns) {
        const ColumnSummary summary(column.index, *block.dataRows, book.sheet(0), *book.styles,
                                    book.dateSystem);
        summaries += static_cast<std::size_t>(summary.count > 0);
      }
    }
  });
  std::printf("describe 200,000 rows x 5 columns: %7.1f ms per call (goal: under 500 ms)%s\n", describe * 1e3,
              summaries == 5 ? "" : "  (unexpected summaries)");
  bench::printFigure("describe a table of 200,000 rows x 5 columns", describe * 1e3, "ms", "under 500 ms",
                     describe < 0.5 && summaries == 5);

  std::size_t groups = 0;
  const double query = bestSeconds([&] {
    const auto result = SQLQuery::run(
        "SELECT Region, sum(Amount), avg(Qty), count(*) FROM Sheet1 GROUP BY Region ORDER BY Region",
        QueryTables::sources(book, {}));
    groups = result.rows.size();
  });
  std::printf("GROUP BY over 200,000 rows:        %7.1f ms per call (goal: under 500 ms)%s\n", query * 1e3,
              groups == 50 ? "" : "  (unexpected groups)");
  bench::printFigure("SQL GROUP BY over 200,000 rows", query * 1e3, "ms", "under 500 ms",
                     query < 0.5 && groups == 50);

  // A report sheet of 20,000 small tables separated by empty rows: a query
  // reading one of them.
  Workbook report = bench::emptyWorkbook();
  auto& cells = report.mutableSheet(0).cells;
  for (int block = 0; block < 20'000; ++block) {
    cells.append(3 * block, 0, Cell(CellValue::text("k")));
    cells.append(3 * block, 1, Cell(CellValue::text("v")));
    cells.append(3 * block + 1, 0, Cell(CellValue::number(Decimal(block))));
    cells.append(3 * block + 1, 1, Cell(CellValue::number(Decimal(2 * block))));
  }
  std::size_t found = 0;
  const double many = bestSeconds([&] {
    found = SQLQuery::run("SELECT v FROM Sheet1_500", QueryTables::sources(report, {})).rows.size();
  });
  std::printf("query one of 20,000 tables:        %7.1f ms per call (goal: under 500 ms)%s\n", many * 1e3,
              found == 1 ? "" : "  (unexpected rows)");
  bench::printFigure("SQL query on a workbook of 20,000 tables", many * 1e3, "ms", "under 500 ms",
                     many < 0.5 && found == 1);

  constexpr int starts = 200;
  const std::vector<SQLQuery::TableSource> none;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < starts; ++i) SQLQuery::run("SELECT 1", none);
  const double each =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / starts;
  std::printf("start a query (SELECT 1):          %7.2f ms per call (goal: under 20 ms)\n", each * 1e3);
  bench::printFigure("start a SQL query", each * 1e3, "ms", "under 20 ms", each < 0.02);
}
