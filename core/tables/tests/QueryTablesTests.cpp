/*
 * Tests QueryTables: detected and named blocks become SQL tables led by a _row column with the
 * 1-based sheet row. Cell values are expected to map to SQL values as dates to ISO text, booleans
 * to 0 or 1, errors to their text and missing cells to NULL. Further tests cover named ranges that
 * replace detected tables and get clipped to the content, the two-million-cell cap on named
 * tables, the listing used in failure messages, and sources that keep the values read when built.
 */
#include <gtest/gtest.h>

#include "TableFixtures.h"
#include "core/formats/DateSerial.h"
#include "core/tables/QueryTables.h"

namespace tavlo::QueryTablesTests {
namespace {

using SQLQuery::Value;

// Region/Amount/Day/Paid/Note over rows 1 to 4 of sheet "Sales", with an
// empty cell, an error and a second block below.
Sheet salesSheet() {
  // Rows 1 to 4 form one block with a header; empty row 5 splits off rows 6 and 7 as a second
  // block headed k, v.
  Sheet sheet(1, "Sales");
  putRow(sheet, "A1", {text("Region"), text("Amount"), text("Day"), text("Paid"), text("Note")});
  putRow(sheet, "A2", {text("North"), number("3"), number("45352", dateStyle), boolean(true), text("ok")});
  putRow(sheet, "A3", {text("South"), number("4.5"), number("45353", dateStyle), boolean(false)});
  putRow(sheet, "A4",
         {text("East"), number("-1", twoDecimals), number("-5", dateStyle), error(CellError::na()),
          formula("A4&\"!\"", CellValue::text("East!"))});
  putRow(sheet, "A6", {text("k"), text("v")});
  putRow(sheet, "A7", {number("1"), number("2")});
  return sheet;
}

TEST(QueryTables, BlocksBecomeTablesWithTheirSheetRows) {
  const Workbook book = workbookOf({salesSheet()});
  const auto tables = QueryTables::tables(book, {});
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "Sales");
  EXPECT_EQ(tables[0].columns, (std::vector<std::string>{"_row", "Region", "Amount", "Day", "Paid", "Note"}));
  // Amount becomes real even for 3, true and false become 1 and 0, and the missing Note of row 3
  // is NULL.
  const std::vector<std::vector<Value>> rows = {
      {Value::integer(2), Value::text("North"), Value::real(3), Value::text("2024-03-01"), Value::integer(1),
       Value::text("ok")},
      {Value::integer(3), Value::text("South"), Value::real(4.5), Value::text("2024-03-02"),
       Value::integer(0), Value::null()},
      // A date format on a number that is no date gives the number.
      {Value::integer(4), Value::text("East"), Value::real(-1), Value::real(-5), Value::text("#N/A"),
       Value::text("East!")},
  };
  EXPECT_EQ(tables[0].rows, rows);
  EXPECT_EQ(tables[1].name, "Sales_2");
  EXPECT_EQ(tables[1].rows,
            (std::vector<std::vector<Value>>{{Value::integer(7), Value::real(1), Value::real(2)}}));
}

TEST(QueryTables, DatesAreTheirISOTextInEitherDateSystem) {
  // Each expected value comes from DateSerial::isoText: ISO text when it gives one, else the
  // serial as a real, so one check holds in both date systems.
  const std::vector<const char*> serials = {"1",        "59",           "60",      "61",  "45352",
                                            "2958465",  "2958466",      "3000001", "0.5", "0",
                                            "45352.25", "0.9999999999", "7.5e-6",  "-1",  "1e30"};
  for (DateSystem system : {DateSystem::from1900, DateSystem::from1904}) {
    Sheet sheet(1, "S");
    putRow(sheet, "A1", {text("when"), text("n")});
    for (std::size_t i = 0; i < serials.size(); ++i) {
      sheet.cells.set(static_cast<int>(i) + 1, 0, number(serials[i], dateStyle));
      sheet.cells.set(static_cast<int>(i) + 1, 1, number("1"));
    }
    Workbook book = workbookOf({sheet});
    book.dateSystem = system;
    // Column 0 of each row is _row, so the date sits at index 1.
    const auto rows = QueryTables::tables(book, {}).at(0).rows;
    for (std::size_t i = 0; i < serials.size(); ++i) {
      const Decimal serial = *DecimalMath::parse(serials[i]);
      const auto iso = DateSerial::isoText(serial, system);
      EXPECT_EQ(rows[i][1], iso ? Value::text(*iso) : Value::real(DecimalMath::toDouble(serial)))
          << serials[i];
    }
  }
}

TEST(QueryTables, RowsWithoutCellsInsideABlockAreAllNull) {
  Sheet sheet(1, "S");
  putRow(sheet, "B1", {text("x"), text("y")});
  put(sheet, "B2", number("1"));
  put(sheet, "A3", number("9"));  // outside the columns of the header, inside the block
  put(sheet, "C4", number("2"));
  const auto table = QueryTables::tables(workbookOf({sheet}), {}).at(0);
  // A3 widens the block to column A, which has no header text and is named by its letter.
  EXPECT_EQ(table.columns, (std::vector<std::string>{"_row", "A", "x", "y"}));
  EXPECT_EQ(table.rows, (std::vector<std::vector<Value>>{
                            {Value::integer(2), Value::null(), Value::real(1), Value::null()},
                            {Value::integer(3), Value::real(9), Value::null(), Value::null()},
                            {Value::integer(4), Value::null(), Value::null(), Value::real(2)},
                        }));
}

TEST(QueryTables, NamedTablesReplaceTablesOfTheSameNameIgnoringCase) {
  Sheet other(2, "Other");
  putRow(other, "C3", {text("x"), text("y")});
  putRow(other, "C4", {number("5"), number("6")});
  const Workbook book = workbookOf({salesSheet(), other});
  // Requests give a name, a sheet index and a range. SALES replaces the detected Sales ignoring
  // case, gone names sheet 7 and is expected to be left out, and t's one-row range is a header
  // with no data rows; named tables follow the remaining detected ones.
  const auto tables = QueryTables::tables(
      book, {{"SALES", 1, range("C3:D4")}, {"gone", 7, range("A1:B2")}, {"t", 0, range("A6:B6")}});
  std::vector<std::string> names;
  for (const auto& table : tables) names.push_back(table.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Sales_2", "Other", "SALES", "t"}));
  EXPECT_EQ(tables[2].rows,
            (std::vector<std::vector<Value>>{{Value::integer(4), Value::real(5), Value::real(6)}}));
  EXPECT_TRUE(tables[3].rows.empty());
}

TEST(QueryTables, NamedRangesAreClippedToTheContent) {
  const Workbook book = workbookOf({salesSheet(), Sheet(2, "Empty")});
  struct Case {
    const char* range;
    std::size_t sheet;
    const char* clipped;
  };
  // Z100:AB200 lies wholly past the content and shrinks to its first cell; on an empty sheet A:C
  // becomes A1.
  const std::vector<Case> cases = {
      {"A:XFD", 0, "A1:E7"}, {"B2:C1048576", 0, "B2:C7"},
      {"C3:D4", 0, "C3:D4"}, {"Z100:AB200", 0, "Z100"},  // wholly beyond the content: its first cell
      {"A:C", 1, "A1"},                                  // an empty sheet
  };
  for (const Case& c : cases) {
    const auto entries = QueryTables::entries(book, {{"t", c.sheet, *CellRange::parse(c.range)}});
    EXPECT_EQ(entries.back().block.range, range(c.clipped)) << c.range;
  }
}

TEST(QueryTables, NamedTablesMayLoadAtMostTwoMillionCells) {
  Sheet big(1, "Big");
  put(big, "A1", text("a"));
  put(big, "T100000", number("1"));  // 20 columns × 100,000 rows: exactly the cap
  const Workbook book = workbookOf({big});
  // Clipped, A:XFD is 20 columns by 100,000 rows, exactly 2,000,000 cells, so it is allowed.
  EXPECT_EQ(QueryTables::entries(book, {{"t", 0, *CellRange::parse("A:XFD")}}).back().block.range,
            range("A1:T100000"));
  // A replaced request costs nothing.
  EXPECT_NO_THROW(QueryTables::entries(book, {{"t", 0, range("A1:T100000")}, {"T", 0, range("A1:T100000")}}));
  try {
    // The 4 cells of t plus the 2,000,000 of u exceed the cap, and the message names u.
    QueryTables::entries(book, {{"t", 0, range("A1:B2")}, {"u", 0, *CellRange::parse("A:XFD")}});
    FAIL() << "no error";
  } catch (const QueryTables::TooManyCells& error) {
    EXPECT_EQ(error.message,
              "tables.u covers A1:T100000, 2000000 cells after clipping to the sheet's content; the tables "
              "you name "
              "may load at most 2000000 cells together. Name a smaller range, or query the detected tables.");
  }
}

TEST(QueryTables, ListingForFailureMessages) {
  EXPECT_EQ(QueryTables::listing({}), "none");
  Sheet wide(1, "W");
  // Forty columns of numbers have no header, so their names are letters; the expected listing
  // stops at AC, after _row and 29 column names.
  for (int c = 0; c < 40; ++c) {
    wide.cells.set(0, c, number("1"));
    wide.cells.set(1, c, number("2"));
  }
  const auto listing = QueryTables::listing(QueryTables::sources(workbookOf({salesSheet(), wide}), {}));
  EXPECT_EQ(
      listing,
      "Sales(_row, Region, Amount, Day, Paid, Note); Sales_2(_row, k, v); "
      "W(_row, A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, AA, AB, AC)");
}

TEST(QueryTables, SourcesReadTheWorkbookAsItWasWhenBuilt) {
  Workbook book = workbookOf({salesSheet()});
  const auto sources = QueryTables::sources(book, {});
  // Changing B2 after building sources does not reach the query: the sum stays 3 + 4.5 - 1 = 6.5.
  book.mutableSheet(0).cells.set(at("B2"), number("1000"));
  const SQLQuery::Result result = SQLQuery::run("SELECT sum(Amount) FROM Sales", sources);
  EXPECT_EQ(result.rows[0][0], Value::real(6.5));
}

}  // namespace
}  // namespace tavlo::QueryTablesTests
