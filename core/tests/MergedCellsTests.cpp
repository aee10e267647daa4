/*
 * Tests Workbook::merge and Workbook::unmerge on sheet 0 of a small workbook built by book(), with
 * cells written through put(). A merge either keeps only the top-left cell's content, spreading
 * its style over the range, or throws a MergeError. refusal() runs a merge that must fail and also
 * checks that the workbook is left equal to its copy, so every refused case doubles as a check
 * that nothing changed. The checks run in a fixed order: size before overlap before discarded
 * content.
 */
#include <gtest/gtest.h>

#include "A1.h"
#include "core/editing/MergeError.h"
#include "core/model/Workbook.h"

namespace tavlo::MergedCellsTests {
namespace {

// One sheet with id 1 named "S"; the style table holds two formats, so style index 1 used below
// refers to a stored format.
Workbook book() {
  StyleTable styles;
  styles.cellFormats = {CellFormat{}, CellFormat{.numberFormatID = 2}};
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "S");
  return Workbook(std::move(sheets), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// Every helper writes to sheet 0, the only sheet, replacing any cell already at that address.
void put(Workbook& w, const char* a1, Cell cell) {
  w.mutableSheet(0).cells.set(at(a1), std::move(cell));
}
Cell text(const char* t, int style = 0) {
  return Cell(CellValue::text(t), std::nullopt, style);
}
// An empty value with no formula and only a style index: the kind of cell a merge writes into the
// other positions.
Cell styleOnly(int style) {
  return Cell(CellValue(), std::nullopt, style);
}

// The copy is taken before the merge so the catch block can compare against it. When nothing is
// thrown, a failure is recorded and a wouldDiscard error with no addresses is returned.
MergeError refusal(Workbook& w, const char* a1, bool discardingOthers = false) {
  const Workbook before = w;
  try {
    w.merge(range(a1), 0, discardingOthers);
  } catch (const MergeError& error) {
    EXPECT_EQ(w, before) << "a refused merge changed the workbook";
    return error;
  }
  ADD_FAILURE() << "merge of " << a1 << " was not refused";
  return MergeError::wouldDiscard({});
}

TEST(MergedCells, TopLeftContentOnlyMergesWithItsStyle) {
  Workbook w = book();
  put(w, "A1", text("title", 1));
  put(w, "C1", styleOnly(1));
  // A merge outside the new range survives, and the new merge is appended after it.
  w.mutableSheet(0).merges.mutate() = {range("E5:F5")};
  // A1 holds content with style 1, so B1 gains styleOnly(1); C1, already style-only, does not
  // count as lost content and so causes no refusal.
  w.merge(range("A1:C1"), 0, false);
  EXPECT_EQ(*w.sheet(0).cells.find(at("A1")), text("title", 1));
  EXPECT_EQ(*w.sheet(0).cells.find(at("B1")), styleOnly(1));
  EXPECT_EQ(*w.sheet(0).cells.find(at("C1")), styleOnly(1));
  EXPECT_EQ(*w.sheet(0).merges, (std::vector<CellRange>{range("E5:F5"), range("A1:C1")}));

  // An unstyled top-left cell leaves the other positions unstored.
  Workbook plain = book();
  put(plain, "A1", text("title"));
  put(plain, "B1", styleOnly(1));
  plain.merge(range("A1:C1"), 0, false);
  // Only A1 stays stored: B1's style-only cell is removed without a refusal, since a style alone
  // is not content.
  EXPECT_EQ(plain.sheet(0).cells.count(), 1);
}

TEST(MergedCells, WhatWouldBeDiscarded) {
  Workbook w = book();
  put(w, "A1", text("top-left"));
  put(w, "B2", text("b2"));
  put(w, "C3", text("c3"));
  put(w, "C1", styleOnly(1));
  put(w, "A3", Cell(CellValue(), CellFormula("1/0")));  // a formula without a value counts
  // The lost cells come row by row: B2 on row 2, then A3 and C3 on row 3. The top-left and the
  // style-only C1 are left out.
  EXPECT_EQ(w.cellsLostByMerging(range("A1:C3"), 0),
            (std::vector<CellAddress>{at("B2"), at("A3"), at("C3")}));
  EXPECT_EQ(refusal(w, "A1:C3"), MergeError::wouldDiscard({at("B2"), at("A3"), at("C3")}));
  // A one-cell range has no other positions, so nothing can be lost.
  EXPECT_TRUE(w.cellsLostByMerging(range("A1:A1"), 0).empty());

  // Discarding: the content goes, an empty top-left stays empty.
  Workbook lost = book();
  put(lost, "B1", text("b1"));
  EXPECT_EQ(refusal(lost, "A1:B1"), MergeError::wouldDiscard({at("B1")}));
  // With discardingOthers set, B1's text goes; the empty, unstyled top-left fills nothing, so the
  // sheet ends with no stored cells.
  lost.merge(range("A1:B1"), 0, true);
  EXPECT_TRUE(lost.sheet(0).cells.isEmpty());
  EXPECT_EQ(*lost.sheet(0).merges, std::vector<CellRange>{range("A1:B1")});
}

TEST(MergedCells, ExistingMergesInsideAreReplacedOverlappingOnesRefuse) {
  Workbook w = book();
  w.mutableSheet(0).merges.mutate() = {range("B2:C2"), range("H1:H2")};
  // B2:C2 lies wholly inside A1:D4 and is replaced; H1:H2 is kept, and the new merge goes last.
  w.merge(range("A1:D4"), 0, false);
  EXPECT_EQ(*w.sheet(0).merges, (std::vector<CellRange>{range("H1:H2"), range("A1:D4")}));

  // The same range again: removed and appended at the end.
  w.mutableSheet(0).merges.mutate() = {range("A1:D4"), range("H1:H2")};
  w.merge(range("A1:D4"), 0, false);
  EXPECT_EQ(*w.sheet(0).merges, (std::vector<CellRange>{range("H1:H2"), range("A1:D4")}));

  Workbook overlap = book();
  overlap.mutableSheet(0).merges.mutate() = {range("C3:E3")};
  put(overlap, "B2", text("also lost"));
  // The overlap is reported before the loss of content.
  EXPECT_EQ(refusal(overlap, "A1:D4"), MergeError::overlapsMerge(range("C3:E3")));
}

TEST(MergedCells, SingleCellChangesNothing) {
  Workbook w = book();
  w.mutableSheet(0).merges.mutate() = {range("A1:C3")};
  const Workbook before = w;
  // Merging a single cell inside an existing merge leaves the workbook equal to its copy.
  w.merge(range("B2"), 0, false);
  EXPECT_EQ(w, before);
}

TEST(MergedCells, WholeColumnsAndSheetWithUnstyledTopLeft) {
  Workbook w = book();
  put(w, "A1", text("kept"));
  put(w, "B7", styleOnly(1));
  w.mutableSheet(0).cells.set(CellAddress(CellAddress::maxRows - 1, CellAddress::maxColumns - 1),
                              text("far"));
  const CellRange everything = CellRange::columns({0, CellAddress::maxColumns - 1});
  // Discarding over the whole sheet: B7's style and the far corner cell go; A1 is unstyled, so
  // only A1 remains and nothing is filled.
  w.merge(everything, 0, true);
  EXPECT_EQ(w.sheet(0).cells.count(), 1);
  EXPECT_EQ(*w.sheet(0).merges, std::vector<CellRange>{everything});

  Workbook column = book();
  put(column, "C9", text("gone"));
  column.merge(CellRange::columns({2, 2}), 0, true);
  EXPECT_TRUE(column.sheet(0).cells.isEmpty());
}

TEST(MergedCells, StyledTopLeftFillsUpToAMillionPositions) {
  Workbook w = book();
  put(w, "A1", styleOnly(1));
  // 1,000,001 positions: with a styled top-left every position would be stored, and this is over
  // the limit.
  EXPECT_EQ(refusal(w, "A1:A1000001"), MergeError::tooLarge(range("A1:A1000001")));
  // Refused before content is even looked at, so a confirmed loss does not
  // meet a second refusal.
  put(w, "A5", text("x"));
  // Content at A5 would also be lost, yet the kind is still tooLarge.
  EXPECT_EQ(refusal(w, "A1:A1048576").kind(), MergeError::Kind::tooLarge);

  Workbook fits = book();
  put(fits, "A1", styleOnly(1));
  fits.merge(range("A1:A1000000"), 0, false);
  // Exactly 1,000,000 positions fit, and each holds the top-left's style.
  EXPECT_EQ(fits.sheet(0).cells.count(), 1'000'000);
  EXPECT_EQ(*fits.sheet(0).cells.find(at("A1000000")), styleOnly(1));
}

TEST(MergedCells, Unmerge) {
  Workbook w = book();
  put(w, "A1", text("stays"));
  w.mutableSheet(0).merges.mutate() = {range("A1:B2"), range("D4:E5")};
  Workbook all = w;
  // unmerge returns how many merges it removed: A1 meets only A1:B2. Cell contents are left as
  // they were.
  EXPECT_EQ(w.unmerge(range("A1"), 0), 1);
  EXPECT_EQ(*w.sheet(0).merges, std::vector<CellRange>{range("D4:E5")});
  EXPECT_EQ(w.sheet(0).cells.find(at("A1"))->value, CellValue::text("stays"));
  // A1:Z100 meets both merges; the repeated call then finds none, returns 0 and leaves the
  // workbook unchanged.
  EXPECT_EQ(all.unmerge(range("A1:Z100"), 0), 2);
  EXPECT_TRUE(all.sheet(0).merges->empty());
  const Workbook before = all;
  EXPECT_EQ(all.unmerge(range("A1:Z100"), 0), 0);
  EXPECT_EQ(all, before);
}

}  // namespace
}  // namespace tavlo::MergedCellsTests
