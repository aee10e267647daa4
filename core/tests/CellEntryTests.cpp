/*
 * Tests how a Workbook takes cell entry, paste and content clearing. Input reaches the sheet
 * through Workbook::enter (a parsed CellInput) or Workbook::paste (raw texts it parses itself).
 * Both choose a style index, send a merged address to its merge's top-left cell, and then store,
 * replace or drop the Cell. Each test starts from book(), edits sheet 0 through mutableSheet and
 * reads cells back with cellAt. The expected style indices count on the two cell formats book()
 * installs, so the first format a test adds lands at index 2.
 */
#include <gtest/gtest.h>

#include "A1.h"
#include "core/formats/CellInput.h"
#include "core/model/Workbook.h"

namespace tavlo::CellEntryTests {
namespace {

using Format = CellInput::SuggestedFormat;

// Dereferences the parse result without checking it, so callers must pass a text that
// Decimal::fromString accepts.
Decimal number(const char* text) {
  return *Decimal::fromString(text);
}

// One sheet, the default cell format and, at index 1, one with number format 2.
Workbook book() {
  StyleTable styles;
  // Index 0 is the default format and index 1 carries number format 2; suggestions that need a new
  // format append after these two.
  styles.cellFormats = {CellFormat{}, CellFormat{.numberFormatID = 2}};
  styles.fonts = StyleTable::defaultFonts();
  styles.fills = StyleTable::defaultFills();
  styles.borders = StyleTable::defaultBorders();
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "S");
  // The 1900 date system is what parse gets through w.dateSystem unless a test changes it.
  return Workbook(std::move(sheets), styles, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// Returns null when no cell is stored at the address, which lets tests tell a removed cell apart
// from one left with an empty value.
const Cell* cellAt(const Workbook& w, const char* a1) {
  return w.sheet(0).cells.find(at(a1));
}

// Entering a formula over a number drops the value, stores the formula as pending and keeps the
// cell's style.
TEST(CellEntry, FormulaKeepsStyleAndStartsPending) {
  Workbook w = book();
  // B2 starts with value 7 and style index 1, so the test can see the value go and the style stay.
  w.mutableSheet(0).cells.set(at("B2"), Cell(CellValue::number(Decimal(7)), std::nullopt, 1));
  w.enter(CellInput::formula("A1+1"), at("B2"), 0);
  const Cell* cell = cellAt(w, "B2");
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->value.isEmpty());
  ASSERT_TRUE(cell->hasFormula());
  EXPECT_EQ(*cell->formula(), CellFormula("A1+1"));
  EXPECT_TRUE(cell->formula()->status.isPending());
  EXPECT_EQ(cell->styleIndex, 1);
}

// A suggested number format applies only when the cell's current format has a general number
// format.
TEST(CellEntry, SuggestedFormatOnlyForGeneralCells) {
  Workbook w = book();
  // A1 is unstored, so its base is format 0; suggestion 9 appends CellFormat{9}, which becomes
  // index 2.
  w.enter(CellInput::number(Decimal(5), Format::builtin(9)), at("A1"), 0);
  ASSERT_EQ(w.styles->cellFormats.size(), 3u);
  EXPECT_EQ(w.styles->cellFormats[2], CellFormat{.numberFormatID = 9});
  EXPECT_EQ(cellAt(w, "A1")->styleIndex, 2);
  EXPECT_EQ(cellAt(w, "A1")->value, CellValue::number(Decimal(5)));

  // Reused for another unstyled cell.
  w.enter(CellInput::number(Decimal(6), Format::builtin(9)), at("A2"), 0);
  // An equal format already exists, so it is reused and nothing is appended.
  EXPECT_EQ(w.styles->cellFormats.size(), 3u);
  EXPECT_EQ(cellAt(w, "A2")->styleIndex, 2);

  // A cell already formatted (number format 2) keeps its style for a date.
  w.mutableSheet(0).cells.set(at("B1"), Cell(CellValue(), std::nullopt, 1));
  w.enter(CellInput::number(Decimal(45293), Format::builtin(14)), at("B1"), 0);
  EXPECT_EQ(cellAt(w, "B1")->styleIndex, 1);
  EXPECT_EQ(w.styles->cellFormats.size(), 3u);

  // No suggestion never changes the style.
  w.enter(CellInput::number(Decimal(1)), at("A1"), 0);
  EXPECT_EQ(cellAt(w, "A1")->styleIndex, 2);
}

// LibreOffice's default cell format is the custom code "General" (id 164):
// typed and pasted dates, percentages and grouped numbers get their format
// there as in a cell without one; a real custom format is kept.
TEST(CellEntry, CustomGeneralCodeCountsAsGeneral) {
  // Each case pairs a typed text with the builtin format id parse suggests for it: a date, a
  // percentage and a grouped number.
  struct Case {
    const char* typed;
    int format;
  } cases[] = {{"2026-04-01", 14}, {"15%", 9}, {"1,234.5", 4}};
  // The three spellings must all count as general, so the code comparison ignores case.
  for (const char* code : {"General", "GENERAL", "general"}) {
    Workbook w = book();
    auto& styles = w.styles.mutate();
    styles.customNumberFormats[164] = code;
    styles.customNumberFormats[165] = "0.0";
    // These become cell formats 2 (number format 164, the general code) and 3 (number format 165,
    // code "0.0").
    styles.cellFormats.push_back(CellFormat{.numberFormatID = 164, .fontID = 0});
    styles.cellFormats.push_back(CellFormat{.numberFormatID = 165});
    // Each case uses its own row: column A is typed, column B pasted and column C keeps its custom
    // format.
    int row = 1;
    for (const Case& c : cases) {
      const std::string typed = "A" + std::to_string(row), pasted = "B" + std::to_string(row);
      const std::string kept = "C" + std::to_string(row++);
      w.mutableSheet(0).cells.set(at(typed.c_str()), Cell(CellValue(), std::nullopt, 2));
      w.mutableSheet(0).cells.set(at(pasted.c_str()), Cell(CellValue(), std::nullopt, 2));
      w.mutableSheet(0).cells.set(at(kept.c_str()), Cell(CellValue(), std::nullopt, 3));
      w.enter(CellInput::parse(c.typed, w.dateSystem), at(typed.c_str()), 0);
      // paste parses the text itself, so its result must match enter with an explicit parse.
      w.paste({{c.typed}}, at(pasted.c_str()), 0);
      w.enter(CellInput::parse(c.typed, w.dateSystem), at(kept.c_str()), 0);
      for (const std::string& a1 : {typed, pasted}) {
        // numberFormatID turns a style index into its number format id; for "2026-04-01" both
        // cells must end on 14.
        EXPECT_EQ(w.styles->numberFormatID(cellAt(w, a1.c_str())->styleIndex), c.format)
            << c.typed << " " << code;
      }
      // Format 3 has a real custom code, so the suggestion is ignored and index 3 stays.
      EXPECT_EQ(cellAt(w, kept.c_str())->styleIndex, 3) << c.typed;
    }
  }
}

// A custom suggestion registers its code once under the next custom id, here 164, and later uses
// find that code and reuse the same style.
TEST(CellEntry, CustomSuggestionAddsNumberFormatOnce) {
  Workbook w = book();
  const std::string yen = "\"\xC2\xA5\"#,##0";
  w.enter(CellInput::number(Decimal(1234), Format::custom(yen)), at("A1"), 0);
  w.enter(CellInput::number(Decimal(99), Format::custom(yen)), at("A2"), 0);
  // The second entry finds yen already stored and adds no second id.
  ASSERT_EQ(w.styles->customNumberFormats.size(), 1u);
  EXPECT_EQ(w.styles->customNumberFormats.at(164), yen);
  EXPECT_EQ(cellAt(w, "A1")->styleIndex, cellAt(w, "A2")->styleIndex);
  EXPECT_EQ(w.styles->cellFormats[static_cast<std::size_t>(cellAt(w, "A1")->styleIndex)].numberFormatID, 164);
}

// styleIndex(base, suggestion) treats a base outside the table as the default format and copies
// every other field of a valid base.
TEST(CellEntry, StyleIndexBasedOnUnknownIndexStartsFromDefault) {
  Workbook w = book();
  // Format 1 now differs from a plain {numberFormatID = 2}, so the call below cannot reuse it.
  w.styles.mutate().cellFormats[1].wrapText = true;
  // Base -1 falls back to format 0; with number format 2 no equal entry is left, so {2} is
  // appended at index 2.
  EXPECT_EQ(w.styleIndex(-1, Format::builtin(2)), 2);
  // Base 99 also falls back to format 0; suggestion 0 gives the default format itself, so nothing
  // is appended.
  EXPECT_EQ(w.styleIndex(99, Format::builtin(0)), 0);
  EXPECT_EQ(w.styles->cellFormats[2], CellFormat{.numberFormatID = 2});
  // The base's other fields carry over.
  const int wrapped = w.styleIndex(1, Format::builtin(10));
  EXPECT_EQ(w.styles->cellFormats[static_cast<std::size_t>(wrapped)],
            (CellFormat{.numberFormatID = 10, .wrapText = true}));
}

// Clearing keeps a styled cell as an empty value with its style and removes an unstyled one;
// entering an empty value behaves like a clear.
TEST(CellEntry, ClearingAndEmptyValues) {
  Workbook w = book();
  auto& cells = w.mutableSheet(0).cells;
  // Style index 3 lies past book()'s two formats, yet clearing keeps it unchanged.
  cells.set(at("A1"), Cell(CellValue::text("x"), std::nullopt, 3));
  cells.set(at("A2"), Cell(CellValue::text("y")));
  cells.set(at("A3"), Cell(CellValue::text("z")));
  w.enter(CellInput::clear(), at("A1"), 0);
  w.enter(CellInput::clear(), at("A2"), 0);
  w.enter(CellInput::value(CellValue()), at("A3"), 0);
  EXPECT_EQ(*cellAt(w, "A1"), Cell(CellValue(), std::nullopt, 3));
  EXPECT_EQ(cellAt(w, "A2"), nullptr);
  EXPECT_EQ(cellAt(w, "A3"), nullptr);
}

// Entering the stored value again, or clearing an address with no cell, must leave the workbook
// untouched.
TEST(CellEntry, EnteringWhatIsStoredKeepsSharing) {
  Workbook w = book();
  w.enter(CellInput::value(CellValue::text("same")), at("C3"), 0);
  // The copy shares sheet storage with w until one of them writes.
  const Workbook before = w;
  w.enter(CellInput::value(CellValue::text("same")), at("C3"), 0);
  w.enter(CellInput::clear(), at("D4"), 0);
  EXPECT_EQ(w, before);
  // Shared storage shows that no write happened at all, not just that the contents match.
  EXPECT_TRUE(w.sheets.sharesStorageWith(before.sheets));
}

// F1:G1 comes first in the list but does not hold C3; B2:D4 does, so the value goes to B2.
TEST(CellEntry, MergedAddressWritesTopLeft) {
  Workbook w = book();
  w.mutableSheet(0).merges.mutate() = {range("F1:G1"), range("B2:D4")};
  w.enter(CellInput::value(CellValue::text("in")), at("C3"), 0);
  EXPECT_EQ(cellAt(w, "B2")->value, CellValue::text("in"));
  EXPECT_EQ(cellAt(w, "C3"), nullptr);
}

// Rows may have different lengths; a missing text writes nothing, and texts that land past the
// sheet's last row or column are dropped.
TEST(CellEntry, PasteParsesEachTextAndDropsWhatFallsOff) {
  Workbook w = book();
  w.paste({{"1", "2"}, {"x"}}, at("A1"), 0);
  EXPECT_EQ(cellAt(w, "A1")->value, CellValue::number(Decimal(1)));
  EXPECT_EQ(cellAt(w, "B1")->value, CellValue::number(Decimal(2)));
  EXPECT_EQ(cellAt(w, "A2")->value, CellValue::text("x"));
  // Row 2 has only one text, so B2 stays unstored and three cells remain.
  EXPECT_EQ(w.sheet(0).cells.count(), 3);

  Workbook edge = book();
  // Starting on the last row at column 16382, "b" lands on column 16383, "c" falls past the last
  // column and the row holding "d" falls past the last row.
  edge.paste({{"a", "b", "c"}, {"d"}}, CellAddress(CellAddress::maxRows - 1, 16'382), 0);
  EXPECT_EQ(edge.sheet(0).cells.count(), 2);
  EXPECT_EQ(edge.sheet(0).cells.find(CellAddress(CellAddress::maxRows - 1, 16'383))->value,
            CellValue::text("b"));
}

TEST(CellEntry, PasteUsesTheWorkbookDateSystemAndMerges) {
  Workbook w = book();
  // The 1904 system changes the serial that pasted dates get.
  w.dateSystem = DateSystem::from1904;
  w.mutableSheet(0).merges.mutate() = {range("A1:B1")};
  w.paste({{"2024-02-29", "last", ""}, {"=A1*2", "12.5%"}}, at("A1"), 0);
  // Both texts of row 1 land in the merge's top-left cell; the last one stays.
  EXPECT_EQ(cellAt(w, "A1")->value, CellValue::text("last"));
  EXPECT_EQ(cellAt(w, "B1"), nullptr);
  EXPECT_EQ(cellAt(w, "C1"), nullptr);  // the empty text clears
  EXPECT_EQ(cellAt(w, "A2")->formula()->source, "A1*2");
  // A percentage text is divided by 100: 12.5% becomes 0.125.
  EXPECT_EQ(cellAt(w, "B2")->value, CellValue::number(number("0.125")));

  Workbook dates = book();
  dates.dateSystem = DateSystem::from1904;
  dates.paste({{"2024-02-29"}}, at("A1"), 0);
  // The 1900 serial of this date is 45351; the 1904 system subtracts 1462, giving 43889.
  EXPECT_EQ(dates.sheet(0).cells.find(at("A1"))->value, CellValue::number(Decimal(43889)));
}

// Pasting over many merges, overlapping and tall ones included, puts each text
// where entering it alone would: the top-left cell of the first merge that
// holds its cell.
TEST(CellEntry, PasteOverManyMergesMatchesEnteringEachText) {
  Workbook w = book();
  std::vector<CellRange> merges;
  // Builds 20 row bands by 3 column bands, 60 merges of 2 rows by 3 columns (A1:C2, E1:G2, I1:K2,
  // then A4:C5 and so on), so column D and rows 3, 6, 9 and onward lie outside them.
  for (int r = 0; r < 60; r += 3) {
    for (int c = 0; c < 12; c += 4) merges.push_back(CellRange(CellAddress(r, c), CellAddress(r + 1, c + 2)));
  }
  merges.push_back(range("C5:E40"));  // overlaps the small ones; later in the list, so they win
  merges.insert(merges.begin(), range("K10:K1000"));  // tall and first: wins over what it covers
  // This merge spans the full column height, but the paste reaches only 70 rows.
  merges.push_back(range("M1:N1048576"));
  w.mutableSheet(0).merges.mutate() = merges;
  std::vector<std::vector<std::string>> texts;
  // 70 rows by 16 columns cover the small merges, rows past them and columns up to P.
  for (int r = 0; r < 70; ++r) {
    texts.emplace_back();
    for (int c = 0; c < 16; ++c) texts.back().push_back("t" + std::to_string(r) + "_" + std::to_string(c));
  }
  // The copy is taken before the paste and then takes each text by enter in row-major order, so
  // the last text sent to a cell stays.
  Workbook oneByOne = w;
  w.paste(texts, at("A1"), 0);
  for (int r = 0; r < 70; ++r) {
    for (int c = 0; c < 16; ++c)
      oneByOne.enter(CellInput::parse(texts[r][c], oneByOne.dateSystem), CellAddress(r, c), 0);
  }
  EXPECT_EQ(w, oneByOne);
  // t69_10 is the text of row 70, column K, the last one in order whose cell lies inside
  // K10:K1000.
  EXPECT_EQ(cellAt(w, "K10")->value, CellValue::text("t69_10"));
  // Column index 13 is N, the right column of M1:N1048576, so t69_13 is the last text sent to M1.
  EXPECT_EQ(cellAt(w, "M1")->value, CellValue::text("t69_13"));
  // Column D lies outside the small merges, so its cells of rows 5...40 go to C5.
  EXPECT_EQ(cellAt(w, "C5")->value, CellValue::text("t39_3"));
}

// clearContents clears each cell in the range where it stands, without redirecting to a merge,
// keeps styled cells as empty values and removes unstyled ones.
TEST(CellEntry, ClearContentsKeepsStylesAndIgnoresMerges) {
  Workbook w = book();
  auto& cells = w.mutableSheet(0).cells;
  cells.set(at("A1"), Cell(CellValue::text("kept")));
  cells.set(at("B2"), Cell(CellValue::number(Decimal(1)), std::nullopt, 1));
  // C2 holds only a formula with style 0, so clearing leaves nothing and the cell is removed.
  cells.set(at("C2"), Cell(CellValue(), CellFormula("A1"), 0));
  cells.set(at("D2"), Cell(CellValue::text("outside")));
  w.mutableSheet(0).merges.mutate() = {range("A1:C3")};
  w.clearContents(range("B2:C2"), 0);
  EXPECT_EQ(*cellAt(w, "B2"), Cell(CellValue(), std::nullopt, 1));
  EXPECT_EQ(cellAt(w, "C2"), nullptr);
  EXPECT_EQ(cellAt(w, "A1")->value, CellValue::text("kept"));
  EXPECT_EQ(cellAt(w, "D2")->value, CellValue::text("outside"));

  const Workbook before = w;
  w.clearContents(range("E5:F9"), 0);
  w.clearContents(range("B2:B2"), 0);  // only a style is left there
  EXPECT_EQ(w, before);
  // Neither clear changed anything, so no storage was copied.
  EXPECT_TRUE(w.sheets.sharesStorageWith(before.sheets));
}

// Whole-column ranges run down to maxRows; the cell on the last row shows the clear reaches it.
TEST(CellEntry, ClearingWholeColumnsAndSheetCostsTheStoredCells) {
  Workbook w = book();
  auto& cells = w.mutableSheet(0).cells;
  cells.set(CellAddress(0, 2), Cell(CellValue::text("top")));
  cells.set(CellAddress(CellAddress::maxRows - 1, 2), Cell(CellValue::text("bottom"), std::nullopt, 1));
  cells.set(CellAddress(5, 3), Cell(CellValue::text("beside")));
  // In column C the top cell goes, the bottom one keeps style 1 with an empty value, and D6 is
  // untouched, leaving 2 cells.
  w.clearContents(CellRange::columns({2, 2}), 0);
  EXPECT_EQ(w.sheet(0).cells.count(), 2);
  EXPECT_EQ(w.sheet(0).cells.find(CellAddress(CellAddress::maxRows - 1, 2))->value, CellValue());
  // Every column now: D6 is removed and only the styled empty cell stays.
  w.clearContents(CellRange::columns({0, CellAddress::maxColumns - 1}), 0);
  EXPECT_EQ(w.sheet(0).cells.count(), 1);  // the style-only cell
}

}  // namespace
}  // namespace tavlo::CellEntryTests
