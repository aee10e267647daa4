/*
 * Unit tests for Workbook: how nextSheetID comes from a given value and the sheets' ids, handing
 * out ids near the int64 limit, case-insensitive lookup by name, lookup by id across moves and
 * deletes, equality and hashing over every field, shared storage of unchanged sheets after a copy,
 * and per-sheet format operations. Each workbook is built through the book helper with an empty
 * style table, the 1900 date system, no defined names and the default theme colours. Each test
 * therefore varies only what it checks.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/model/Workbook.h"

namespace tavlo::WorkbookTests {
namespace {

Workbook book(std::vector<Sheet> sheets, std::optional<std::int64_t> next = std::nullopt) {
  return Workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, {}, Workbook::defaultThemeColors(),
                  next);
}

std::vector<Sheet> sheetsWithIDs(std::initializer_list<std::int64_t> ids) {
  std::vector<Sheet> sheets;
  for (auto id : ids) sheets.emplace_back(id, "Sheet" + std::to_string(id));
  return sheets;
}

// The expected values give the rule: with no sheets the id is 1; with ids 3 and 7 a given 5 rises
// to 8, one past the largest id; a given 10 above ids 1 and 2 is kept.
TEST(Workbook, NextSheetIDRule) {
  EXPECT_EQ(book({}).nextSheetID, 1);
  EXPECT_EQ(book(sheetsWithIDs({3, 7}), 5).nextSheetID, 8);
  EXPECT_EQ(book(sheetsWithIDs({1, 2}), 10).nextSheetID, 10);
}

TEST(Workbook, LargestSheetIDDoesNotOverflow) {
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  Workbook workbook = book(sheetsWithIDs({1, largest}));
  // With the largest possible id present, one past it would overflow, and the expected value is 2
  // instead.
  EXPECT_EQ(workbook.nextSheetID, 2);
  // Handing out ids keeps them unique, through the largest one and past it.
  Workbook edge = book(sheetsWithIDs({1, 2}), largest);
  std::vector<std::int64_t> taken;
  for (int i = 0; i < 3; ++i) {
    const auto id = edge.takeSheetID();
    taken.push_back(id);
    // Each taken id is added as a sheet, so the next call must skip it; after the largest id is
    // handed out, the expected ids continue with 3 and 4, above the existing 1 and 2.
    edge.sheets.mutate().emplace_back(id, "New" + std::to_string(i));
  }
  EXPECT_EQ(taken, (std::vector<std::int64_t>{largest, 3, 4}));
}

TEST(Workbook, SheetIndexByNameIgnoresCase) {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sales");
  sheets.emplace_back(2, "Data");
  sheets.emplace_back(3, "DATA");
  sheets.emplace_back(4,
                      "Stra\xC3\x9F"
                      "e");  // Straße
  const Workbook workbook = book(std::move(sheets));
  EXPECT_EQ(workbook.sheetIndex("sales"), 0u);
  EXPECT_EQ(workbook.sheetIndex("SALES"), 0u);
  // Data and DATA differ only in case, and the lookup yields the first of them, index 1.
  EXPECT_EQ(workbook.sheetIndex("data"), 1u);
  // The match folds more than ASCII case: the name holding ß is found by the upper-case spelling
  // with SS.
  EXPECT_EQ(workbook.sheetIndex("STRASSE"), 3u);
  // A trailing space and the empty name match nothing, so names are not trimmed.
  EXPECT_EQ(workbook.sheetIndex("Sales "), std::nullopt);
  EXPECT_EQ(workbook.sheetIndex(""), std::nullopt);
}

TEST(Workbook, SheetIndexWithIDFollowsTheSheet) {
  Workbook workbook = book(sheetsWithIDs({7, 3, 9}));
  EXPECT_EQ(workbook.sheetIndexWithID(3), 1u);
  workbook.moveSheet(1, 2);
  // Moving index 1 to index 2 carries id 3 along; after it is deleted, id 9 shifts down to index
  // 1.
  EXPECT_EQ(workbook.sheetIndexWithID(3), 2u);
  workbook.deleteSheet(2);
  EXPECT_EQ(workbook.sheetIndexWithID(3), std::nullopt);
  EXPECT_EQ(workbook.sheetIndexWithID(9), 1u);
}

TEST(Workbook, EqualityCoversOrderAndEveryField) {
  const Workbook a = book(sheetsWithIDs({1, 2}));
  EXPECT_EQ(a, book(sheetsWithIDs({1, 2})));
  EXPECT_NE(a, book(sheetsWithIDs({2, 1})));
  EXPECT_NE(a, book(sheetsWithIDs({1, 2}), 9));
  Workbook other = a;
  other.dateSystem = DateSystem::from1904;
  EXPECT_NE(a, other);
  other = a;
  other.definedNames.mutate().push_back({"Total", "Sheet1!$A$1", std::nullopt, {}});
  EXPECT_NE(a, other);
  other = a;
  other.themeColors[0] = "111111";
  EXPECT_NE(a, other);
  other = a;
  other.styles.mutate().fonts.push_back(FontStyle{});
  EXPECT_NE(a, other);
  // Equal workbooks built separately must hash equally.
  EXPECT_EQ(std::hash<Workbook>{}(a), std::hash<Workbook>{}(book(sheetsWithIDs({1, 2}))));
}

TEST(Workbook, DefaultThemeColors) {
  // dk1, lt1, dk2, lt2, accent1 to accent6, hlink, folHlink.
  EXPECT_EQ(Workbook::defaultThemeColors(),
            (std::vector<std::string>{"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31", "A5A5A5",
                                      "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"}));
}

TEST(Workbook, CopyChangeAndCompareTouchOnlyWhatChanged) {
  Sheet sheet(1, "S");
  for (int r = 0; r < 5000; ++r) {
    // Cell (r, c) holds r × 4 + c, so row 2500, column 2 holds 10002, the value checked and
    // restored below.
    for (int c = 0; c < 4; ++c) sheet.cells.append(r, c, Cell(CellValue::number(Decimal(r * 4 + c))));
  }
  std::vector<Sheet> sheets;
  sheets.push_back(sheet);
  sheets.emplace_back(2, "Other");
  const Workbook original = book(std::move(sheets));
  Workbook copy = original;
  EXPECT_EQ(copy, original);
  copy.mutableSheet(0).cells.set(CellAddress(2500, 2), Cell(CellValue::text("changed")));
  EXPECT_NE(copy, original);
  // Editing sheet 0 of the copy leaves sheet 1's cell storage shared with the original.
  EXPECT_TRUE(copy.sheet(1).cells.sharesStorageWith(original.sheet(1).cells));
  EXPECT_EQ(original.sheet(0).cells.get(CellAddress(2500, 2)), Cell(CellValue::number(Decimal(10002))));
  copy.mutableSheet(0).cells.set(CellAddress(2500, 2), Cell(CellValue::number(Decimal(10002))));
  // Equality compares content, so restoring the old value makes the copy equal again.
  EXPECT_EQ(copy, original);
}

TEST(Workbook, SheetLevelFormatOperations) {
  Workbook workbook = book(sheetsWithIDs({1, 2}));
  workbook.setColumnWidth(20, {0, 1}, 1);
  workbook.setRowHeight(30, {2, 2}, 1);
  workbook.setHidden(true, SheetAxis::rows, {5, 5}, 1);
  workbook.freeze(1, 1, 1);
  const Sheet& sheet = workbook.sheet(1);
  // The last argument of each operation is the sheet index, so only sheet 1 changes; the width
  // over columns 0 and 1 is held as one column format.
  EXPECT_EQ(sheet.columns->size(), 1u);
  EXPECT_EQ(sheet.rowFormats.get(2)->height, 30.0);
  EXPECT_TRUE(sheet.isHidden(SheetAxis::rows, 5));
  EXPECT_EQ(sheet.frozen, (FrozenPanes{1, 1}));
  // Sheet 0 still matches a fresh sheet with a different name, so hasSameContent does not compare
  // names.
  EXPECT_TRUE(workbook.sheet(0).hasSameContent(Sheet(1, "x")));
}

}  // namespace
}  // namespace tavlo::WorkbookTests
