/*
 * Tests AutoFit's column widths and row heights against a fake measure of five units per code
 * point and stubbed line counts. The tests cover the default-width threshold, row sampling, line
 * feeds, merges and FakeMeasurer used through the TextMeasurer interface. Each test builds a sheet
 * and a style table in a Fixture, then resolves the styles with the default theme colours.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FakeMeasurer.h"
#include "display/AutoFit.h"

namespace tavlo::AutoFitTests {
namespace {

// Five units per code point, so a text of 20 characters measures 100.
const StyleMeasure measure = [](std::string_view text, const ResolvedStyle&) {
  return testing::FakeMeasurer::codePoints(text) * 5;
};

// text() stores a text cell with an optional cell-format index. styles() resolves the table anew
// on each call, so edits made to table before the call are seen.
struct Fixture {
  Sheet sheet{1, "Sheet1"};
  StyleTable table;
  void text(int row, int column, std::string value, int style = 0) {
    sheet.cells.set(row, column, Cell(CellValue::text(std::move(value)), std::nullopt, style));
  }
  StyleResolver styles() const { return StyleResolver(table, Workbook::defaultThemeColors()); }
};

// With a digit width of 7, the test expects formats only for the columns wider than the default.
// The long text in column C is expected at 60 in the columns list, but at 255 from width() alone.
// A sample limit of 0 and an empty sheet both give no formats.
TEST(AutoFitTests, ColumnsWiderThanTheDefaultOnly) {
  Fixture f;
  f.text(0, 0, std::string(20, 'a'));  // 100 units: (100 + 5) / 7 = 15
  f.text(3, 1, std::string(11, 'b'));  // 55 units: 8.58, not above 8.43 + 5/7
  f.text(1, 2, std::string(2000, 'c'));
  f.text(2, 0, "short");
  const auto result = AutoFit::columns(f.sheet, f.styles(), DateSystem::from1900, 7, measure, 2000);
  EXPECT_EQ(result, (std::vector<ColumnFormat>{ColumnFormat{0, 0, 15.0}, ColumnFormat{2, 2, 60.0}}));
  EXPECT_EQ(AutoFit::width(1, f.sheet, f.styles(), DateSystem::from1900, 7, measure), 8.58);
  EXPECT_EQ(AutoFit::width(2, f.sheet, f.styles(), DateSystem::from1900, 7, measure), 255);
  // A column with no cells has no width.
  EXPECT_EQ(AutoFit::width(5, f.sheet, f.styles(), DateSystem::from1900, 7, measure), std::nullopt);
  EXPECT_TRUE(AutoFit::columns(f.sheet, f.styles(), DateSystem::from1900, 7, measure, 0).empty());
  EXPECT_TRUE(
      AutoFit::columns(Sheet(2, "Empty"), f.styles(), DateSystem::from1900, 7, measure, 2000).empty());
}

// The last argument limits how many rows holding cells are measured. The long text is in row 27,
// the tenth such row, so it counts with a limit of 10 but not with 9.
TEST(AutoFitTests, OnlyTheSampledRowsCountOnOpen) {
  Fixture f;
  for (int row = 0; row < 10; ++row) f.text(row * 3, 0, "x");
  f.text(27, 1, std::string(40, 'w'));  // the tenth row holding cells
  EXPECT_TRUE(AutoFit::columns(f.sheet, f.styles(), DateSystem::from1900, 7, measure, 9).empty());
  EXPECT_EQ(AutoFit::columns(f.sheet, f.styles(), DateSystem::from1900, 7, measure, 10).size(), 1u);
}

TEST(AutoFitTests, LineFeedsSplitTextIntoMeasuredLines) {
  Fixture f;
  // Each line of a text is measured on its own, and empty lines measure 0. The widest line in
  // column A is therefore "abcd" at 20 units.
  f.text(0, 0, "abc\n\n");
  f.text(0, 1, "\n\n");
  f.text(1, 0, "ab\nabcd\na");
  const StyleResolver styles = f.styles();
  const auto byColumn =
      AutoFit::measureColumns(f.sheet, {0, 1}, std::nullopt, styles, DateSystem::from1900, measure);
  EXPECT_EQ(byColumn.at(0), 20);  // "abcd"
  EXPECT_EQ(byColumn.at(1), 0);
  // A column holding only line feeds still gets a width. The padding alone, (0 + 5) / 7 = 0.714,
  // is rounded up to 0.72, just as 8.571 became 8.58 in the first test.
  EXPECT_EQ(AutoFit::width(1, f.sheet, styles, DateSystem::from1900, 7, measure), 0.72);
}

// A merge that spans several columns hides its text from the width but not from the height. A
// merge that spans several rows does the reverse. Here, three lines at 15 points give 45.
TEST(AutoFitTests, MergesCountForOneAxisOnly) {
  Fixture f;
  f.text(0, 0, std::string(40, 'a') + "\nb\nc");
  const StyleResolver styles = f.styles();
  const auto noColumnWidth = [](std::int64_t) { return 64.0; };
  const StyleLineCount noWrap = [](std::string_view, const ResolvedStyle&, double) { return 1; };

  f.sheet.merges.mutate() = {*CellRange::fromA1("A1:C1")};
  EXPECT_EQ(AutoFit::width(0, f.sheet, styles, DateSystem::from1900, 7, measure), std::nullopt);
  EXPECT_EQ(AutoFit::height(0, f.sheet, styles, DateSystem::from1900, 15, noColumnWidth, noWrap), 45);

  f.sheet.merges.mutate() = {*CellRange::fromA1("A1:A3")};
  EXPECT_NE(AutoFit::width(0, f.sheet, styles, DateSystem::from1900, 7, measure), std::nullopt);
  EXPECT_EQ(AutoFit::height(0, f.sheet, styles, DateSystem::from1900, 15, noColumnWidth, noWrap),
            std::nullopt);
}

// Each column's expectation is computed independently. A cell counts unless a merge of more than
// one column covers it, and the expected value is the widest remaining length times 5, with -1
// standing for no entry.
TEST(AutoFitTests, ManyMergesSkipExactlyTheCellsTheyCover) {
  Fixture f;
  const std::vector<CellRange> merges = {*CellRange::fromA1("B2:C3"), *CellRange::fromA1("A5:D5"),
                                         *CellRange::fromA1("E1:E9"), *CellRange::fromA1("C1:D7"),
                                         *CellRange::fromA1("A7:B7")};
  f.sheet.merges.mutate() = merges;
  for (int row = 0; row < 9; ++row) {
    for (int column = 0; column < 6; ++column)
      f.text(row, column, std::string(static_cast<std::size_t>(row + 1), 'x'));
  }
  const StyleResolver styles = f.styles();
  // Rows out of order must give the same answer as ascending ones.
  for (const std::vector<std::int64_t>& rows : {std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                                std::vector<std::int64_t>{8, 3, 0, 6, 1, 4, 7, 2, 5}}) {
    const auto measured =
        AutoFit::measureColumns(f.sheet, rows, std::nullopt, styles, DateSystem::from1900, measure);
    for (int column = 0; column < 6; ++column) {
      double expected = -1;
      for (int row = 0; row < 9; ++row) {
        const bool covered = std::any_of(merges.begin(), merges.end(), [&](const CellRange& merge) {
          return merge.columnCount() > 1 && merge.contains(CellAddress(row, column));
        });
        if (!covered) expected = std::max(expected, (row + 1) * 5.0);
      }
      const auto found = measured.find(column);
      EXPECT_EQ(found == measured.end() ? -1 : found->second, expected) << "column " << column;
    }
  }
}

// Row heights with a default line of 15 points and a stub that always wraps to 4 lines. The
// wrapped text in the 12-point style is expected to take 4 × 16.5 = 66 points.
TEST(AutoFitTests, RowHeights) {
  Fixture f;
  f.table.fonts = {FontStyle{"Calibri", 11.0}, FontStyle{"Calibri", 12.0}};
  CellFormat wrapped12;
  wrapped12.fontID = 1;
  wrapped12.wrapText = true;
  f.table.cellFormats = {CellFormat{}, wrapped12};
  const StyleResolver styles = f.styles();
  const auto widths = [](std::int64_t) { return 64.0; };
  std::vector<double> seenWidths;
  const StyleLineCount fourLines = [&](std::string_view, const ResolvedStyle&, double width) {
    seenWidths.push_back(width);
    return 4;
  };
  const auto fit = [&](int row) {
    return AutoFit::height(row, f.sheet, styles, DateSystem::from1900, 15, widths, fourLines);
  };

  f.text(0, 0, "one line");
  f.text(0, 1, "another");
  EXPECT_EQ(fit(0), std::nullopt);  // 15 points, the default
  f.text(1, 0, "a\nb\nc");
  // Three lines at 15 points give 45.
  EXPECT_EQ(fit(1), 45);
  f.text(2, 0, "wrapped text", 1);
  EXPECT_EQ(fit(2), 66);
  // The wrap width passed for a 64-pixel column is 60.
  EXPECT_EQ(seenWidths, (std::vector<double>{60}));
  std::string thirty(29, '\n');
  f.text(3, 0, thirty + "x");
  // Thirty lines would be 450 points, but the expected height stops at 409.
  EXPECT_EQ(fit(3), 409);
  // A wrapped number is not wrapped: only text values are.
  f.sheet.cells.set(4, 0, Cell(CellValue::number(12345), std::nullopt, 1));
  seenWidths.clear();
  // The number takes one line of its 12-point font, 16.5 points, and lineCount is never called for
  // it.
  EXPECT_EQ(fit(4), 16.5);
  EXPECT_TRUE(seenWidths.empty());
  // A row without cells gives none.
  EXPECT_EQ(fit(9), std::nullopt);
}

TEST(AutoFitTests, FakeMeasurerThroughTheInterface) {
  const testing::FakeMeasurer measurer(6);
  ResolvedFont font;
  font.size = 7.5;  // 10 pixels at zoom 1
  EXPECT_EQ(digitWidth(measurer, font), 6);
  ResolvedStyle style;
  style.font = font;
  // At zoom 2, three characters are expected to measure 36, twice their width at zoom 1.
  EXPECT_EQ(measureAt(measurer, 2)("abc", style), 36);
  // Six characters at zoom 1 are expected to wrap into three lines within a width of 12.
  EXPECT_EQ(lineCountAt(measurer, 1)("abcdef", style, 12), 3);
}

}  // namespace
}  // namespace tavlo::AutoFitTests
