/*
 * Tests the Sheet model: a new sheet's defaults, which fields count as content for hasSameContent
 * versus full equality, canonical name comparison, the content range, and storage sharing between
 * copies. Column formats are a list of runs (first and last column, width, hidden flag, kept
 * markup); setColumnWidth and setHidden split, join and drop runs, and the tests compare the whole
 * run list after each edit. Row formats and freezing are checked through setHidden, setRowHeight,
 * isHidden, hiddenLines and freeze, and the SheetAxis helpers that turn addresses and ranges into
 * line indexes and spans are checked last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "A1.h"
#include "core/model/Sheet.h"
#include "core/model/SheetAxis.h"

namespace tavlo::SheetTests {
namespace {

Cell number(int n) {
  return Cell(CellValue::number(Decimal(n)));
}

KeptMarkupRef keptMarkup(std::string attributes) {
  // Wraps raw attribute text in a KeptMarkupRef with no other parts.
  return KeptMarkupRef::make(KeptMarkup{std::move(attributes), {}});
}

TEST(Sheet, NewSheetIsVisibleAndEmpty) {
  Sheet sheet(3, "Data");
  EXPECT_EQ(sheet.visibility, SheetVisibility::visible);
  EXPECT_FALSE(sheet.role.isAI());
  EXPECT_EQ(sheet.role.authorship(), std::nullopt);
  EXPECT_TRUE(sheet.cells.isEmpty());
  EXPECT_TRUE(sheet.columns->empty());
  EXPECT_TRUE(sheet.rowFormats.isEmpty());
  EXPECT_FALSE(sheet.frozen || sheet.tabColor || sheet.defaultColumnWidth || sheet.defaultRowHeight);
  EXPECT_TRUE(sheet.merges->empty());
  EXPECT_TRUE(sheet.richTextSources.isEmpty());
  EXPECT_EQ(sheet.contentRange(), std::nullopt);
}

TEST(Sheet, ContentIgnoresIdentityButEqualityDoesNot) {
  Sheet a(1, "A");
  a.cells.set(at("B2"), number(5));
  // Only identity fields change on b (id, name, visibility, role), so the content still matches
  // while full equality fails.
  Sheet b = a;
  b.id = 2;
  b.name = "B";
  b.visibility = SheetVisibility::veryHidden;
  b.role = SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), {})));
  EXPECT_TRUE(a.hasSameContent(b));
  EXPECT_NE(a, b);

  // Each content field counts.
  std::vector<std::function<void(Sheet&)>> edits = {
      [](Sheet& s) { s.cells.set(at("C3"), number(1)); },
      [](Sheet& s) {
        // A width-10 run over column A alone.
        s.columns.mutate().push_back({0, 0, 10.0, false, std::nullopt});
      },
      [](Sheet& s) { s.rowFormats.set(0, RowFormat{.hidden = true}); },
      [](Sheet& s) { s.freeze(1, 0); },
      [](Sheet& s) { s.merges.mutate().push_back(range("A1:B2")); },
      [](Sheet& s) { s.tabColor = "FF0000"; },
      [](Sheet& s) { s.defaultColumnWidth = 9; },
      [](Sheet& s) { s.defaultRowHeight = 15; },
      [](Sheet& s) { s.richTextSources.set(at("B2"), 0); },
      // What the file kept beside the model is content: a save writes it.
      [](Sheet& s) {
        // A kept cell at B2 holding extra markup and a value of 1.
        s.keptCells.set(at("B2"), KeptCell{keptMarkup(" vm=\"1\""), number(1).value});
      },
      [](Sheet& s) { s.rowFormats.set(0, RowFormat{.kept = keptMarkup(" thickBot=\"1\"")}); },
      [](Sheet& s) {
        ColumnFormat column{0, 0};
        column.kept = keptMarkup(" bestFit=\"1\"");
        s.columns.mutate().push_back(column);
      },
  };
  // Each edit starts from a fresh copy of a, and the index is printed on failure to show which
  // field was not counted.
  for (std::size_t i = 0; i < edits.size(); ++i) {
    Sheet changed = a;
    edits[i](changed);
    EXPECT_FALSE(a.hasSameContent(changed)) << i;
  }
  // Equal kept markup compares equal, shared or not.
  Sheet kept = a, copied = a;
  kept.rowFormats.set(0, RowFormat{.kept = keptMarkup(" thickBot=\"1\"")});
  copied.rowFormats.set(0, RowFormat{.kept = keptMarkup(" thickBot=\"1\"")});
  // Two separately made KeptMarkupRefs with the same text compare equal, so equality goes by the
  // markup, not by the reference.
  EXPECT_EQ(kept, copied);
}

TEST(Sheet, NameEqualityIsCanonical) {
  Sheet composed(1, "Caf\xC3\xA9");     // é precomposed
  Sheet decomposed(1, "Cafe\xCC\x81");  // e + combining acute
  // The precomposed and the decomposed spellings count as the same name, so names are compared in
  // a canonical form rather than byte by byte.
  EXPECT_EQ(composed, decomposed);
}

TEST(Sheet, ColumnRunsInAnotherOrderAreAnotherContent) {
  Sheet a(1, "A"), b(1, "A");
  a.columns.mutate() = {{0, 0, 10.0, false, std::nullopt}, {2, 2, 12.0, false, std::nullopt}};
  b.columns.mutate() = {{2, 2, 12.0, false, std::nullopt}, {0, 0, 10.0, false, std::nullopt}};
  // hasSameContent compares the run lists in order and does not sort them first.
  EXPECT_FALSE(a.hasSameContent(b));
}

TEST(Sheet, ContentRangeSkipsStyleOnlyCells) {
  Sheet sheet(1, "S");
  sheet.cells.set(at("Z100"), Cell(CellValue::empty(), std::nullopt, 3));
  EXPECT_EQ(sheet.contentRange(), std::nullopt);
  // The style-only cell is left out of the content range but still counts in the used range.
  EXPECT_EQ(sheet.cells.usedRange(), range("Z100"));
  sheet.cells.set(at("B2"), number(1));
  sheet.cells.set(at("D9"), Cell(CellValue::empty(), CellFormula("A1")));  // a formula counts, value or not
  EXPECT_EQ(sheet.contentRange(), range("B2:D9"));
  sheet.cells.set(at("A5"), number(2));
  // A5 widens the range to the left without moving its rows.
  EXPECT_EQ(sheet.contentRange(), range("A2:D9"));
}

TEST(Sheet, CopiesShareTheirStorage) {
  Sheet sheet(1, "S");
  for (int r = 0; r < 1000; ++r) sheet.cells.append(r, 0, number(r));
  Sheet copy = sheet;
  EXPECT_TRUE(copy.cells.sharesStorageWith(sheet.cells));
  copy.cells.set(at("A1"), number(0));  // the same value: nothing changes
  EXPECT_TRUE(copy.cells.sharesStorageWith(sheet.cells));
  // The first real change detaches the copy, and the original still reads 0.
  copy.cells.set(at("A1"), number(9));
  EXPECT_EQ(sheet.cells.get(at("A1")), number(0));
  EXPECT_FALSE(sheet.hasSameContent(copy));
}

// --- Row and column formats ---------------------------------------------------------

using Runs = std::vector<ColumnFormat>;
ColumnFormat widthRun(int first, int last, double width) {
  return {first, last, width, false, std::nullopt};
}
ColumnFormat hiddenRun(int first, int last) {
  return {first, last, std::nullopt, true, std::nullopt};
}

TEST(SheetFormats, ColumnUpdatesSplitJoinAndDrop) {
  struct Case {
    const char* name;
    Runs before;
    std::function<void(Sheet&)> edit;
    Runs after;
  } cases[] = {
      {"covered part and new run join",
       {widthRun(1, 5, 20)},
       [](Sheet& s) {
         // The part of run 1..5 under the new span gives way to width 30; columns 1..2 keep width
         // 20.
         s.setColumnWidth(30, {3, 7});
       },
       {widthRun(1, 2, 20), widthRun(3, 7, 30)}},
      {"unhidden middle is dropped",
       {hiddenRun(0, 9)},
       [](Sheet& s) {
         // Unhiding 2..3 splits the run; those columns keep nothing, so no run is left for them.
         s.setHidden(false, SheetAxis::columns, {2, 3});
       },
       {hiddenRun(0, 1), hiddenRun(4, 9)}},
      {"absent width removes a width-only run",
       {widthRun(2, 4, 8)},
       [](Sheet& s) {
         // Columns 2..4 end up with no width and no hidden flag, so their run is removed.
         s.setColumnWidth(std::nullopt, {0, 10});
       },
       {}},
      {"span clamped to the last column",
       {},
       [](Sheet& s) {
         // Column indexes end at 16383, so the span is cut there.
         s.setColumnWidth(12, {16380, 20000});
       },
       {widthRun(16380, 16383, 12)}},
      {"span beyond the sheet changes nothing",
       {widthRun(0, 0, 5)},
       [](Sheet& s) {
         s.setColumnWidth(12, {20000, 20005});
       },
       {widthRun(0, 0, 5)}},
      {"gap between runs filled",
       {widthRun(0, 1, 5), widthRun(4, 5, 5)},
       [](Sheet& s) {
         // Existing runs keep their widths and gain the hidden flag, and the gap 2..3 gets a
         // hidden run of its own.
         s.setHidden(true, SheetAxis::columns, {0, 5});
       },
       {{0, 1, 5.0, true, std::nullopt}, hiddenRun(2, 3), {4, 5, 5.0, true, std::nullopt}}},
  };
  for (const auto& c : cases) {
    Sheet sheet(1, "S");
    sheet.columns.mutate() = c.before;
    c.edit(sheet);
    EXPECT_EQ(*sheet.columns, c.after) << c.name;
  }
}

TEST(SheetFormats, NormalizingJoinsOnlyTouchingRuns) {
  EXPECT_EQ(Sheet::normalizedColumns({widthRun(3, 4, 9), widthRun(0, 1, 9)}),
            (Runs{widthRun(0, 1, 9), widthRun(3, 4, 9)}));
  // Here 0..1 and 2..3 touch and match, so they merge into 0..3.
  EXPECT_EQ(Sheet::normalizedColumns({widthRun(2, 3, 9), widthRun(0, 1, 9)}), (Runs{widthRun(0, 3, 9)}));
  // A dropped blank run between two equal runs does not make them touch.
  EXPECT_EQ(Sheet::normalizedColumns(
                {widthRun(0, 1, 9), {2, 2, std::nullopt, false, std::nullopt}, widthRun(3, 4, 9)}),
            (Runs{widthRun(0, 1, 9), widthRun(3, 4, 9)}));
}

TEST(SheetFormats, RowsHideShowAndKeepHeights) {
  Sheet sheet(1, "S");
  sheet.setHidden(true, SheetAxis::rows, {4, 4});
  EXPECT_EQ(sheet.rowFormats.get(4), RowFormat{.hidden = true});
  sheet.setHidden(false, SheetAxis::rows, {4, 4});
  // Unhiding a row that has nothing else set leaves no row format at all.
  EXPECT_TRUE(sheet.rowFormats.isEmpty());

  sheet.setRowHeight(30, {7, 7});
  sheet.setHidden(true, SheetAxis::rows, {7, 7});
  sheet.setHidden(false, SheetAxis::rows, {7, 7});
  // The height survives the hide and unhide.
  EXPECT_EQ(sheet.rowFormats.get(7), RowFormat{.height = 30.0});
  EXPECT_FALSE(sheet.isHidden(SheetAxis::rows, 3));

  const Sheet original = sheet;
  // The span is clamped to every row; row 7 keeps its height, so the result is three runs: 0..6, 7
  // and 8 to the last row.
  sheet.setHidden(true, SheetAxis::rows, {-5, 2'000'000});
  EXPECT_TRUE(sheet.isHidden(SheetAxis::rows, CellAddress::maxRows - 1));
  EXPECT_EQ(sheet.rowFormats.runs().size(), 3u);
  sheet.setHidden(false, SheetAxis::rows, {0, CellAddress::maxRows - 1});
  // Unhiding every row brings back the sheet as it was, row 7's height included.
  EXPECT_EQ(sheet, original);
}

TEST(SheetFormats, HiddenLinesAndFreeze) {
  Sheet sheet(1, "S");
  sheet.setHidden(true, SheetAxis::columns, {2, 6});
  sheet.setHidden(true, SheetAxis::columns, {0, 0});
  EXPECT_TRUE(sheet.isHidden(SheetAxis::columns, 4));
  EXPECT_FALSE(sheet.isHidden(SheetAxis::columns, 1));
  // Column 1 is the only line in 0..3 that is not hidden.
  EXPECT_EQ(sheet.hiddenLines(SheetAxis::columns, {0, 3}), (std::vector<int>{0, 2, 3}));
  EXPECT_TRUE(sheet.hiddenLines(SheetAxis::columns, {8, 100}).empty());
  sheet.setHidden(true, SheetAxis::rows, {10, 11});
  // Rows 10 and 11 are hidden, but the span ends at 10.
  EXPECT_EQ(sheet.hiddenLines(SheetAxis::rows, {0, 10}), (std::vector<int>{10}));

  sheet.freeze(2, 0);
  EXPECT_EQ(sheet.frozen, (FrozenPanes{2, 0}));
  sheet.freeze(0, 0);
  // Zero counts clear the frozen panes rather than storing {0, 0}, and negative counts below do
  // the same.
  EXPECT_EQ(sheet.frozen, std::nullopt);
  sheet.freeze(-1, -3);
  EXPECT_EQ(sheet.frozen, std::nullopt);
}

TEST(SheetAxis, ConvertsAddressesAndRanges) {
  EXPECT_EQ(limit(SheetAxis::rows), 1'048'576);
  EXPECT_EQ(limit(SheetAxis::columns), 16'384);
  // Indexes are zero-based: C7 is row 6 and column 2.
  EXPECT_EQ(index(SheetAxis::rows, at("C7")), 6);
  EXPECT_EQ(index(SheetAxis::columns, at("C7")), 2);
  // Sets the column index to 0 and keeps the row.
  EXPECT_EQ(moving(SheetAxis::columns, at("C7"), 0), at("A7"));
  EXPECT_EQ(span(SheetAxis::rows, range("B2:D10")), (LineSpan{1, 9}));
  // The row span 1..6 replaces rows 2..10 while columns B..D stay, giving B2:D7.
  EXPECT_EQ(replacing(SheetAxis::rows, {1, 6}, range("B2:D10")), range("B2:D7"));
}

}  // namespace
}  // namespace tavlo::SheetTests
