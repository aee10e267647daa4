// SUMPRODUCT over conditions, the conditional sum people write most, after
// one typed value: a sheet of 100,000 rows (region, quantity, amount, date)
// and 12 formulas such as =SUMPRODUCT((A1:A100000="East")*(B1:B100000>20)*
// C1:C100000), a value typed into the condition column, then
// IncrementalRecalculator on the copy, as the editing session runs it.
// Prints the full recalculation beside it and checks that both give the
// same workbook.
//
// Whole columns on a small sheet: four such formulas over Data!A:A, with
// ROW and COLUMN over whole columns among them, against the same formulas
// over the 30 rows the data fills, each a full recalculation (best of many,
// interleaved). Goal: the whole columns cost at most twice the used rows.
//
// Every other row by region: 20 sums such as
// =SUMPRODUCT((Data!A:A="East")*(MOD(ROW(Data!A:A),2)=0)*Data!C:C) over the
// whole columns of the 30-row sheet, against the same over its used rows,
// each after one typed value into a column they read (best of many,
// interleaved). Goal: the whole columns cost at most twice the used rows.
//
// Rows of week W: 20 sums such as
// =SUMPRODUCT((Data!B:B<50)*(INT((ROW(Data!B:B)-1)/7)=3)) of a week-count
// book, and one sum over 26 columns,
// =SUMPRODUCT((Data!A:Z<>"East")*MOD(ROW(Data!A:Z),65)), each over the whole
// columns of the 30-row sheet against the same over its used rows, after one
// typed value into a column they read. Goal: the whole columns cost at most
// twice the used rows.
//
// Long periods over 200 used lines: one sum of a step function whose period
// passes any count of runs a line is parted into, over whole rows or
// columns of a sheet of 200 used rows (or columns), against the same over
// the used cells, after one typed value:
// =SUMPRODUCT((Data!1:200<>"East")*INT(COLUMN(Data!1:200)/8.0001)),
// =SUMPRODUCT((Data!A:GR<>"East")*INT(ROW(Data!A:GR)/524.3)) and
// =SUMPRODUCT((Data!1:200<>"East")*ROUND(COLUMN(Data!1:200)/4.5678,0)).
// Goal: the whole lines cost at most twice the used cells.
//
// A typed value costs at most a third of a full recalculation: the
// elements over the columns it did not touch are kept, and those over the
// edited column computed again only where it changed.
//
// Goal: at least 5 times faster than computing each element on its own
// (each element walking the formula and looking every cell up). That road,
// built from its last commit and run side by side with this one on one
// pinned core of the reference machine, took 465 ms after one typed value:
// under 93 ms. (The first estimate, 1.0 to 1.5 s, was not taken side by
// side and put the goal at 200 ms.)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchReport.h"
#include "bench/BenchWorkbook.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace {

using namespace tavlo;

constexpr int rows = 100'000;
constexpr int formulas = 12;
constexpr double elementRoadMs = 465;  // one element at a time, measured as said above
constexpr double goalMs = elementRoadMs / 5;

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const regions[] = {"East", "West", "North", "South", "Centre"};

Workbook build() {
  Workbook book = bench::emptyWorkbook();
  auto& cells = book.mutableSheet(0).cells;
  for (int row = 0; row < rows; ++row) {
    cells.append(row, 0, Cell(CellValue::text(regions[(row * 7) % 5])));
    cells.append(row, 1, Cell(CellValue::number(Decimal((row * 13) % 100))));
    cells.append(row, 2, Cell(CellValue::number(Decimal((row * 31) % 1000))));
    cells.append(row, 3, Cell(CellValue::number(Decimal(45292 + row % 366))));  // 2024
  }
  const std::string a = "A1:A" + std::to_string(rows), b = "B1:B" + std::to_string(rows),
                    c = "C1:C" + std::to_string(rows), d = "D1:D" + std::to_string(rows);
  for (int k = 0; k < formulas; ++k) {
    const std::string region = std::string("\"") + regions[k % 5] + "\"";
    std::string formula;
    switch (k % 3) {
      case 0:
        formula =
            "SUMPRODUCT((" + a + "=" + region + ")*(" + b + ">" + std::to_string(10 + k) + ")*" + c + ")";
        break;
      case 1:
        formula = "SUMPRODUCT(--(" + a + "=" + region + "),--(MONTH(" + d + ")=" + std::to_string(1 + k) +
                  ")," + c + ")";
        break;
      default:
        formula = "SUMPRODUCT((" + a + "<>" + region + ")*(" + b + ">=" + std::to_string(k) + ")*(" + b +
                  "<=" + std::to_string(50 + k) + "))";
        break;
    }
    bench::putFormula(cells, k, 6, formula);
  }
  return book;
}

constexpr int smallRows = 30;

// A 30-row data sheet and a report sheet of four SUMPRODUCT formulas over
// its whole columns, or over the rows the data fills.
Workbook smallSheet(bool wholeColumns) {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Data");
  sheets.emplace_back(2, "Report");
  Workbook book(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
  auto& cells = book.mutableSheet(0).cells;
  for (int row = 0; row < smallRows; ++row) {
    cells.append(row, 0, Cell(CellValue::text(regions[(row * 7) % 5])));
    cells.append(row, 1, Cell(CellValue::number(Decimal((row * 13) % 100))));
    cells.append(row, 2, Cell(CellValue::number(Decimal((row * 31) % 1000))));
    cells.append(row, 3, Cell(CellValue::number(Decimal(45292 + row * 11))));
  }
  auto column = [&](char name) {
    const std::string letter(1, name);
    return "Data!" + letter + (wholeColumns ? ":" + letter : "1:" + letter + std::to_string(smallRows));
  };
  const std::string a = column('A'), b = column('B'), c = column('C'), d = column('D');
  const std::string formulas[] = {
      "SUMPRODUCT((" + a + "=\"East\")*ROW(" + a + "))",
      "SUMPRODUCT((" + a + "=\"West\")*(" + b + ">20)*" + c + ")",
      "SUMPRODUCT(--(" + a + "=\"North\"),ROW(" + a + "))",
      "SUMPRODUCT((" + a + "=\"West\")*(MONTH(" + d + ")=3)*COLUMN(" + c + "))",
  };
  int row = 0;
  for (const std::string& formula : formulas)
    bench::putFormula(book.mutableSheet(1).cells, row++, 0, formula);
  return book;
}

// Columns `first` to `last` of the data sheet, whole or over the rows the data fills.
std::string dataColumns(bool wholeColumns, char first, char last) {
  const std::string from(1, first), to(1, last);
  return "Data!" + from + (wholeColumns ? ":" + to : "1:" + to + std::to_string(smallRows));
}

// The 30-row data sheet and a report sheet of `formulas`, one a row.
Workbook reportBook(bool wholeColumns, const std::vector<std::string>& formulas) {
  Workbook book = smallSheet(wholeColumns);
  auto& report = book.mutableSheet(1).cells;
  report = SparseGrid<Cell>();
  for (std::size_t k = 0; k < formulas.size(); ++k)
    bench::putFormula(report, static_cast<int>(k), 0, formulas[k]);
  return book;
}

// The 30-row data sheet and a report sheet of 20 every-other-row sums by
// region, over the data's whole columns or over the rows it fills.
Workbook everyOtherRowBook(bool wholeColumns) {
  const std::string a = dataColumns(wholeColumns, 'A', 'A');
  std::vector<std::string> formulas;
  for (int k = 0; k < 20; ++k) {
    const std::string region = std::string("\"") + regions[k % 5] + "\"";
    const char summed = k < 10 ? 'C' : 'B';
    formulas.push_back("SUMPRODUCT((" + a + "=" + region + ")*(MOD(ROW(" + a + "),2)=" +
                       std::to_string(k / 5 % 2) + ")*" + dataColumns(wholeColumns, summed, summed) + ")");
  }
  return reportBook(wholeColumns, formulas);
}

// The 30-row data sheet and a report sheet of 20 counts of the rows of
// week W with a value below 50, over whole columns or the used rows.
Workbook weekBook(bool wholeColumns) {
  const std::string b = dataColumns(wholeColumns, 'B', 'B');
  std::vector<std::string> formulas;
  for (int week = 0; week < 20; ++week)
    formulas.push_back("SUMPRODUCT((" + b + "<50)*(INT((ROW(" + b + ")-1)/7)=" + std::to_string(week) + "))");
  return reportBook(wholeColumns, formulas);
}

// The 30-row data sheet and one sum over 26 columns of a row number's
// remainder by 65, over whole columns or the used rows.
Workbook remainderBook(bool wholeColumns) {
  const std::string columns = dataColumns(wholeColumns, 'A', 'Z');
  return reportBook(wholeColumns, {"SUMPRODUCT((" + columns + "<>\"East\")*MOD(ROW(" + columns + "),65))"});
}

// A data sheet of regions in `rows` rows and `columns` columns and a report
// sheet of one formula over it.
Workbook regionsBook(int rows, int columns, const std::string& formula) {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Data");
  sheets.emplace_back(2, "Report");
  Workbook book(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
  auto& cells = book.mutableSheet(0).cells;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      cells.append(row, column, Cell(CellValue::text(regions[(row * 7 + column) % 5])));
  bench::putFormula(book.mutableSheet(1).cells, 0, 0, formula);
  return book;
}

// A step function of a position with a long period, over 200 used lines:
// `whole` and `used` name the lines (Data!1:200 against Data!A1:D200), and
// `step` the step function, where "@" stands for the lines.
struct LongPeriod {
  const char* name;
  int rows;
  int columns;
  const char* whole;
  const char* used;
  const char* step;
};

std::string longPeriodFormula(const LongPeriod& sum, bool wholeLines) {
  const std::string lines = std::string("Data!") + (wholeLines ? sum.whole : sum.used);
  std::string step = sum.step;
  for (std::size_t at = step.find('@'); at != std::string::npos; at = step.find('@'))
    step.replace(at, 1, lines);
  return "SUMPRODUCT((" + lines + "<>\"East\")*" + step + ")";
}

// The best of `runs` typed values into each workbook, taken in turn, each
// recalculated by the session's recalculator; whether each workbook's last
// result is the one a full recalculation gives.
std::pair<double, double> bestTypedValueOfEach(const Workbook& first, const Workbook& second,
                                               const RecalcOptions& options, int runs, bool& same,
                                               int typedColumn = 2) {
  double best[2] = {1e9, 1e9};
  IncrementalRecalculator recalculators[2];
  Workbook current[2] = {first, second};
  for (int k = 0; k < 2; ++k) recalculators[k].recalculate(current[k], options);
  same = true;
  for (int run = 0; run < runs; ++run) {
    for (int k = 0; k < 2; ++k) {
      const bench::TypedValueRuns typed =
          bench::runTypedValues(current[k], recalculators[k], options, 1, [&](int, Workbook& edited) {
            edited.mutableSheet(0).cells.set(run % smallRows, typedColumn,
                                             Cell(CellValue::number(Decimal(1000 + run))));
          });
      best[k] = std::min(best[k], typed.meanMs / 1e3);
      same = same && typed.sameAsFull;
    }
  }
  return {best[0], best[1]};
}

// Prints what formulas over the whole columns of the small sheet cost
// against the same over its used rows (goal: at most twice), and whether
// both gave what they should (`same`, named by `sameWhat`). `lines` names
// other whole lines on another sheet, "whole columns of a 30-row sheet" by
// default.
void printWholeAgainstUsed(const std::string& formulas, const std::string& figure, double usedSeconds,
                           double wholeSeconds, const char* sameWhat, bool same, std::string lines = "") {
  const std::string used = lines.empty() ? "rows" : "cells";
  if (lines.empty()) lines = "whole columns of a " + std::to_string(smallRows) + "-row sheet";
  const double ratio = wholeSeconds / usedSeconds;
  std::printf(
      "%s, %s: over the used %s %.3f ms, over the whole lines %.3f ms (%.2f x; goal: at most "
      "2 x), %s: %s\n",
      lines.c_str(), formulas.c_str(), used.c_str(), usedSeconds * 1e3, wholeSeconds * 1e3, ratio, sameWhat,
      same ? "yes" : "NO");
  bench::printFigure(figure + " over " + lines + ", against the same over its used " + used, ratio, "x",
                     "at most 2 x the used " + used, ratio <= 2 && same);
}

// The best of `runs` full recalculations of each workbook, taken in turn.
std::pair<double, double> bestOfEach(const Workbook& first, const Workbook& second,
                                     const RecalcOptions& options, int runs) {
  double best[2] = {1e9, 1e9};
  for (int run = 0; run < runs; ++run) {
    int k = 0;
    for (const Workbook* book : {&first, &second}) {
      Workbook copy = *book;
      const auto start = std::chrono::steady_clock::now();
      Recalculator::recalculate(copy, options);
      best[k] = std::min(best[k], seconds(start));
      ++k;
    }
  }
  return {best[0], best[1]};
}

}  // namespace

int main() {
  const Workbook built = build();
  RecalcOptions options{CivilDate{2024, 3, 1}};

  Workbook full = built;
  auto start = std::chrono::steady_clock::now();
  RecalcReport report = Recalculator::recalculate(full, options);
  const double fullTime = seconds(start);
  if (report.calculated != formulas || !report.notRecalculated.empty())
    std::printf("unexpected: %lld calculated, %zu refused\n", static_cast<long long>(report.calculated),
                report.notRecalculated.size());

  IncrementalRecalculator recalculator;
  Workbook current = built;
  recalculator.recalculate(current, options);

  constexpr int edits = 5;
  const bench::TypedValueRuns runs =
      bench::runTypedValues(current, recalculator, options, edits, [](int k, Workbook& edited) {
        edited.mutableSheet(0).cells.set((k * 19'997) % rows, 0, Cell(CellValue::text(regions[(k + 1) % 5])));
      });
  const double meanMs = runs.meanMs;
  const bool same = runs.sameAsFull;
  std::printf("workbook: %d rows, %d SUMPRODUCT formulas over conditions\n", rows, formulas);
  std::printf("full recalculation                 %9.3f ms\n", fullTime * 1e3);
  std::printf(
      "after one typed value (mean of %d) %9.3f ms  worst %.3f ms  %.1f formulas evaluated  (goal: under "
      "%.0f ms, 5 x faster than %.0f ms one element at a time)\n",
      edits, meanMs, runs.worstMs, runs.evaluatedPerEdit, goalMs, elementRoadMs);
  std::printf("same workbook as a full recalculation: %s\n", same ? "yes" : "NO");

  bench::printFigure("recalculate after one typed value, " + bench::grouped(rows) + " rows and " +
                         std::to_string(formulas) + " SUMPRODUCT formulas over conditions",
                     meanMs, "ms",
                     "5 x faster than one element at a time (" +
                         std::to_string(static_cast<int>(elementRoadMs)) + " ms side by side): under " +
                         std::to_string(static_cast<int>(goalMs)) + " ms",
                     meanMs < goalMs && same);
  const double editShare = meanMs / (fullTime * 1e3);
  bench::printFigure("one typed value against a full recalculation, " + bench::grouped(rows) + " rows and " +
                         std::to_string(formulas) + " SUMPRODUCT formulas over conditions",
                     editShare, "x", "at most a third of a full recalculation", editShare <= 1.0 / 3 && same);

  const Workbook usedRows = smallSheet(false);
  const Workbook wholeColumns = smallSheet(true);
  Workbook usedResult = usedRows, wholeResult = wholeColumns;
  Recalculator::recalculate(usedResult, options);
  Recalculator::recalculate(wholeResult, options);
  bool sameResults = true;
  for (int row = 0; row < 4; ++row)
    sameResults = sameResults && usedResult.sheet(1).cells.find(row, 0)->value ==
                                     wholeResult.sheet(1).cells.find(row, 0)->value;
  const auto [usedTime, wholeTime] = bestOfEach(usedRows, wholeColumns, options, 200);
  printWholeAgainstUsed("4 formulas", "full recalculation of 4 SUMPRODUCT formulas", usedTime, wholeTime,
                        "same results", sameResults);

  bool sameTyped = true;
  const auto [usedTyped, wholeTyped] =
      bestTypedValueOfEach(everyOtherRowBook(false), everyOtherRowBook(true), options, 100, sameTyped);
  printWholeAgainstUsed("20 every-other-row sums, one typed value",
                        "one typed value into 20 every-other-row sums by region", usedTyped, wholeTyped,
                        "same as a full recalculation", sameTyped);

  bool sameWeeks = true;
  const auto [usedWeeks, wholeWeeks] =
      bestTypedValueOfEach(weekBook(false), weekBook(true), options, 100, sameWeeks, 1);
  printWholeAgainstUsed("20 rows-of-week sums, one typed value", "one typed value into 20 rows-of-week sums",
                        usedWeeks, wholeWeeks, "same as a full recalculation", sameWeeks);

  bool sameRemainders = true;
  const auto [usedRemainders, wholeRemainders] =
      bestTypedValueOfEach(remainderBook(false), remainderBook(true), options, 100, sameRemainders);
  printWholeAgainstUsed("a 26-column MOD(ROW,65) sum, one typed value",
                        "one typed value into a 26-column MOD(ROW,65) sum", usedRemainders, wholeRemainders,
                        "same as a full recalculation", sameRemainders);

  const LongPeriod longPeriods[] = {
      {"whole rows of a 200-row sheet", 200, 4, "1:200", "A1:D200", "INT(COLUMN(@)/8.0001)"},
      {"whole columns of a 200-column sheet", 30, 200, "A:GR", "A1:GR30", "INT(ROW(@)/524.3)"},
      {"whole rows of a 200-row sheet", 200, 4, "1:200", "A1:D200", "ROUND(COLUMN(@)/4.5678,0)"},
  };
  bool sameLongPeriods = true;
  for (const LongPeriod& sum : longPeriods) {
    bool sameSum = true;
    const Workbook usedBook = regionsBook(sum.rows, sum.columns, longPeriodFormula(sum, false));
    const Workbook wholeBook = regionsBook(sum.rows, sum.columns, longPeriodFormula(sum, true));
    const auto [usedLong, wholeLong] = bestTypedValueOfEach(usedBook, wholeBook, options, 20, sameSum, 1);
    printWholeAgainstUsed("one sum, one typed value",
                          std::string("one typed value into a sum of ") + sum.step, usedLong, wholeLong,
                          "same as a full recalculation", sameSum, sum.name);
    sameLongPeriods = sameLongPeriods && sameSum;
  }
  return same && sameResults && sameTyped && sameWeeks && sameRemainders && sameLongPeriods ? 0 : 1;
}
