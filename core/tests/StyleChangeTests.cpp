/*
 * Tests of Workbook::restyle, which applies a CellStyleChange to one sheet's range. Each distinct
 * old style index met is derived once, through Workbook::styleIndex, into a new or reused cell
 * format. Cells take the derived index, and cells that end up blank are erased instead of stored.
 * book() gives a one-sheet workbook with one all-default format and the default fonts, fills and
 * borders, and styleAt reads a stored cell's style. restyleEveryPosition is a position-by-position
 * reference that restyle is checked against on random sheets. Other tests cover alignment words
 * and the allocation of custom number format ids.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "A1.h"
#include "core/model/Workbook.h"

namespace tavlo::StyleChangeTests {
namespace {

using Change = Workbook::CellStyleChange;

// Format 0 is the all-default CellFormat and the default font list has one entry, so the first
// derived font and format each land at index 1.
Workbook book() {
  StyleTable styles;
  styles.cellFormats = {CellFormat{}};
  styles.fonts = StyleTable::defaultFonts();
  styles.fills = StyleTable::defaultFills();
  styles.borders = StyleTable::defaultBorders();
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "S");
  return Workbook(std::move(sheets), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// -1 marks an unstored position, so tests can tell an erased cell from one stored at style 0.
int styleAt(const Workbook& w, const char* a1) {
  auto cell = w.sheet(0).cells.get(at(a1));
  return cell ? cell->styleIndex : -1;
}

TEST(StyleChange, EmptyChangeChangesNothing) {
  Workbook w = book();
  const Workbook before = w;
  EXPECT_TRUE(Change{}.isEmpty());
  w.restyle(range("A1:C3"), 0, Change{});
  EXPECT_EQ(w, before);
  // Beyond equal values, the sheets must still share storage with the copy, so an empty change
  // must not copy the sheet list.
  EXPECT_TRUE(w.sheets.sharesStorageWith(before.sheets));
}

TEST(StyleChange, BoldOnEmptyCellsStoresStyledEmptyCells) {
  Workbook w = book();
  w.restyle(range("A1:B2"), 0, Change{.bold = true});
  // The four empty positions become stored because they now carry style 1, and all four share the
  // one appended font and format.
  EXPECT_EQ(w.sheet(0).cells.count(), 4);
  EXPECT_EQ(w.styles->fonts.size(), 2u);
  EXPECT_EQ(w.styles->cellFormats.size(), 2u);
  for (const char* a1 : {"A1", "B1", "A2", "B2"}) EXPECT_EQ(styleAt(w, a1), 1) << a1;

  // The same change again appends nothing and changes nothing.
  const Workbook once = w;
  // Deriving bold from style 1 finds an equal font and format already present, so nothing is
  // appended.
  w.restyle(range("A1:B2"), 0, Change{.bold = true});
  EXPECT_EQ(w, once);

  // Bold off states false: a different font, not style 0 again.
  w.restyle(range("A1:B2"), 0, Change{.bold = false});
  // Index 2 follows the bold format at 1, with its own font appended because it is unequal to both
  // existing fonts.
  EXPECT_EQ(styleAt(w, "A1"), 2);
  EXPECT_EQ(w.styles->fonts.back().bold, false);
}

TEST(StyleChange, DerivationsFollowTheOrderCellsAreMet) {
  Workbook w = book();
  w.styles.mutate().cellFormats.push_back(CellFormat{.wrapText = true});  // style 1
  w.mutableSheet(0).cells.set(at("B1"), Cell(CellValue::text("x"), std::nullopt, 1));
  // Row-major: A1 (empty, style 0) comes before B1 (style 1).
  w.restyle(range("A1:B1"), 0, Change{.horizontal = Change::Horizontal::center});
  // There are two derivations, one per distinct old style: style 0 (A1, met first) becomes format
  // 2 and style 1 (B1) becomes format 3.
  ASSERT_EQ(w.styles->cellFormats.size(), 4u);
  EXPECT_EQ(w.styles->cellFormats[2], (CellFormat{.horizontalAlignment = "center"}));
  EXPECT_EQ(styleAt(w, "A1"), 2);
  EXPECT_EQ(styleAt(w, "B1"), 3);

  // With B1 first met and the empty A2 after it.
  Workbook v = book();
  v.styles.mutate().cellFormats.push_back(CellFormat{.wrapText = true});
  v.mutableSheet(0).cells.set(at("A1"), Cell(CellValue::text("x"), std::nullopt, 1));
  v.restyle(range("A1:A2"), 0, Change{.horizontal = Change::Horizontal::center});
  // Here style 1 is met first, so format 2 is wrap plus center and the empty A2's style 0 gets
  // format 3. Indices follow the order of first meeting, not the old style numbers.
  EXPECT_EQ(v.styles->cellFormats[2], (CellFormat{.horizontalAlignment = "center", .wrapText = true}));
  EXPECT_EQ(styleAt(v, "A2"), 3);
}

TEST(StyleChange, StyleZeroCellsStayUnstoredAndStyleOnlyCellsGo) {
  Workbook w = book();
  w.styles.mutate().cellFormats.push_back(CellFormat{.verticalAlignment = "top"});  // style 1
  w.mutableSheet(0).cells.set(at("A1"), Cell(CellValue::empty(), std::nullopt, 1));
  w.mutableSheet(0).cells.set(at("A2"), Cell(CellValue::number(Decimal(5)), std::nullopt, 1));
  w.restyle(range("A1:A5"), 0, Change{.vertical = Change::Vertical::bottom});
  // Setting bottom on format 1 gives a format equal to format 0, which is reused rather than
  // appended. A1, empty and now at style 0, is therefore erased.
  EXPECT_EQ(w.sheet(0).cells.count(), 1);  // the style-only A1 went; A3:A5 were not stored
  EXPECT_EQ(styleAt(w, "A2"), 0);
  EXPECT_EQ(w.styles->cellFormats.size(), 2u);

  // General on style-0 positions derives format 0 again, so no empty position becomes stored.
  w.restyle(range("A1:A3"), 0, Change{.horizontal = Change::Horizontal::general});
  EXPECT_EQ(w.sheet(0).cells.count(), 1);
}

TEST(StyleChange, ColoursAlignmentAndUnknownStyles) {
  Workbook w = book();
  w.styles.mutate().cellFormats.push_back(CellFormat{.fontID = 7, .horizontalAlignment = "centerContinuous"});
  w.mutableSheet(0).cells.set(at("A1"), Cell(CellValue::text("x"), std::nullopt, 1));
  w.mutableSheet(0).cells.set(at("B1"), Cell(CellValue::text("y"), std::nullopt, 42));  // beyond the formats

  // General clears the alignment and keeps the rest of format 1, including a fontID of 7 that lies
  // beyond the font list.
  w.restyle(range("A1"), 0, Change{.horizontal = Change::Horizontal::general});
  EXPECT_EQ(w.styles->cellFormats[styleAt(w, "A1")], (CellFormat{.fontID = 7}));

  // A style outside the list derives from the all-zero format.
  w.restyle(range("B1"), 0, Change{.wrapText = true});
  EXPECT_EQ(w.styles->cellFormats[styleAt(w, "B1")], (CellFormat{.wrapText = true}));

  // Font colours: rgb with tint 0; automatic removes it, reusing the colourless font.
  w.mutableSheet(0).cells.set(at("C1"), Cell(CellValue::boolean(true)));
  w.restyle(range("C1"), 0, Change{.fontColor = Change::Color::rgb("FF0000")});
  const auto& red = w.styles->fonts[w.styles->cellFormats[styleAt(w, "C1")].fontID];
  EXPECT_EQ(red.color, StyleColor::rgb("FF0000"));
  // The coloured font is derived from font 0 and keeps its name.
  EXPECT_EQ(red.name, "Calibri");
  w.restyle(range("C1"), 0, Change{.fontColor = Change::Color::automatic()});
  // Removing the colour gives back font 0 and so format 0. C1 stays stored because it holds a
  // value.
  EXPECT_EQ(styleAt(w, "C1"), 0);

  // Fills are built new: automatic reuses the "none" fill at 0.
  w.restyle(range("D1"), 0, Change{.fillColor = Change::Color::rgb("00FF00")});
  const auto& fill = w.styles->fills[w.styles->cellFormats[styleAt(w, "D1")].fillID];
  // A fill colour builds a solid fill with the colour as foreground and indexed 64 as background.
  EXPECT_EQ(fill, (FillStyle{"solid", StyleColor::rgb("00FF00"), StyleColor(StyleColor::Indexed{64})}));
  w.restyle(range("D1"), 0, Change{.fillColor = Change::Color::automatic()});
  EXPECT_EQ(styleAt(w, "D1"), -1);  // back to style 0 and empty: not stored
  // The count is the two defaults plus the green fill, because automatic reused fill 0 instead of
  // appending.
  EXPECT_EQ(w.styles->fills.size(), 3u);
}

// The change applied position by position, exactly as described: every
// position visited row-major, each old style derived when first met.
void restyleEveryPosition(Workbook& w, const CellRange& range, const Change& change) {
  // An empty change returns before touching anything, as restyle does.
  if (change.isEmpty()) return;
  // Maps each old style to its new one, so styleIndex runs once per old style and formats are
  // appended in the order cells are first met.
  std::map<int, int> derived;
  for (int r = range.start().row; r <= range.end().row; ++r) {
    for (int c = range.start().column; c <= range.end().column; ++c) {
      // An unstored position reads as a default Cell, so empty positions are restyled too.
      Cell cell = w.sheet(0).cells.get(CellAddress(r, c)).value_or(Cell());
      if (!derived.contains(cell.styleIndex))
        derived[cell.styleIndex] = w.styleIndex(cell.styleIndex, change);
      cell.styleIndex = derived[cell.styleIndex];
      // A cell left blank after restyling is erased rather than stored, which keeps empty style-0
      // positions unstored.
      if (cell.isBlank()) {
        w.mutableSheet(0).cells.erase(CellAddress(r, c));
      } else {
        w.mutableSheet(0).cells.set(CellAddress(r, c), cell);
      }
    }
  }
}

TEST(StyleChange, AgreesWithThePositionByPositionRule) {
  // The fixed seed makes the 300 rounds the same on every run.
  std::mt19937 random(7);
  const Change changes[] = {
      Change{.bold = true},
      Change{.horizontal = Change::Horizontal::general},
      Change{.vertical = Change::Vertical::top, .wrapText = false},
      Change{.fillColor = Change::Color::automatic()},
      Change{.numberFormat = "0.0", .italic = false},
  };
  for (int round = 0; round < 300; ++round) {
    Workbook w = book();
    w.styles.mutate().cellFormats.push_back(CellFormat{.verticalAlignment = "top"});
    w.styles.mutate().cellFormats.push_back(CellFormat{.fontID = 0, .horizontalAlignment = "left"});
    for (int k = 0; k < 6; ++k) {
      // Styles run 0 to 3 while only formats 0 to 2 exist, so index 3 takes the beyond-the-list
      // path.
      const int style = static_cast<int>(random() % 4);  // 3 lies beyond the formats
      const bool hasValue = random() % 2;
      Cell cell(hasValue ? CellValue::number(Decimal(k)) : CellValue::empty(), std::nullopt, style);
      // Blank cells are never set, so the sheet holds only what restyle would store. Positions
      // fall in A1:D4, and a later write to the same position replaces an earlier one.
      if (!cell.isBlank()) w.mutableSheet(0).cells.set(CellAddress(random() % 4, random() % 4), cell);
    }
    const CellRange target(CellAddress(random() % 4, random() % 4), CellAddress(random() % 4, random() % 4));
    const Change& change = changes[random() % std::size(changes)];
    // Both books start from the same copy, so equality also checks that restyle appends formats in
    // the same order as the reference.
    Workbook expected = w;
    restyleEveryPosition(expected, target, change);
    w.restyle(target, 0, change);
    ASSERT_EQ(w, expected) << "round " << round;
  }
}

TEST(StyleChange, AlignmentWords) {
  EXPECT_EQ(Change::horizontalFrom("center"), Change::Horizontal::center);
  // Matching is case-sensitive, and "middle" is not accepted as a vertical word.
  EXPECT_EQ(Change::horizontalFrom("Center"), std::nullopt);
  EXPECT_EQ(Change::verticalFrom("bottom"), Change::Vertical::bottom);
  EXPECT_EQ(Change::verticalFrom("middle"), std::nullopt);
}

TEST(StyleChange, NumberFormatIDs) {
  Workbook w = book();
  // A built-in code returns its built-in id without adding a custom entry.
  EXPECT_EQ(w.numberFormatID("0.00%"), 10);
  EXPECT_TRUE(w.styles->customNumberFormats.empty());
  // Custom ids start at 164, and a code already present returns its existing id.
  EXPECT_EQ(w.numberFormatID("0.0"), 164);
  EXPECT_EQ(w.numberFormatID("0.000"), 165);
  EXPECT_EQ(w.numberFormatID("0.0"), 164);

  w.styles.mutate().customNumberFormats = {{5, "a"}, {170, "b"}};
  EXPECT_EQ(w.numberFormatID("b"), 170);
  EXPECT_EQ(w.styles->customNumberFormats.size(), 2u);
  // A new id is one past the largest in use: 170 gives 171.
  EXPECT_EQ(w.numberFormatID("c"), 171);

  // A file that used the largest id: the new one is still unique.
  constexpr int largest = std::numeric_limits<int>::max();
  w.styles.mutate().customNumberFormats = {{164, "a"}, {165, "b"}, {largest, "z"}};
  // One past the largest would overflow, so the id 166 returned here is the next after the used
  // 164 and 165.
  EXPECT_EQ(w.numberFormatID("new"), 166);
  EXPECT_EQ(w.styles->customNumberFormats.size(), 4u);
}

TEST(StyleChange, NumberFormatThroughRestyle) {
  Workbook w = book();
  w.mutableSheet(0).cells.set(at("A1"), Cell(CellValue::number(Decimal(1))));
  w.restyle(range("A1"), 0, Change{.numberFormat = "0.0\"x\"", .bold = true});
  const int style = styleAt(w, "A1");
  EXPECT_EQ(w.styles->formatCode(style), "0.0\"x\"");
  // The quoted code is not built in, so in this fresh book it takes the first custom id, 164.
  EXPECT_EQ(w.styles->numberFormatID(style), 164);
}

TEST(StyleChange, WholeColumnsRestyleStoredCellsOnly) {
  Workbook w = book();
  w.mutableSheet(0).cells.set(CellAddress(4, 1), Cell(CellValue::text("b5")));
  w.mutableSheet(0).cells.set(CellAddress(CellAddress::maxRows - 1, 2), Cell(CellValue::text("last")));
  // The two whole columns span every row, yet only the two stored cells are restyled and no empty
  // position becomes stored.
  w.restyle(CellRange::columns({1, 2}), 0, Change{.bold = true});
  EXPECT_EQ(w.sheet(0).cells.count(), 2);
  EXPECT_EQ(w.sheet(0).cells.find(CellAddress(4, 1))->styleIndex, 1);
  EXPECT_EQ(w.sheet(0).cells.find(CellAddress(CellAddress::maxRows - 1, 2))->styleIndex, 1);

  // The whole sheet likewise; a range that stops short of the last row still
  // styles its empty positions.
  w.restyle(CellRange::columns({0, CellAddress::maxColumns - 1}), 0, Change{.italic = true});
  EXPECT_EQ(w.sheet(0).cells.count(), 2);
  w.restyle(CellRange(CellAddress(0, 0), CellAddress(1, 0)), 0, Change{.italic = true});
  // The two empty positions A1 and A2 are now stored with the italic style.
  EXPECT_EQ(w.sheet(0).cells.count(), 4);
}

}  // namespace
}  // namespace tavlo::StyleChangeTests
