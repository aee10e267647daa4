/*
 * Checks how TableBlocks splits a sheet into blocks and reads each block's title, header, data and
 * totals rows and its column names, using small sheets built with the fixture helpers. `find`
 * scans a whole sheet and names the blocks after the sheet. `block` applies the same reading to a
 * given range and name. `isHeaderRow` and `columns` are tested on their own as well. Row and
 * column numbers in the expectations are zero-based sheet indices, so A1 is row 0 and column 0.
 */
#include <gtest/gtest.h>

#include "TableFixtures.h"
#include "core/tables/TableBlocks.h"

namespace tavlo::TableBlocksTests {
namespace {

std::vector<std::string> namesOf(const std::vector<TableBlock>& blocks) {
  std::vector<std::string> names;
  for (const TableBlock& block : blocks) names.push_back(block.name);
  return names;
}

std::vector<std::string> columnNames(const std::vector<TableBlock::Column>& columns) {
  std::vector<std::string> names;
  for (const TableBlock::Column& column : columns) names.push_back(column.name);
  return names;
}

// An empty sheet and a lone cell both give no block; A1 and C2 lie in neighbouring rows, so
// together they make one block spanning A1:C2.
TEST(TableBlocks, OneCellIsNoBlockTwoCellsInNeighbouringRowsAreOne) {
  Sheet sheet(1, "S");
  EXPECT_TRUE(TableBlocks::find(sheet).empty());
  put(sheet, "A1", number("1"));
  EXPECT_TRUE(TableBlocks::find(sheet).empty());
  put(sheet, "C2", number("2"));
  const auto blocks = TableBlocks::find(sheet);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].range, range("A1:C2"));
  // Neither row is a header; the last row is tested for totals and is not one.
  EXPECT_EQ(blocks[0].headerRow, std::nullopt);
  EXPECT_EQ(blocks[0].dataRows, (LineSpan{0, 1}));
  // Without a header row, each column is named by its letter.
  EXPECT_EQ(columnNames(blocks[0].columns), (std::vector<std::string>{"A", "B", "C"}));
}

// A1 carries only a style index and no value, so A2 stays a lone cell; the formula at B2 counts
// even though the A9 it shows is empty.
TEST(TableBlocks, StyleOnlyCellsDoNotCountButEmptyValuedFormulasDo) {
  Sheet sheet(1, "S");
  put(sheet, "A1", Cell(CellValue(), std::nullopt, 3));
  put(sheet, "A2", number("1"));
  EXPECT_TRUE(TableBlocks::find(sheet).empty());
  put(sheet, "B2", formula("A9"));
  ASSERT_EQ(TableBlocks::find(sheet).size(), 1u);
  EXPECT_EQ(TableBlocks::find(sheet)[0].range, range("A2:B2"));
}

TEST(TableBlocks, StackedTablesAreNumberedAndALoneCellTakesNoNumber) {
  Sheet sheet(1, "S");
  putRow(sheet, "A1", {text("Name"), text("Qty")});
  putRow(sheet, "A2", {text("a"), number("1")});
  // D4 makes no block and takes no number, so the next table is S_2 rather than S_3.
  put(sheet, "D4", number("7"));  // alone between empty rows 3 and 5
  putRow(sheet, "A6", {text("Code"), text("Price")});
  putRow(sheet, "A7", {text("x"), number("2")});
  // Side by side without an empty row between them: one block.
  putRow(sheet, "A9", {number("1"), number("2")});
  // F10:G10 touches row 9, so it merges with A9:B9 into A9:G10 even though columns C to E are
  // empty there.
  putRow(sheet, "F10", {number("3"), number("4")});
  const auto blocks = TableBlocks::find(sheet);
  EXPECT_EQ(namesOf(blocks), (std::vector<std::string>{"S", "S_2", "S_3"}));
  EXPECT_EQ(blocks[1].range, range("A6:B7"));
  EXPECT_EQ(blocks[2].range, range("A9:G10"));
}

// B1 is the only cell in its row and holds literal text, so it becomes the title, kept with its
// spaces; the sum row at zero-based row 4 becomes totals, which leaves data rows 2 to 3.
TEST(TableBlocks, TitleHeaderDataAndTotals) {
  Sheet sheet(1, "Sales");
  put(sheet, "B1", text("  Sales 2024 "));
  putRow(sheet, "A2", {text("Region"), text("Amount"), text("Note")});
  putRow(sheet, "A3", {text("North"), number("10")});
  putRow(sheet, "A4", {text("South"), number("20")});
  putRow(sheet, "A5", {text("Total"), formula("=sum(B3:B4)", CellValue::number(Decimal(30)))});
  const auto blocks = TableBlocks::find(sheet);
  ASSERT_EQ(blocks.size(), 1u);
  const TableBlock& block = blocks[0];
  EXPECT_EQ(block.title, "  Sales 2024 ");
  EXPECT_EQ(block.headerRow, 1);
  EXPECT_EQ(block.dataRows, (LineSpan{2, 3}));
  EXPECT_EQ(block.totalsRow, 4);
  EXPECT_EQ(block.range, range("A1:C5"));
  // The third field is the header cell's text; it is nullopt for a column named by letter, as the
  // last check of ColumnNamesAreCleanedAndMadeUnique shows.
  EXPECT_EQ(block.columns[1], (TableBlock::Column{1, "Amount", "Amount"}));
}

// A number, a formula showing text, or a second cell at C1 each stop row 1 from being a title, and
// the block then starts at row 0.
TEST(TableBlocks, AFirstRowIsATitleOnlyWhenItIsOneLiteralText) {
  struct Case {
    const char* what;
    Cell first;
    bool second;  // a second cell in the first row
    bool title;
  };
  std::vector<Case> cases = {
      {"text", text("Title"), false, true},
      {"number", number("5"), false, false},
      {"formula showing text", formula("\"T\"", CellValue::text("T")), false, false},
      {"two cells", text("Title"), true, false},
  };
  for (Case& c : cases) {
    Sheet sheet(1, "S");
    put(sheet, "A1", c.first);
    if (c.second) put(sheet, "C1", text("More"));
    putRow(sheet, "A2", {text("h1"), text("h2")});
    putRow(sheet, "A3", {number("1"), number("2")});
    const TableBlock block = TableBlocks::find(sheet).at(0);
    EXPECT_EQ(block.title.has_value(), c.title) << c.what;
    if (c.title) EXPECT_EQ(block.headerRow, 1) << c.what;
    if (!c.title) EXPECT_EQ(block.range.start().row, 0) << c.what;
  }
}

// Two texts after the title would otherwise qualify as a header, but as the only row left they are
// read as data, and no totals row is found.
TEST(TableBlocks, TitleAndOneRowHaveNoHeader) {
  Sheet sheet(1, "S");
  put(sheet, "A1", text("Title"));
  putRow(sheet, "A2", {text("a"), text("b")});
  const TableBlock block = TableBlocks::find(sheet).at(0);
  EXPECT_EQ(block.title, "Title");
  EXPECT_EQ(block.headerRow, std::nullopt);
  EXPECT_EQ(block.dataRows, (LineSpan{1, 1}));
  EXPECT_EQ(block.totalsRow, std::nullopt);
}

TEST(TableBlocks, HeaderRowNeedsTwoLiteralTextsAndThreeQuarters) {
  struct Case {
    std::vector<Cell> row;
    bool header;
  };
  const Cell sumText = formula("\"x\"", CellValue::text("x"));
  // The header test needs at least two literal texts making up at least three quarters of the
  // row's cells; a formula cell counts toward the total but not as literal, so a, b, c plus a
  // formula is 3 of 4 and passes.
  std::vector<Case> cases = {
      {{text("a"), text("b"), text("c"), number("1")}, true},  // exactly 75 %
      {{text("a"), text("b"), number("1")}, false},            // 67 %
      {{text("a")}, false},                                    // fewer than 2
      {{text("a"), text("b"), sumText}, false},                // formula text is not literal
      {{text("a"), text("b"), text("c"), sumText}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Sheet sheet(1, "S");
    putRow(sheet, "A1", cases[i].row);
    std::vector<int> columns;
    for (int c = 0; c < static_cast<int>(cases[i].row.size()); ++c) columns.push_back(c);
    EXPECT_EQ(TableBlocks::isHeaderRow(0, columns, sheet), cases[i].header) << "case " << i;
  }
}

// The formula does not stop the row from being a header (3 literal texts of 4 cells), and its
// column takes the formula's shown text as its name.
TEST(TableBlocks, AFormulaShowingTextInAHeaderRowStillNamesItsColumn) {
  Sheet sheet(1, "S");
  putRow(sheet, "A1", {text("a"), text("b"), text("c"), formula("\"Calc\"", CellValue::text("Calc"))});
  putRow(sheet, "A2", {number("1"), number("2"), number("3"), number("4")});
  const TableBlock block = TableBlocks::find(sheet).at(0);
  EXPECT_EQ(block.headerRow, 0);
  EXPECT_EQ(block.columns[3].name, "Calc");
}

TEST(TableBlocks, TotalsRowNeedsARowBetweenItAndTheHeader) {
  struct Case {
    const char* source;
    int dataRowsAfterHeader;
    bool totals;
  };
  // SUM and SUBTOTAL mark totals whatever their case or leading '=', but only when a data row lies
  // between the header and them; AVERAGE and SUMPRODUCT never do.
  std::vector<Case> cases = {
      {"SUM(B2)", 1, false},  // header and one summing row: that row is data
      {"=sum(B2:B3)", 2, true},     {"Subtotal(9,B2:B3)", 2, true},
      {"AVERAGE(B2:B3)", 2, false}, {"SUMPRODUCT(B2:B3)", 2, false},
  };
  for (const Case& c : cases) {
    Sheet sheet(1, "S");
    putRow(sheet, "A1", {text("Item"), text("Qty")});
    // Rows 1 up to dataRowsAfterHeader - 1 hold data; the candidate totals row sits at
    // dataRowsAfterHeader.
    for (int r = 1; r < c.dataRowsAfterHeader; ++r) {
      sheet.cells.set(r, 0, text("x"));
      sheet.cells.set(r, 1, number("1"));
    }
    sheet.cells.set(c.dataRowsAfterHeader, 0, text("Total"));
    sheet.cells.set(c.dataRowsAfterHeader, 1, formula(c.source, CellValue::number(Decimal(1))));
    const TableBlock block = TableBlocks::find(sheet).at(0);
    EXPECT_EQ(block.totalsRow.has_value(), c.totals) << c.source;
    // Found totals end the data one row earlier: for 2, the data is row 1 and the totals row is 2.
    EXPECT_EQ(block.dataRows->upper, c.totals ? c.dataRowsAfterHeader - 1 : c.dataRowsAfterHeader)
        << c.source;
  }
}

// With no header, the last row's SUM formula still makes it the totals row, leaving row 0 as the
// only data row.
TEST(TableBlocks, WithoutHeaderTheLastRowMayBeTotals) {
  Sheet sheet(1, "S");
  putRow(sheet, "A1", {number("1"), number("2")});
  putRow(sheet, "A2", {number("3"), formula("SUM(B1)", CellValue::number(Decimal(2)))});
  const TableBlock block = TableBlocks::find(sheet).at(0);
  EXPECT_EQ(block.headerRow, std::nullopt);
  EXPECT_EQ(block.totalsRow, 1);
  EXPECT_EQ(block.dataRows, (LineSpan{0, 0}));
}

TEST(TableBlocks, ColumnNamesAreCleanedAndMadeUnique) {
  struct Case {
    std::vector<Cell> header;
    std::vector<std::string> names;
  };
  // CR LF and lone LF become one space and a lone CR is kept; surrounding whitespace, including
  // U+3000 and tabs, is trimmed, and an empty result falls back to the letter; repeats are
  // compared ignoring case and Unicode composition, and get _2, _3 by position; "_ROW" is renamed,
  // which then makes "_row_2" clash.
  std::vector<Case> cases = {
      {{text("Amount\r\nUSD"), text("a\nb"), text("x\ry")}, {"Amount USD", "a b", "x\ry"}},
      {{text(" \t "), text("\u3000Qty\t")}, {"A", "Qty"}},
      {{text("Name"), text("name"), text("NAME")}, {"Name", "name_2", "NAME_3"}},
      {{text("_ROW"), text("_row_2")}, {"_ROW_2", "_row_2_2"}},
      {{text("B"), number("5")}, {"B", "B_2"}},
      {{text("\u00c9t\u00e9"), text("E\u0301TE\u0301")}, {"\u00c9t\u00e9", "E\u0301TE\u0301_2"}},
  };
  for (const Case& c : cases) {
    Sheet sheet(1, "S");
    putRow(sheet, "A1", c.header);
    const auto columns = TableBlocks::columns(0, static_cast<int>(c.header.size()) - 1, 0, sheet);
    EXPECT_EQ(columnNames(columns), c.names);
  }
  Sheet sheet(1, "S");
  putRow(sheet, "A1", {text(" Amount "), number("5")});
  EXPECT_EQ(TableBlocks::columns(0, 1, 0, sheet),
            (std::vector<TableBlock::Column>{{0, "Amount", "Amount"}, {1, "B", std::nullopt}}));
}

// Columns B and C hold nothing, but they lie inside the block, so they keep their letter names.
TEST(TableBlocks, EmptyColumnsInsideABlockAreKept) {
  Sheet sheet(1, "S");
  put(sheet, "A1", text("Name"));
  put(sheet, "D1", text("Qty"));
  put(sheet, "A2", text("a"));
  put(sheet, "D2", number("1"));
  const TableBlock block = TableBlocks::find(sheet).at(0);
  EXPECT_EQ(columnNames(block.columns), (std::vector<std::string>{"Name", "B", "C", "Qty"}));
}

// Given a range, block keeps sheet-based indices, so the header at B2 is row 1; a range of a
// single header row has no data, title or totals.
TEST(TableBlocks, BlockOfANamedRange) {
  Sheet sheet(1, "S");
  putRow(sheet, "B2", {text("k"), text("v")});
  putRow(sheet, "B3", {text("a"), number("1")});
  TableBlock block = TableBlocks::block(range("B2:C3"), "mine", sheet);
  EXPECT_EQ(block.name, "mine");
  EXPECT_EQ(block.headerRow, 1);
  EXPECT_EQ(block.dataRows, (LineSpan{2, 2}));
  EXPECT_EQ(columnNames(block.columns), (std::vector<std::string>{"k", "v"}));

  block = TableBlocks::block(range("B2:C2"), "one", sheet);
  EXPECT_EQ(block.headerRow, 1);
  EXPECT_EQ(block.dataRows, std::nullopt);
  EXPECT_EQ(block.title, std::nullopt);
  EXPECT_EQ(block.totalsRow, std::nullopt);
}

}  // namespace
}  // namespace tavlo::TableBlocksTests
