/*
 * Exercises the workbook's sheet-level edits: adding, copying, duplicating, moving, renaming,
 * deleting and filling down. Each test builds a fresh workbook with `book`, plants formulas with
 * `putFormula`, runs edits, then reads back sheet names, defined-name scopes and formula sources.
 * Refused edits go through `refusal`, which also checks that the thrown SheetEditError left the
 * workbook equal to its state before the edit. Scoped defined names hold a sheet index, so most
 * tests check that the index follows its sheet as sheets are inserted, moved or removed.
 */
#include <gtest/gtest.h>

#include "A1.h"
#include "core/editing/SheetName.h"
#include "core/model/Workbook.h"

namespace tavlo::SheetOperationsTests {
namespace {

// Sheets get ids 1, 2, 3 and so on in the order named, and the style table holds one default cell
// format so that style index 0 is present.
Workbook book(std::vector<std::string> names, std::vector<DefinedName> definedNames = {}) {
  std::vector<Sheet> sheets;
  std::int64_t id = 1;
  for (auto& name : names) sheets.emplace_back(id++, std::move(name));
  StyleTable styles;
  styles.cellFormats = {CellFormat{}};
  return Workbook(std::move(sheets), styles, DateSystem::from1900, std::move(definedNames),
                  Workbook::defaultThemeColors());
}

// A nullopt sheet makes the name workbook-wide; otherwise it is scoped to that sheet index.
DefinedName scoped(const char* name, std::optional<int> sheet, const char* formula = "1") {
  return DefinedName{name, formula, sheet, {}};
}

std::vector<std::string> names(const Workbook& w) {
  std::vector<std::string> result;
  for (const Sheet& sheet : *w.sheets) result.push_back(sheet.name);
  return result;
}

std::vector<std::optional<int>> scopes(const Workbook& w) {
  std::vector<std::optional<int>> result;
  for (const DefinedName& name : *w.definedNames) result.push_back(name.sheetIndex);
  return result;
}

// Value and cached value are both 42 with a calculated status, so tests can check that an edit
// rewrites only the formula source.
void putFormula(Workbook& w, std::size_t sheet, const char* a1, const char* source, int style = 0) {
  w.mutableSheet(sheet).cells.set(at(a1), Cell(CellValue::number(Decimal(42)),
                                               CellFormula(source, CellValue::number(Decimal(42)),
                                                           std::nullopt, FormulaStatus::calculated()),
                                               style));
}

std::string formulaAt(const Workbook& w, std::size_t sheet, const char* a1) {
  const Cell* cell = w.sheet(sheet).cells.find(at(a1));
  return cell && cell->formula() ? cell->formula()->source : "<none>";
}

template <class F>
SheetEditError refusal(Workbook& w, F&& edit) {
  // The copy is compared after the throw, so any partial change made before the refusal fails the
  // test.
  const Workbook before = w;
  try {
    edit(w);
  } catch (const SheetEditError& error) {
    EXPECT_EQ(w, before) << "a refused edit changed the workbook";
    return error;
  }
  ADD_FAILURE() << "the edit was not refused";
  return SheetEditError::lastVisibleSheet();
}

TEST(SheetOperations, AddPlacesTheSheetAndMovesScopedNames) {
  struct Case {
    std::optional<std::int64_t> position;
    std::size_t expected;
  };
  // No position and 99 both append at index 2, -3 is clamped to the front, and 1 inserts between A
  // and B.
  for (const Case& c : {Case{std::nullopt, 2}, Case{99, 2}, Case{-3, 0}, Case{1, 1}}) {
    Workbook w = book({"A", "B"}, {scoped("n0", 0), scoped("n1", 1), scoped("all", std::nullopt)});
    // Set so the test can see the new sheet take id 10 and advance the counter to 11.
    w.nextSheetID = 10;
    EXPECT_EQ(w.addSheet("New", c.position, SheetRole::original()), c.expected);
    const Sheet& added = w.sheet(c.expected);
    EXPECT_EQ(added.name, "New");
    EXPECT_EQ(added.id, 10);
    EXPECT_EQ(w.nextSheetID, 11);
    EXPECT_EQ(added.visibility, SheetVisibility::visible);
    // Scopes at or after the insertion point shift up by one; with expected 1, n0 stays 0 and n1
    // becomes 2, and the workbook-wide name stays nullopt.
    const auto moved = [&](int old) { return old >= static_cast<int>(c.expected) ? old + 1 : old; };
    EXPECT_EQ(scopes(w), (std::vector<std::optional<int>>{moved(0), moved(1), std::nullopt}));
  }
}

TEST(SheetOperations, NamesAreChecked) {
  Workbook w = book({"Sheet1", "Data"});
  // The duplicate check ignores case, so "data" clashes with "Data".
  EXPECT_EQ(refusal(w, [](Workbook& b) { b.addSheet("data", std::nullopt, SheetRole::original()); }),
            SheetEditError::invalidName(SheetName::Problem::duplicate()));
  EXPECT_EQ(refusal(w, [](Workbook& b) { b.copySheet(0, "a/b"); }),
            SheetEditError::invalidName(SheetName::Problem::invalidCharacter("/")));
  EXPECT_EQ(refusal(w, [](Workbook& b) { b.renameSheet(0, "History"); }),
            SheetEditError::invalidName(SheetName::Problem::reserved()));
  // Allowed because the only name it clashes with is the sheet's own.
  w.renameSheet(1, "DATA");  // its own name in another case
  EXPECT_EQ(w.sheet(1).name, "DATA");
  // The duplicate lands right after its source and takes the " (2)" suffix.
  EXPECT_EQ(w.duplicateSheet(0), 1u);  // "Sheet1 (2)"
  EXPECT_EQ(names(w), (std::vector<std::string>{"Sheet1", "Sheet1 (2)", "DATA"}));
}

TEST(SheetOperations, CopyIsVisibleWithAFreshIdAndKeepsEverythingElse) {
  Workbook w = book({"A", "B", "C", "D"}, {scoped("n2", 2), scoped("n3", 3)});
  Sheet& source = w.mutableSheet(2);
  source.visibility = SheetVisibility::hidden;
  source.role = SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), {})));
  source.merges.mutate() = {*CellRange::fromA1("A1:B2")};
  source.tabColor = "FF0000";
  w.nextSheetID = 7;
  putFormula(w, 2, "A1", "C!B1+A2");

  // The copy goes right after its source at index 3, pushing D to index 4.
  EXPECT_EQ(w.copySheet(2), 3u);
  const Sheet& copy = w.sheet(3);
  EXPECT_EQ(copy.name, "C (2)");
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(w.nextSheetID, 8);
  EXPECT_EQ(copy.visibility, SheetVisibility::visible);
  EXPECT_EQ(copy.role, w.sheet(2).role);
  EXPECT_TRUE(copy.hasSameContent(w.sheet(2)));
  // Formula text is copied as is, so the copy's formula still refers to sheet C.
  EXPECT_EQ(formulaAt(w, 3, "A1"), "C!B1+A2");                    // still names the source
  // n2 stays on the source at 2; n3 follows D from 3 to 4.
  EXPECT_EQ(scopes(w), (std::vector<std::optional<int>>{2, 4}));  // not copied, moved up
}

TEST(SheetOperations, MoveReordersSheetsAndScopedNames) {
  // "lost" is scoped to index 7, past the three sheets.
  Workbook w = book({"A", "B", "C"}, {scoped("a", 0), scoped("b", 1), scoped("c", 2), scoped("lost", 7)});
  putFormula(w, 1, "A1", "A!A1");
  w.moveSheet(0, 2);
  EXPECT_EQ(names(w), (std::vector<std::string>{"B", "C", "A"}));
  // A moves from 0 to 2 and B, C shift down one; the out-of-range scope of "lost" comes back as
  // workbook-wide.
  EXPECT_EQ(scopes(w), (std::vector<std::optional<int>>{2, 0, 1, std::nullopt}));
  // Moving leaves formulas alone, since "A!A1" names its sheet rather than its position.
  EXPECT_EQ(formulaAt(w, 0, "A1"), "A!A1");

  // A target of 99 is clamped to the last place and -5 below to the first.
  w.moveSheet(0, 99);
  EXPECT_EQ(names(w), (std::vector<std::string>{"C", "A", "B"}));
  w.moveSheet(2, -5);
  EXPECT_EQ(names(w), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(scopes(w), (std::vector<std::optional<int>>{2, 0, 1, std::nullopt}));

  // Sources 3 and -1 are out of range and 1 to 1 stays put, so none of these calls changes the
  // workbook.
  const Workbook before = w;
  w.moveSheet(3, 0);
  w.moveSheet(-1, 0);
  w.moveSheet(1, 1);
  EXPECT_EQ(w, before);
}

TEST(SheetOperations, RenameRewritesFormulasAndNamesEverywhere) {
  Workbook w = book({"Data", "Other"}, {DefinedName{"range", "Data!$A$1:$A$9", std::nullopt, {}}});
  // The plain and the quoted spelling both refer to Data and both get rewritten.
  putFormula(w, 1, "B2", "Data!A1+'Data'!B2", 3);
  putFormula(w, 0, "C3", "SUM(A1:A2)");
  // "other" names the sheet Other, not the renamed one, and stays as written.
  putFormula(w, 0, "C4", "other!A1");
  w.renameSheet(0, "Facts");
  EXPECT_EQ(names(w), (std::vector<std::string>{"Facts", "Other"}));
  EXPECT_EQ(formulaAt(w, 1, "B2"), "Facts!A1+Facts!B2");
  // Defined-name formulas are rewritten like cell formulas.
  EXPECT_EQ(w.definedNames->front().formula, "Facts!$A$1:$A$9");
  // Only the source changes: value, cached value, status and style stay.
  const Cell& cell = *w.sheet(1).cells.find(at("B2"));
  EXPECT_EQ(cell.value, CellValue::number(Decimal(42)));
  EXPECT_EQ(cell.formula()->cachedValue, CellValue::number(Decimal(42)));
  EXPECT_TRUE(cell.formula()->status.isCalculated());
  EXPECT_EQ(cell.styleIndex, 3);

  w.renameSheet(0, "Q1 Data");
  // A name containing a space is written in quotes.
  EXPECT_EQ(formulaAt(w, 1, "B2"), "'Q1 Data'!A1+'Q1 Data'!B2");

  // Renaming to the current name writes references in their plain quoting.
  Workbook same = book({"Data"});
  putFormula(same, 0, "A1", "'Data'!A1");
  same.renameSheet(0, "Data");
  // The redundant quotes are dropped even though the name did not change.
  EXPECT_EQ(formulaAt(same, 0, "A1"), "Data!A1");
}

TEST(SheetOperations, DeleteTurnsReferencesIntoRefErrors) {
  Workbook w = book({"Sheet1", "Sheet2", "Sheet3"}, {scoped("one", 1), scoped("two", 2),
                                                     DefinedName{"all", "Sheet2!$A$1", std::nullopt, {}}});
  putFormula(w, 0, "A1", "SUM(Sheet2!A1:B2)");
  putFormula(w, 2, "A1", "Sheet1!A1");
  w.nextSheetID = 9;
  w.deleteSheet(1);
  EXPECT_EQ(names(w), (std::vector<std::string>{"Sheet1", "Sheet3"}));
  // "one" was scoped to the deleted sheet and is removed; "two" follows Sheet3 down to index 1.
  EXPECT_EQ(scopes(w), (std::vector<std::optional<int>>{1, std::nullopt}));
  // A workbook-wide name pointing only at the deleted sheet becomes "#REF!" as a whole.
  EXPECT_EQ(w.definedNames->back().formula, "#REF!");
  // The whole sheet-qualified range inside SUM is replaced by a single #REF!.
  EXPECT_EQ(formulaAt(w, 0, "A1"), "SUM(#REF!)");
  // Sheet3, now at index 1, keeps its reference to the surviving Sheet1.
  EXPECT_EQ(formulaAt(w, 1, "A1"), "Sheet1!A1");
  EXPECT_EQ(w.nextSheetID, 9);  // ids are never reused
}

TEST(SheetOperations, DeleteNeverLeavesNoVisibleSheetOrNoSheet) {
  Workbook w = book({"Shown", "Hidden"});
  w.mutableSheet(1).visibility = SheetVisibility::hidden;
  // Refused even though a hidden sheet would remain, because none of the remaining sheets would be
  // visible.
  EXPECT_EQ(refusal(w, [](Workbook& b) { b.deleteSheet(0); }), SheetEditError::lastVisibleSheet());
  w.deleteSheet(1);
  EXPECT_EQ(names(w), std::vector<std::string>{"Shown"});

  // Every sheet hidden: one may go, the last one stays.
  Workbook hidden = book({"H1", "H2"});
  for (std::size_t i = 0; i < 2; ++i) hidden.mutableSheet(i).visibility = SheetVisibility::veryHidden;
  // With no visible sheet at all, one of two hidden sheets may still go, but the last one is
  // refused with the same error.
  hidden.deleteSheet(0);
  EXPECT_EQ(refusal(hidden, [](Workbook& b) { b.deleteSheet(0); }), SheetEditError::lastVisibleSheet());
  EXPECT_EQ(hidden.sheetCount(), 1u);
}

TEST(SheetOperations, FillDownShiftsFormulasAndCopiesValues) {
  Workbook w = book({"S"});
  putFormula(w, 0, "A1", "A1*2", 2);
  putFormula(w, 0, "B1", "$A$1+A1048576");
  w.mutableSheet(0).cells.set(at("C1"), Cell(CellValue::text("v"), std::nullopt, 1));
  for (const char* a1 : {"D2", "D3", "D4", "D9"})
    w.mutableSheet(0).cells.set(at(a1), Cell(CellValue::text("old")));
  // Copies row 1 of columns A to D down through row 4; D9 lies below the filled rows.
  w.fillDown(0, {0, 3}, 3, 0);

  // Relative references shift with the target row, so A1*2 becomes A2*2 in A2 and A4*2 in A4.
  EXPECT_EQ(formulaAt(w, 0, "A2"), "A2*2");
  EXPECT_EQ(formulaAt(w, 0, "A4"), "A4*2");
  // $A$1 is absolute and stays; A1048576 sits on the last row, so shifting it down runs off the
  // sheet and becomes #REF!.
  EXPECT_EQ(formulaAt(w, 0, "B2"), "$A$1+#REF!");
  const Cell& filled = *w.sheet(0).cells.find(at("A3"));
  // A filled formula cell holds an empty value and a formula built from its source alone, while
  // keeping the source's style 2.
  EXPECT_EQ(filled, Cell(CellValue(), CellFormula("A3*2"), 2));
  // A plain value is copied together with its style.
  EXPECT_EQ(*w.sheet(0).cells.find(at("C4")), Cell(CellValue::text("v"), std::nullopt, 1));
  EXPECT_EQ(w.sheet(0).cells.find(at("D2")), nullptr);  // an empty source empties the cells below
  EXPECT_EQ(w.sheet(0).cells.find(at("D4")), nullptr);
  EXPECT_NE(w.sheet(0).cells.find(at("D9")), nullptr);  // beyond the fill
  EXPECT_EQ(w.sheet(0).cells.find(at("A5")), nullptr);

  // Neither call below changes anything, so the workbook must compare equal to this copy.
  const Workbook before = w;
  w.fillDown(3, {0, 3}, 3, 0);
  w.fillDown(5, {0, 3}, 2, 0);
  EXPECT_EQ(w, before);
}

TEST(SheetOperations, FillDownOfAnEmptyRowOverWholeColumnsCostsTheStoredCells) {
  Workbook w = book({"S"});
  // F on the last row is inside the filled columns; G1 below is outside them.
  w.mutableSheet(0).cells.set(CellAddress(CellAddress::maxRows - 1, 5), Cell(CellValue::text("far")));
  w.mutableSheet(0).cells.set(CellAddress(0, 6), Cell(CellValue::text("kept")));
  // Filling from the empty row 1 across A to F down to the last row removes every stored cell in
  // that block, leaving only G1.
  w.fillDown(0, {0, 5}, CellAddress::maxRows - 1, 0);
  EXPECT_EQ(w.sheet(0).cells.count(), 1);
}

}  // namespace
}  // namespace tavlo::SheetOperationsTests
