/*
 * Unit tests for inserting and deleting rows and columns in a Workbook, each built by hand on one
 * or two sheets. Helpers make value, formula and style-only cells, build books from sheet names,
 * and read a formula source back. A refusal helper checks that a refused shift throws
 * StructureEditError and leaves the workbook equal to its copy. Cases cover refusals, reference
 * rewriting and the report of updated and broken formulas, and how cells, rich text, merges,
 * frozen panes, row and column formats, outline levels and styles move with their lines.
 */
#include <gtest/gtest.h>

#include "A1.h"
#include "core/editing/StructureEdit.h"
#include "core/model/KeptMarkup.h"
#include "core/model/Workbook.h"

namespace tavlo::StructureEditTests {
namespace {

Cell number(int n) {
  return Cell(CellValue::number(Decimal(n)));
}
Cell formula(std::string source, std::optional<CellRange> array = std::nullopt) {
  // The stored value is always 1. An array range makes the cell the master of an array formula
  // over that range.
  return Cell(CellValue::number(Decimal(1)), CellFormula(std::move(source), std::nullopt, array));
}
Cell styled(int style) {
  // A cell with no value and no formula, only a style index.
  return Cell(CellValue::empty(), std::nullopt, style);
}

Workbook book(std::initializer_list<const char*> names) {
  std::vector<Sheet> sheets;
  // Sheet ids run from 1 in the listed order.
  std::int64_t id = 1;
  for (const char* name : names) sheets.emplace_back(id++, name);
  return Workbook(std::move(sheets), StyleTable{}, DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

std::string source(const Workbook& workbook, std::size_t sheet, const char* a1) {
  const Cell* cell = workbook.sheet(sheet).cells.find(at(a1));
  return cell && cell->formula() ? cell->formula()->source : "<none>";
}

// Returns the thrown error for the caller to compare. If nothing is thrown it records a failure
// and returns wouldPushContentOffSheet only to satisfy the return type.
StructureEditError refusal(Workbook& workbook, const LineShift& shift, std::size_t sheet) {
  const Workbook before = workbook;
  try {
    workbook.shiftLines(shift, sheet);
  } catch (const StructureEditError& error) {
    EXPECT_EQ(workbook, before) << "a refused edit changed the workbook";
    return error;
  }
  ADD_FAILURE() << "the edit was not refused";
  return StructureEditError::wouldPushContentOffSheet();
}

TEST(StructureEdit, InsertionRefusesToPushContentOffTheSheet) {
  Workbook workbook = book({"Data"});
  // A value in the very last row: inserting any row above it would push it off the sheet.
  workbook.mutableSheet(0).cells.set(CellAddress(CellAddress::maxRows - 1, 3), number(1));
  EXPECT_EQ(refusal(workbook, LineShift::insert(1, 0, SheetAxis::rows), 0),
            StructureEditError::wouldPushContentOffSheet());
  // Lines above the insertion point count too when they are among the last ones.
  EXPECT_EQ(refusal(workbook, LineShift::insert(5, CellAddress::maxRows - 2, SheetAxis::rows), 0),
            StructureEditError::wouldPushContentOffSheet());

  Workbook styledOnly = book({"Data"});
  // A cell holding only a style in the last row does not block the insertion. It is dropped, which
  // leaves one cell, with A1's value now in A2.
  styledOnly.mutableSheet(0).cells.set(CellAddress(CellAddress::maxRows - 1, 3), styled(4));
  styledOnly.mutableSheet(0).cells.set(at("A1"), number(7));
  styledOnly.insert(1, SheetAxis::rows, 0, 0);
  EXPECT_EQ(styledOnly.sheet(0).cells.count(), 1);
  EXPECT_EQ(styledOnly.sheet(0).cells.get(at("A2")), number(7));
}

TEST(StructureEdit, ArrayFormulasAreNeverCut) {
  // An array formula over rows 3...7 (A4:B8), its master cell in A4.
  const CellRange array = range("A4:B8");
  Workbook base = book({"Data"});
  base.mutableSheet(0).cells.set(at("A4"), formula("C1:D5*2", array));
  struct Case {
    LineShift shift;
    bool refused;
    std::optional<CellAddress> master;
    std::optional<CellRange> array;
  };
  // Each case gives the shift, whether it is refused, and otherwise where the master lands, or
  // nullopt when the sheet ends up empty, and its new range. The array covers zero-based rows 3 to
  // 7 and columns 0 to 1. Inserting at row 5 or at column 1 falls inside it, and deleting rows 4
  // to 5 or 2 to 4 covers only part of it. Inserting at row 3 moves it down whole, and at row 8 it
  // stays. Deleting all of rows 3 to 7 or more removes it.
  const std::vector<Case> cases = {
      {LineShift::insert(1, 5, SheetAxis::rows), true, {}, {}},
      {LineShift::insert(1, 3, SheetAxis::rows), false, at("A5"), range("A5:B9")},
      {LineShift::insert(1, 8, SheetAxis::rows), false, at("A4"), array},
      {LineShift::remove({4, 5}, SheetAxis::rows), true, {}, {}},
      {LineShift::remove({2, 4}, SheetAxis::rows), true, {}, {}},
      {LineShift::remove({3, 7}, SheetAxis::rows), false, std::nullopt, {}},
      {LineShift::remove({2, 9}, SheetAxis::rows), false, std::nullopt, {}},
      {LineShift::insert(1, 1, SheetAxis::columns), true, {}, {}},
  };
  for (const Case& c : cases) {
    Workbook workbook = base;
    if (c.refused) {
      EXPECT_EQ(refusal(workbook, c.shift, 0), StructureEditError::splitsArrayFormula(array));
      continue;
    }
    workbook.shiftLines(c.shift, 0);
    if (!c.master) {
      EXPECT_TRUE(workbook.sheet(0).cells.isEmpty());
      continue;
    }
    const Cell* master = workbook.sheet(0).cells.find(*c.master);
    ASSERT_TRUE(master && master->formula());
    EXPECT_EQ(master->formula()->arrayRange, c.array);
  }
}

// A data table (B4:B7 filled from the formula in B3 and the values in
// A4:A7, its input cell B1) follows every shift as formulas do: its range
// and input are references, rewritten like a formula's, its element moves
// with its cell. A shift that cuts through it, the formula row and the
// values' column included, is refused.
TEST(StructureEdit, DataTablesFollowShiftsAsFormulasDo) {
  // Builds a cell whose formula keeps a data-table element. The element's attributes are stored as
  // ordered name/value pairs: ref is the table range and r1 the input cell, together with the
  // element's own address.
  const auto table = [](std::string ref, std::string input, const char* at) {
    KeptDataTable element{
        {{"t", "dataTable"}, {"ref", std::move(ref)}, {"dt2D", "0"}, {"dtr", "0"}, {"r1", std::move(input)}},
        tavlo::at(at)};
    CellFormula formula("", CellValue::number(Decimal(10)));
    formula.kept = Ref<const KeptFormulaMarkup>::make(KeptFormulaMarkup{{}, "", std::move(element)});
    return Cell(CellValue::number(Decimal(10)), std::move(formula));
  };
  Workbook base = book({"Data"});
  base.mutableSheet(0).cells.set(at("B4"), table("B4:B7", "B1", "B4"));
  struct Case {
    const char* what;
    LineShift shift;
    const char* master;  // where the table's cell goes; "" refused
    // ref and input are the expected attribute texts after the shift; broken says whether one
    // formula must be reported broken.
    const char* ref = "";
    const char* input = "";
    bool broken = false;
  };
  // Cases whose master is empty are refused. Example: inserting at zero-based row 3 lands between
  // the formula row B3 and the table B4:B7. Deleting row 0 instead removes the input B1: the table
  // moves up to B3:B6 and its input becomes "#REF!".
  const Case cases[] = {
      {"a row above its input", LineShift::insert(1, 0, SheetAxis::rows), "B5", "B5:B8", "B2"},
      {"a row between it and its input", LineShift::insert(2, 1, SheetAxis::rows), "B6", "B6:B9", "B1"},
      {"a row below it", LineShift::insert(1, 7, SheetAxis::rows), "B4", "B4:B7", "B1"},
      {"a column before its values", LineShift::insert(1, 0, SheetAxis::columns), "C4", "C4:C7", "C1"},
      {"its input's row deleted", LineShift::remove({0, 0}, SheetAxis::rows), "B3", "B3:B6", "#REF!", true},
      {"its input's column deleted", LineShift::remove({1, 1}, SheetAxis::columns), "", "", ""},
      {"a row inside it", LineShift::insert(1, 5, SheetAxis::rows), ""},
      {"a row between it and its formulas", LineShift::insert(1, 3, SheetAxis::rows), ""},
      {"its formulas' row deleted", LineShift::remove({2, 2}, SheetAxis::rows), ""},
      {"a column between it and its values", LineShift::insert(1, 1, SheetAxis::columns), ""},
      {"rows deleted across its end", LineShift::remove({6, 8}, SheetAxis::rows), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workbook workbook = base;
    if (std::string_view(c.master).empty()) {
      // Every refusal names the same range, A3:B7. That is the table B4:B7 together with the
      // formula row 3 and the values' column A.
      EXPECT_EQ(refusal(workbook, c.shift, 0), StructureEditError::splitsDataTable(range("A3:B7")));
      continue;
    }
    const StructureEditReport report = workbook.shiftLines(c.shift, 0);
    const Cell* cell = workbook.sheet(0).cells.find(at(c.master));
    ASSERT_TRUE(cell && cell->formula() && cell->formula()->kept && cell->formula()->kept->dataTable);
    const KeptDataTable& moved = *cell->formula()->kept->dataTable;
    EXPECT_EQ(moved.at, at(c.master));
    EXPECT_EQ(moved.attributes,
              (std::vector<std::pair<std::string, std::string>>{
                  {"t", "dataTable"}, {"ref", c.ref}, {"dt2D", "0"}, {"dtr", "0"}, {"r1", c.input}}));
    // Only the case whose input was deleted reports a broken formula.
    EXPECT_EQ(report.brokenFormulas.size(), c.broken ? 1u : 0u);
  }
}

TEST(StructureEdit, DeletedReferencesBreakAndAreReported) {
  Workbook workbook = book({"Data"});
  // Deleting zero-based row 2 breaks C1's A3, shifts D1's A4 up to A3, and removes A3 itself along
  // with its row. updatedFormulas therefore counts C1 and D1, and only C1 is listed as broken.
  workbook.mutableSheet(0).cells.set(at("C1"), formula("A3*2"));
  workbook.mutableSheet(0).cells.set(at("D1"), formula("A4+1"));
  workbook.mutableSheet(0).cells.set(at("A3"), formula("A1"));  // deleted with its row
  const StructureEditReport report = workbook.deleteLines({2, 2}, SheetAxis::rows, 0);
  EXPECT_EQ(source(workbook, 0, "C1"), "#REF!*2");
  EXPECT_EQ(source(workbook, 0, "D1"), "A3+1");
  EXPECT_EQ(report.updatedFormulas, 2);
  EXPECT_EQ(report.brokenFormulas, (std::vector<FormulaLocation>{{0, at("C1")}}));
}

TEST(StructureEdit, BrokenFormulasOnTheEditedSheetAreListedWhereTheyMoved) {
  Workbook workbook = book({"Data", "Other"});
  // Deleting rows 2 and 3 moves the edited sheet's B5 up to B3, where it is reported. Other's B5
  // stays put but is broken through its Data! reference.
  workbook.mutableSheet(0).cells.set(at("B5"), formula("A2"));
  workbook.mutableSheet(1).cells.set(at("B5"), formula("Data!A2"));
  const StructureEditReport report = workbook.deleteLines({1, 2}, SheetAxis::rows, 0);
  EXPECT_EQ(report.brokenFormulas, (std::vector<FormulaLocation>{{0, at("B3")}, {1, at("B5")}}));
  EXPECT_EQ(source(workbook, 0, "B3"), "#REF!");
  EXPECT_EQ(source(workbook, 1, "B5"), "Data!#REF!");
}

TEST(StructureEdit, OtherSheetsFollowOnlyReferencesNamingTheSheet) {
  Workbook workbook = book({"Data", "Other"});
  // Two rows inserted at zero-based row 4. Data!A10 and 'DATA'!A1:A20 name the edited sheet, so
  // A10 becomes A12 and A20 becomes A22 while A1 stays. Plain A10 belongs to Other and is left
  // alone.
  Cell reader = formula("Data!A10+A10+'DATA'!A1:A20");
  reader.value = CellValue::number(Decimal(42));
  reader.styleIndex = 3;
  workbook.mutableSheet(1).cells.set(at("C3"), reader);
  workbook.mutableSheet(1).cells.set(at("C4"), formula("A10+'oops"));  // unreadable, no name: ignored
  const StructureEditReport report = workbook.insert(2, SheetAxis::rows, 4, 0);
  EXPECT_EQ(source(workbook, 1, "C3"), "Data!A12+A10+'DATA'!A1:A22");
  const Cell* moved = workbook.sheet(1).cells.find(at("C3"));
  // Only the formula text changes; the cached value and the style index are kept.
  EXPECT_EQ(moved->value, CellValue::number(Decimal(42)));
  EXPECT_EQ(moved->styleIndex, 3);
  EXPECT_EQ(source(workbook, 1, "C4"), "A10+'oops");
  // Only C3 counts as updated; the unreadable C4 is neither counted nor broken.
  EXPECT_EQ(report.updatedFormulas, 1);
  EXPECT_TRUE(report.brokenFormulas.empty());
}

TEST(StructureEdit, UnreadableFormulasThatMayNameTheSheetRefuseTheEdit) {
  Workbook workbook = book({"Data", "Other"});
  // Unreadable, but its text names the edited sheet in other case, so the edit is refused and the
  // error names the sheet and cell.
  workbook.mutableSheet(1).cells.set(at("B7"), formula("data!A1+'oops"));
  EXPECT_EQ(refusal(workbook, LineShift::insert(1, 0, SheetAxis::rows), 0),
            StructureEditError::unreadableFormula("Other", at("B7")));

  Workbook local = book({"Data"});
  // An unreadable formula on the edited sheet itself is refused even though it names no sheet.
  local.mutableSheet(0).cells.set(at("A2"), formula("SUM(Table1[x])"));
  EXPECT_EQ(refusal(local, LineShift::insert(1, 0, SheetAxis::rows), 0),
            StructureEditError::unreadableFormula("Data", at("A2")));

  Workbook names = book({"Data"});
  // An unreadable defined name refuses the edit too, and the error carries the name instead of a
  // cell.
  names.definedNames.mutate().push_back({"Broken", "Data!A1+'x", std::nullopt, {}});
  EXPECT_EQ(refusal(names, LineShift::insert(1, 0, SheetAxis::rows), 0),
            StructureEditError::unreadableName("Broken"));
}

TEST(StructureEdit, DefinedNamesFollowButAreNotCounted) {
  Workbook workbook = book({"Data", "Other"});
  workbook.definedNames.mutate() = {
      {"Total", "Data!$B$2:$B$9", std::nullopt, {}},
      {"Elsewhere", "Other!$B$2", std::nullopt, {}},
      {"Local", "$B$2", 0, {}},  // no sheet: defined names are never local
  };
  // Deleting column B removes the whole of Total's $B$2:$B$9, so it becomes "Data!#REF!". The
  // report stays empty, because defined names are neither counted as updated nor listed as broken.
  const StructureEditReport report = workbook.deleteLines({1, 1}, SheetAxis::columns, 0);
  EXPECT_EQ((*workbook.definedNames)[0].formula, "Data!#REF!");
  EXPECT_EQ((*workbook.definedNames)[1].formula, "Other!$B$2");
  EXPECT_EQ((*workbook.definedNames)[2].formula, "$B$2");
  EXPECT_EQ(report, StructureEditReport{});
}

TEST(StructureEdit, CellsAndRichTextMoveWithTheirLines) {
  Workbook workbook = book({"Data"});
  Sheet& sheet = workbook.mutableSheet(0);
  sheet.cells.set(at("A1"), number(1));
  sheet.cells.set(at("C2"), number(2));
  sheet.cells.set(at("D2"), number(3));
  sheet.richTextSources.set(at("C2"), 5);
  // Two columns inserted before B: C2 moves to E2 and D2 to F2, A1 stays, and C2's rich-text entry
  // moves to E2.
  workbook.insert(2, SheetAxis::columns, 1, 0);
  const Sheet& after = workbook.sheet(0);
  EXPECT_EQ(after.cells.count(), 3);
  EXPECT_EQ(after.cells.get(at("A1")), number(1));
  EXPECT_EQ(after.cells.get(at("E2")), number(2));
  EXPECT_EQ(after.cells.get(at("F2")), number(3));
  EXPECT_EQ(after.richTextSources.get(at("E2")), 5);
  EXPECT_EQ(after.richTextSources.count(), 1);

  // Deleting columns A to D removes A1, and E2 slides to A2 together with its rich text.
  workbook.deleteLines({0, 3}, SheetAxis::columns, 0);
  EXPECT_EQ(workbook.sheet(0).cells.get(at("A2")), number(2));
  EXPECT_EQ(workbook.sheet(0).richTextSources.get(at("A2")), 5);
}

// A sheet of many grid leaves: the cells of every shift land where LineShift
// sends them, moved whole leaves included; an array formula and a rewritten
// formula inside the moved part follow; nothing moving keeps the same grid.
TEST(StructureEdit, LargeSheetsMoveWhatTheShiftMovesAndShareTheRest) {
  Workbook base = book({"Data"});
  Sheet& sheet = base.mutableSheet(0);
  // 3000 rows of four cells, appended in order, enough for the grid to use many leaves.
  constexpr int rows = 3000;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 4; ++c) sheet.cells.append(r, c, number(r * 10 + c));
  }
  sheet.cells.set(at("E2500"), formula("A2500:B2501*2", range("E2500:F2501")));
  sheet.cells.set(at("G2900"), formula("A2950+1"));
  sheet.richTextSources.set(at("B2800"), 3);

  const std::vector<LineShift> shifts = {
      LineShift::insert(3, 0, SheetAxis::rows),     LineShift::insert(2, 1200, SheetAxis::rows),
      LineShift::remove({10, 19}, SheetAxis::rows), LineShift::remove({1500, 2600}, SheetAxis::rows),
      LineShift::insert(1, 2, SheetAxis::columns),  LineShift::remove({0, 0}, SheetAxis::columns),
      LineShift::insert(5, 5000, SheetAxis::rows),  LineShift::insert(1, 7, SheetAxis::columns)};
  for (const LineShift& shift : shifts) {
    SCOPED_TRACE(::testing::PrintToString(shift));
    Workbook workbook = base;
    workbook.shiftLines(shift, 0);
    const Sheet& after = workbook.sheet(0);
    std::int64_t expectedCount = 0;
    base.sheet(0).cells.forEach([&](CellAddress address, const Cell& cell) {
      // The expected destinations come from LineShift::map, which gives nullopt for removed lines.
      const auto moved = shift.map(index(shift.axis(), address));
      if (!moved) return;
      ++expectedCount;
      const CellAddress target = moving(shift.axis(), address, *moved);
      const Cell* found = after.cells.find(target);
      ASSERT_NE(found, nullptr) << address.a1() << " -> " << target.a1();
      EXPECT_EQ(found->value, cell.value) << address.a1() << " -> " << target.a1();
    });
    EXPECT_EQ(after.cells.count(), expectedCount);
    // These two shifts lie beyond every used row or column (row 5000, column H), so no cell moves
    // and the grid storage must stay shared.
    const bool nothingMoves = shift == LineShift::insert(5, 5000, SheetAxis::rows) ||
                              shift == LineShift::insert(1, 7, SheetAxis::columns);
    EXPECT_EQ(after.cells.sharesStorageWith(base.sheet(0).cells), nothingMoves);
    const int richLine = index(shift.axis(), at("B2800"));
    // Rich-text storage must be shared exactly when B2800's line maps onto itself.
    EXPECT_EQ(after.richTextSources.sharesStorageWith(base.sheet(0).richTextSources),
              shift.map(richLine) == richLine);
  }

  Workbook inserted = base;
  // Two rows at 1200: the array master and its range move down by two, and G2900's reference to
  // row 2950 becomes 2952.
  inserted.insert(2, SheetAxis::rows, 1200, 0);
  EXPECT_EQ(inserted.sheet(0).cells.find(at("E2502"))->formula()->arrayRange, range("E2502:F2503"));
  EXPECT_EQ(source(inserted, 0, "G2902"), "A2952+1");
  EXPECT_EQ(inserted.sheet(0).richTextSources.get(at("B2802")), 3);
}

TEST(StructureEdit, MergesShrinkMoveOrGo) {
  Workbook workbook = book({"Data"});
  workbook.mutableSheet(0).merges = std::vector<CellRange>{range("B2:C4"), range("A1:A2"), range("E5:F6")};
  // Deleting row 2 shrinks B2:C4 to B2:C3, cuts A1:A2 down to a single cell (which is dropped),
  // and moves E5:F6 up to E4:F5. Deleting rows 2 and 3 next removes B2:C3 and moves E4:F5 up to
  // E2:F3.
  workbook.deleteLines({1, 1}, SheetAxis::rows, 0);
  EXPECT_EQ(*workbook.sheet(0).merges, (std::vector<CellRange>{range("B2:C3"), range("E4:F5")}));
  workbook.deleteLines({1, 2}, SheetAxis::rows, 0);
  EXPECT_EQ(*workbook.sheet(0).merges, (std::vector<CellRange>{range("E2:F3")}));
}

TEST(StructureEdit, FrozenPanesFollowTheirLines) {
  struct Case {
    LineShift shift;
    std::optional<FrozenPanes> expected;
  };
  // Three rows frozen. Two rows inserted at 1 make five, but inserting at 3, at the boundary,
  // keeps three. Deleting one frozen row leaves two. Deleting rows 0 to 5 removes the panes, and a
  // column insertion leaves them as they are.
  const std::vector<Case> cases = {
      {LineShift::insert(2, 1, SheetAxis::rows), FrozenPanes{5, 0}},
      {LineShift::insert(2, 3, SheetAxis::rows), FrozenPanes{3, 0}},
      {LineShift::remove({1, 1}, SheetAxis::rows), FrozenPanes{2, 0}},
      {LineShift::remove({0, 5}, SheetAxis::rows), std::nullopt},
      {LineShift::insert(1, 0, SheetAxis::columns), FrozenPanes{3, 0}},
  };
  for (const Case& c : cases) {
    Workbook workbook = book({"Data"});
    workbook.freeze(3, 0, 0);
    workbook.shiftLines(c.shift, 0);
    EXPECT_EQ(workbook.sheet(0).frozen, c.expected);
  }
  Workbook both = book({"Data"});
  both.freeze(3, 2, 0);
  both.deleteLines({0, 5}, SheetAxis::rows, 0);
  // With two columns also frozen, deleting every frozen row keeps the panes, now with zero rows.
  EXPECT_EQ(both.sheet(0).frozen, (FrozenPanes{0, 2}));
}

TEST(StructureEdit, NewRowsTakeTheFormatOfTheRowBefore) {
  Workbook workbook = book({"Data"});
  Sheet& sheet = workbook.mutableSheet(0);
  sheet.rowFormats.set(4, RowFormat{30.0, true, std::nullopt});
  sheet.rowFormats.set(5, RowFormat{std::nullopt, false, 7});
  sheet.rowFormats.set(9, RowFormat{12.0, false, std::nullopt});
  // Two rows inserted at 5 copy row 4's height 30 but not its hidden flag. Old row 5 with style 7
  // moves to 7 and row 9 to 11, so five rows have formats: 4, 5, 6, 7 and 11.
  workbook.insert(2, SheetAxis::rows, 5, 0);
  const RowFormats& rows = workbook.sheet(0).rowFormats;
  EXPECT_EQ(rows.get(4), (RowFormat{30.0, true, std::nullopt}));
  EXPECT_EQ(rows.get(5), (RowFormat{30.0, false, std::nullopt}));
  EXPECT_EQ(rows.get(6), (RowFormat{30.0, false, std::nullopt}));
  EXPECT_EQ(rows.get(7), (RowFormat{std::nullopt, false, 7}));
  EXPECT_EQ(rows.get(11), (RowFormat{12.0, false, std::nullopt}));
  EXPECT_EQ(rows.rowCount(), 5);
}

TEST(StructureEdit, LinesInsertedInsideAGroupJoinIt) {
  Workbook workbook = book({"Data"});
  Sheet& sheet = workbook.mutableSheet(0);
  // Rows 3...6 form a group with a deeper one at 5...6; columns B...C one group.
  sheet.rowFormats.assign({2, 3}, RowFormat{std::nullopt, false, std::nullopt, 1});
  sheet.rowFormats.assign({4, 5}, RowFormat{std::nullopt, false, std::nullopt, 2});
  sheet.columns.mutate() = {ColumnFormat{1, 1, 9.0, false, std::nullopt, 1},
                            ColumnFormat{2, 2, std::nullopt, false, std::nullopt, 1}};
  // After these inserts the new row 2 has no format, old rows 3 and 4 sit at 5 and 6 with levels 1
  // and 2, and column B's group grows to B and C with width 9 while old C moves to D.
  workbook.insert(1, SheetAxis::rows, 4, 0);  // between level 1 and level 2: joins at level 1
  workbook.insert(1, SheetAxis::rows, 2, 0);  // above the group: outside it
  workbook.insert(1, SheetAxis::columns, 2, 0);
  const RowFormats& rows = workbook.sheet(0).rowFormats;
  EXPECT_EQ(rows.get(2), std::nullopt);
  EXPECT_EQ(rows.get(5), (RowFormat{std::nullopt, false, std::nullopt, 1}));
  EXPECT_EQ(rows.get(6), (RowFormat{std::nullopt, false, std::nullopt, 2}));
  EXPECT_EQ(*workbook.sheet(0).columns,
            (std::vector<ColumnFormat>{{1, 2, 9.0, false, std::nullopt, 1},
                                       {3, 3, std::nullopt, false, std::nullopt, 1}}));
}

TEST(StructureEdit, RowRunsCutByAnInsertionAreSplitNotStretched) {
  Workbook workbook = book({"Data"});
  // Height 20 on zero-based rows 2 to 6. Inserting three rows at 4 yields one run from 2 to 9, and
  // deleting rows 0 to 4 then leaves the run at 0 to 4.
  workbook.setRowHeight(20.0, {2, 6}, 0);
  workbook.insert(3, SheetAxis::rows, 4, 0);
  // Rows 2...6 keep their height and the new rows copy row 3's.
  EXPECT_EQ(workbook.sheet(0).rowFormats.runs(),
            (std::vector<RowRun>{{2, 9, RowFormat{20.0, false, std::nullopt}}}));
  workbook.deleteLines({0, 4}, SheetAxis::rows, 0);
  EXPECT_EQ(workbook.sheet(0).rowFormats.runs(),
            (std::vector<RowRun>{{0, 4, RowFormat{20.0, false, std::nullopt}}}));
}

TEST(StructureEdit, ColumnRuns) {
  Workbook workbook = book({"Data"});
  workbook.setColumnWidth(20.0, {1, 3}, 0);  // B...D
  Workbook inside = workbook;
  inside.insert(2, SheetAxis::columns, 2, 0);  // at C
  // Two columns inserted at C, inside the run, widen it to B through F.
  EXPECT_EQ(*inside.sheet(0).columns, (std::vector<ColumnFormat>{{1, 5, 20.0, false, std::nullopt}}));
  Workbook after = workbook;
  after.insert(2, SheetAxis::columns, 4, 0);  // at E
  // Inserted right after D, the new columns copy D's width, so the run again covers B through F.
  EXPECT_EQ(*after.sheet(0).columns, (std::vector<ColumnFormat>{{1, 5, 20.0, false, std::nullopt}}));
  Workbook hidden = workbook;
  hidden.setHidden(true, SheetAxis::columns, {3, 3}, 0);
  hidden.insert(1, SheetAxis::columns, 4, 0);  // after a hidden D: the new column is shown
  EXPECT_EQ(*hidden.sheet(0).columns, (std::vector<ColumnFormat>{{1, 2, 20.0, false, std::nullopt},
                                                                 {3, 3, 20.0, true, std::nullopt},
                                                                 {4, 4, 20.0, false, std::nullopt}}));
  Workbook removed = workbook;
  removed.deleteLines({0, 2}, SheetAxis::columns, 0);
  // Deleting A to C leaves only old D, now column A.
  EXPECT_EQ(*removed.sheet(0).columns, (std::vector<ColumnFormat>{{0, 0, 20.0, false, std::nullopt}}));
}

TEST(StructureEdit, NewLinesTakeTheCellStylesOfTheLineBefore) {
  Workbook workbook = book({"Data"});
  Sheet& sheet = workbook.mutableSheet(0);
  // A style-0 cell passes nothing on, but B1's style 4 is copied into B2 and B3 as value-less
  // styled cells; A1 and B1 stay, giving four cells.
  sheet.cells.set(at("A1"), number(1));  // style 0: nothing new
  Cell header = number(2);
  header.styleIndex = 4;
  sheet.cells.set(at("B1"), header);
  workbook.insert(2, SheetAxis::rows, 1, 0);
  const Sheet& after = workbook.sheet(0);
  EXPECT_EQ(after.cells.count(), 4);
  EXPECT_EQ(after.cells.get(at("B2")), styled(4));
  EXPECT_EQ(after.cells.get(at("B3")), styled(4));
  EXPECT_EQ(after.cells.find(at("A2")), nullptr);
}

TEST(StructureEdit, AHugeInsertionUnderAStyledLineDoesNotFillTheSheetWithStyledCells) {
  // A fully styled row over a thousand new rows would store 16 million cells.
  Workbook workbook = book({"Data"});
  for (int column = 0; column < CellAddress::maxColumns; ++column) {
    workbook.mutableSheet(0).cells.set(CellAddress(0, column), styled(2));
  }
  const auto styledRow = workbook.sheet(0).cells.count();
  ASSERT_EQ(styledRow, CellAddress::maxColumns);
  workbook.setRowHeight(25.0, {0, 0}, 0);
  // Inserting a thousand rows under a row styled in every column adds no cells at all.
  workbook.insert(1000, SheetAxis::rows, 1, 0);
  EXPECT_EQ(workbook.sheet(0).cells.count(), styledRow);
  // The row format, stored as one run, still passes its height on.
  EXPECT_EQ(workbook.sheet(0).rowFormats.get(1000), (RowFormat{25.0, false, std::nullopt}));
}

TEST(StructureEdit, ReportKeepsTheFirstFiftyBrokenFormulas) {
  Workbook workbook = book({"Data", "Other"});
  // Sixty formulas on Other read Data!C1; deleting row 1 breaks every one of them.
  for (int row = 0; row < 60; ++row)
    workbook.mutableSheet(1).cells.set(CellAddress(row, 0), formula("Data!C1"));
  const StructureEditReport report = workbook.deleteLines({0, 0}, SheetAxis::rows, 0);
  // updatedFormulas counts all sixty. The broken list stops after fifty, in row order, so its last
  // entry is A50 (zero-based row 49).
  EXPECT_EQ(report.updatedFormulas, 60);
  ASSERT_EQ(report.brokenFormulas.size(), 50u);
  EXPECT_EQ(report.brokenFormulas.back(), (FormulaLocation{1, CellAddress(49, 0)}));
}

}  // namespace
}  // namespace tavlo::StructureEditTests
