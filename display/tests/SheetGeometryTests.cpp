/*
 * Tests SheetGeometry, which turns a Sheet's column formats, row formats, frozen panes and used
 * cells into pixel sizes and offsets for a given font size, digit width and zoom. It also tests
 * AxisLayout, which it is built on. AxisLayout keeps a default size plus runs of lines with other
 * sizes, applied in the order given, and answers size, offset and hit-test queries along one axis.
 * Most tests build geometry with font size 11, digit width 7 and zoom 1; the last two arguments
 * give the 100 by 26 extent that an empty sheet keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "display/SheetGeometry.h"

namespace tavlo::SheetGeometryTests {
namespace {

Sheet emptySheet() {
  return Sheet(1, "Sheet1");
}

// Arguments go row first, then column.
void setCell(Sheet& sheet, int row, int column) {
  sheet.cells.set(row, column, Cell(CellValue::number(1)));
}

TEST(SheetGeometryTests, Conversions) {
  EXPECT_EQ(SheetGeometry::defaultColumnPixels(7), 64);
  // 10 characters at digit width 7 is 70 px. The inverse clamps negative pixels to 0, and row
  // heights in points are three quarters of the pixels, so 20 px is 15 pt.
  EXPECT_EQ(SheetGeometry::columnPixels(10, 7), 70);
  EXPECT_EQ(SheetGeometry::columnPixels(8.43, 7), 59);
  EXPECT_EQ(SheetGeometry::columnWidthForPixels(64, 7), 9.14453125);
  EXPECT_EQ(SheetGeometry::columnWidthForPixels(-5, 7), 0);
  EXPECT_EQ(SheetGeometry::rowHeightForPixels(20), 15.0);
  // The default row height follows the font size: 9 gives 12.75, 11 gives 15 and 12 gives 16.5.
  EXPECT_EQ(SheetGeometry::defaultRowHeight(11), 15.0);
  EXPECT_EQ(SheetGeometry::defaultRowHeight(9), 12.75);
  EXPECT_EQ(SheetGeometry::defaultRowHeight(12), 16.5);
}

TEST(SheetGeometryTests, DefaultSizesFollowDigitWidthAndZoom) {
  const Sheet sheet = emptySheet();
  const SheetGeometry one(sheet, 11, 7, 1, 100, 26);
  // At zoom 1 a default column is 64 px and a default row 20 px, so x(26) lies 26 columns across.
  EXPECT_EQ(one.columnWidth(3), 64);
  EXPECT_EQ(one.rowHeight(3), 20);
  EXPECT_EQ(one.x(26), 64 * 26);
  EXPECT_EQ(one.totalWidth(), 64 * 26);
  EXPECT_EQ(one.totalHeight(), 20 * 100);
  // fontPoints scales by 4/3.
  EXPECT_EQ(one.fontPoints(11), 11 * 4.0 / 3.0);
  // Zoom 2 doubles every size.
  const SheetGeometry two(sheet, 11, 7, 2, 100, 26);
  EXPECT_EQ(two.columnWidth(0), 128);
  EXPECT_EQ(two.rowHeight(0), 40);
  // A digit width of at most 1 counts as 1.
  EXPECT_EQ(SheetGeometry(sheet, 11, 0.5, 1, 1, 1).columnWidth(0), std::floor(8.43) + 5);
}

TEST(SheetGeometryTests, ExtentGrowsWithContentFrozenPanesAndRowFormats) {
  struct Case {
    const char* name;
    void (*setUp)(Sheet&);
    std::int64_t rows, columns;
  };
  // Each expected extent is the last used row plus 31 and the last used column plus 9, never below
  // 100 by 26 nor above the sheet maximum. A cell in row 999 gives 1030 rows, one in column 30
  // gives 39 columns, and panes frozen at 200 and 40 give 231 and 49. A row format extends the
  // extent; a column format does not.
  const Case cases[] = {
      {"empty", [](Sheet&) {}, 100, 26},
      {"cell in row 999", [](Sheet& s) { setCell(s, 999, 0); }, 1030, 26},
      {"cell in column 30", [](Sheet& s) { setCell(s, 0, 30); }, 100, 39},
      {"row format at 5000", [](Sheet& s) { s.rowFormats.set(5000, RowFormat{20.0}); }, 5031, 26},
      {"column format far right",
       [](Sheet& s) {
         s.columns.mutate() = {ColumnFormat{16000, 16000, 20.0}};
       },
       100, 26},
      {"frozen panes",
       [](Sheet& s) {
         s.frozen = FrozenPanes{200, 40};
       },
       231, 49},
      {"last row", [](Sheet& s) { setCell(s, CellAddress::maxRows - 1, CellAddress::maxColumns - 1); },
       CellAddress::maxRows, CellAddress::maxColumns},
  };
  for (const Case& c : cases) {
    Sheet sheet = emptySheet();
    // Each case starts from a fresh empty sheet.
    c.setUp(sheet);
    const SheetGeometry geometry(sheet, 11, 7, 1, 100, 26);
    EXPECT_EQ(geometry.rowCount(), c.rows) << c.name;
    EXPECT_EQ(geometry.columnCount(), c.columns) << c.name;
  }
}

TEST(SheetGeometryTests, ColumnFormatsInOrderLaterWins) {
  Sheet sheet = emptySheet();
  sheet.defaultColumnWidth = 10.0;
  // Later formats overwrite earlier ones column by column, so column 2 keeps its 140 px while
  // columns 3 and 4 are redone.
  sheet.columns.mutate() = {
      ColumnFormat{2, 4, 20.0},                // 140 px... then partly overwritten
      ColumnFormat{4, 4, std::nullopt, true},  // hidden
      ColumnFormat{3, 3},                      // no width: back to the sheet default
      ColumnFormat{16380, 20000, 1.0},         // clamped to the last column
      ColumnFormat{5, 5, std::numeric_limits<double>::quiet_NaN()},
  };
  const SheetGeometry geometry(sheet, 11, 7, 1, 100, 26);
  EXPECT_EQ(geometry.columnWidth(0), 70);
  EXPECT_EQ(geometry.columnWidth(2), 140);
  EXPECT_EQ(geometry.columnWidth(3), 70);
  EXPECT_EQ(geometry.columnWidth(4), 0);
  EXPECT_EQ(geometry.columnWidth(5), 70);  // a width that is not a number is no width
  EXPECT_EQ(geometry.columnWidth(16383), SheetGeometry::columnPixels(1, 7));
  // Columns 0 and 1 at 70 px plus column 2 at 140 px put column 3 at 280.
  EXPECT_EQ(geometry.x(3), 70 + 70 + 140);
  // The hidden column shares its x with the next one and is never hit.
  EXPECT_EQ(geometry.x(4), geometry.x(5));
  // Hidden column 4 has no width, so a hit at its x lands on column 5, and half a pixel before
  // lands in column 3.
  EXPECT_EQ(geometry.column(geometry.x(4)), 5);
  EXPECT_EQ(geometry.column(geometry.x(4) - 0.5), 3);
}

TEST(SheetGeometryTests, HiddenAndSizedRowRuns) {
  Sheet sheet = emptySheet();
  // Later assignments override earlier ones: the whole sheet is reset to no format, rows 100 to
  // the end are hidden, and row 5 gets a style only.
  sheet.rowFormats.assign({10, 19}, RowFormat{30.0});
  sheet.rowFormats.assign({0, CellAddress::maxRows - 1}, std::nullopt);
  sheet.rowFormats.assign({100, CellAddress::maxRows - 1}, RowFormat{std::nullopt, true});
  sheet.rowFormats.assign({5, 5}, RowFormat{std::nullopt, false, 3});  // style only: no size of its own
  const SheetGeometry geometry(sheet, 11, 7, 1, 100, 26);
  EXPECT_EQ(geometry.rowCount(), CellAddress::maxRows);
  EXPECT_EQ(geometry.rows().runs().size(), 1u);  // one run, not a million lines
  // A style-only format keeps the default 20 px height.
  EXPECT_EQ(geometry.rowHeight(5), 20);
  EXPECT_EQ(geometry.rowHeight(100), 0);
  // 100 visible rows of 20 px put row 100, and the end of the sheet, at 2000.
  EXPECT_EQ(geometry.y(100), 2000);
  EXPECT_EQ(geometry.totalHeight(), 2000);
  // 1999.5 falls in the last half pixel of row 99.
  EXPECT_EQ(geometry.row(1999.5), 99);
  // The hidden rows all start where row 99 ends; past the end is the last row.
  EXPECT_EQ(geometry.row(2000), CellAddress::maxRows - 1);
}

TEST(AxisLayoutTests, OffsetsAndHitTesting) {
  // Overrides given as a map or as runs in any order build equal layouts.
  const AxisLayout sorted(10, std::map<std::int64_t, double>{{2, 30}, {5, 0}, {9, 12}});
  const AxisLayout painted(10, std::vector<AxisLayout::Run>{{9, 9, 12}, {2, 2, 30}, {5, 5, 0}});
  EXPECT_EQ(sorted, painted);
  EXPECT_EQ(sorted.size(2), 30);
  EXPECT_EQ(sorted.size(3), 10);
  EXPECT_EQ(sorted.offset(0), 0);
  EXPECT_EQ(sorted.offset(3), 50);
  EXPECT_EQ(sorted.offset(100), 10 * 100 + 20 - 10 + 2);
  // index(position, count) clamps to 0 and count - 1; a count of 0 or 1 still returns 0.
  EXPECT_EQ(sorted.index(-5, 20), 0);
  EXPECT_EQ(sorted.index(1e9, 20), 19);
  EXPECT_EQ(sorted.index(49.9, 20), 2);
  EXPECT_EQ(sorted.index(50, 20), 3);
  EXPECT_EQ(sorted.index(60, 20), 4);
  EXPECT_EQ(sorted.index(70, 20), 6);  // line 5 has no height: the line after it
  EXPECT_EQ(sorted.index(100, 1), 0);
  EXPECT_EQ(sorted.index(100, 0), 0);
}

TEST(AxisLayoutTests, OverlappingRunsLaterWinsAndRunsMatchSingleLines) {
  const AxisLayout runs(10, std::vector<AxisLayout::Run>{{0, 9, 20}, {3, 4, 5}, {4, 12, 10}});
  std::map<std::int64_t, double> lines;
  for (int i = 0; i < 3; ++i) lines[i] = 20;
  lines[3] = 5;  // lines 4 to 12 went back to the default
  const AxisLayout single(10, lines);
  for (std::int64_t line = 0; line < 20; ++line) {
    EXPECT_EQ(runs.size(line), single.size(line)) << line;
    EXPECT_EQ(runs.offset(line), single.offset(line)) << line;
  }
}

TEST(AxisLayoutTests, PaintedRunsMatchLineByLinePainting) {
  // A fixed seed makes the 200 random trials the same on every run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<AxisLayout::Run> runs;
    std::vector<double> lines(60, 10);
    const int count = static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
      const std::int64_t first = random() % 50;
      // A run whose last lies below its first paints nothing, and the reference loop below skips
      // it the same way. first is below 50 and last at most first + 9, so every run fits within
      // the 60 reference lines.
      const std::int64_t last = first + static_cast<std::int64_t>(random() % 12) - 2;  // sometimes empty
      // Sizes are 0, 5, 10 or 15, so some runs hide lines and some repeat the default.
      const double size = static_cast<double>(random() % 4) * 5;                       // 10 is the default
      runs.push_back({first, last, size});
      for (std::int64_t line = first; line <= last; ++line) lines[static_cast<std::size_t>(line)] = size;
    }
    const AxisLayout layout(10, runs);
    double offset = 0;
    // Keeps a running total of the reference sizes, so each offset is checked against plain
    // line-by-line addition.
    for (std::int64_t line = 0; line < 60; ++line) {
      ASSERT_EQ(layout.offset(line), offset) << "trial " << trial << " line " << line;
      ASSERT_EQ(layout.size(line), lines[static_cast<std::size_t>(line)])
          << "trial " << trial << " line " << line;
      offset += lines[static_cast<std::size_t>(line)];
    }
  }
}

}  // namespace
}  // namespace tavlo::SheetGeometryTests
