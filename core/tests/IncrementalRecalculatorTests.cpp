#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "A1.h"
#include "FormulaTestContext.h"
#include "RandomWorkbook.h"
#include "core/editing/LineShift.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"

namespace tavlo::IncrementalRecalculatorTests {
namespace {

using namespace tavlo::testing;

// Recalculates `book` with the kept object and checks that the cells and the
// report are those of a full recalculation of the same workbook.
void expectSameAsFullRecalculation(IncrementalRecalculator& recalculator, Workbook& book,
                                   const RecalcOptions& options, const std::string& context) {
  Workbook full = book;
  RecalcReport expected = Recalculator::recalculate(full, options);
  RecalcReport report = recalculator.recalculate(book, options);
  EXPECT_TRUE(book == full) << context;
  book.sheet(0).cells.forEachDifference(full.sheet(0).cells, [&](auto row, auto column, auto, auto) {
    ADD_FAILURE() << context << ": differs at "
                  << CellAddress(static_cast<int>(row), static_cast<int>(column)).a1();
  });
  EXPECT_EQ(report.calculated, expected.calculated) << context;
  EXPECT_EQ(report.notRecalculated, expected.notRecalculated) << context;
  EXPECT_EQ(report.circular, expected.circular) << context;
}

// After every edit the kept object's result equals a full recalculation of
// the same workbook, cell by cell and in the report.
TEST(IncrementalRecalculator, AgreesWithFullRecalculationUnderRandomEdits) {
  std::int64_t incremental = 0, runs = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    RandomBook random(seed);
    Workbook book = random.workbook();
    IncrementalRecalculator recalculator;
    RecalcOptions options{CivilDate{2024, 3, 1}};
    for (int step = 0; step < 120; ++step) {
      if (step > 0) random.edit(book);
      if (step % 50 == 49) options.today = CivilDate{2024, 3, 2};
      expectSameAsFullRecalculation(recalculator, book, options,
                                    "seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (::testing::Test::HasFailure()) return;
      ++runs;
      if (!recalculator.lastRun().full) ++incremental;
    }
  }
  // Most edits are values, which must not need a full run.
  EXPECT_GT(incremental, runs / 2);
}

// An edit of the workbook's shape, as sheet and row commands make them: lines
// inserted or deleted (cells move, formulas are rewritten), sheets added,
// copied, moved, renamed or deleted. Refused edits change nothing.
void shapeEdit(Workbook& book, RandomBook& random, int& names) {
  const std::size_t sheet = random.below(book.sheetCount());
  const SheetAxis axis = random.below(2) ? SheetAxis::rows : SheetAxis::columns;
  const auto start = static_cast<std::int64_t>(random.below(30));
  const auto count = static_cast<std::int64_t>(1 + random.below(3));
  try {
    switch (random.below(8)) {
      case 0:
      case 1:
        book.shiftLines(LineShift::insert(count, start, axis), sheet);
        break;
      case 2:
      case 3:
        book.shiftLines(LineShift::remove({start, start + count - 1}, axis), sheet);
        break;
      case 4:
        book.renameSheet(sheet, "Renamed" + std::to_string(++names));
        break;
      case 5:
        book.moveSheet(0, 1);
        break;
      case 6:
        if (book.sheetCount() < 4) {
          book.addSheet("Added" + std::to_string(++names), 0, SheetRole::original());
        } else {
          book.deleteSheet(sheet);
        }
        break;
      default:
        if (book.sheetCount() < 4) book.copySheet(sheet);
        break;
    }
  } catch (const std::exception&) {
  }
}

// The kept object follows edits of the workbook's shape too: whatever it
// keeps between runs, its result equals a full recalculation's.
TEST(IncrementalRecalculator, AgreesWithFullRecalculationThroughShapeEdits) {
  for (std::uint64_t seed = 101; seed <= 104; ++seed) {
    RandomBook random(seed);
    Workbook book = random.workbook();
    IncrementalRecalculator recalculator;
    RecalcOptions options{CivilDate{2024, 3, 1}};
    int names = 0;
    for (int step = 0; step < 80; ++step) {
      if (step > 0 && random.below(3) == 0) {
        shapeEdit(book, random, names);
      } else if (step > 0) {
        random.edit(book);
      }
      expectSameAsFullRecalculation(recalculator, book, options,
                                    "seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// 0 to 99 in A1:A100, =A{n}*2 beside them and their total in C1.
Workbook doublingColumn() {
  Workbook book = makeWorkbook();
  for (int row = 0; row < 100; ++row) {
    putValue(book, 0, CellAddress(row, 0), number(row));
    putFormula(book, 0, CellAddress(row, 1), "A" + std::to_string(row + 1) + "*2");
  }
  putFormula(book, 0, at("C1"), "SUM(B:B)");
  return book;
}

TEST(IncrementalRecalculator, EvaluatesOnlyTheReadersOfAChange) {
  Workbook book = doublingColumn();
  putFormula(book, 0, at("C2"), "C1+1");
  putFormula(book, 0, at("D1"), "TODAY()");
  IncrementalRecalculator recalculator;
  RecalcOptions options{CivilDate{2024, 3, 1}};
  recalculator.recalculate(book, options);
  EXPECT_TRUE(recalculator.lastRun().full);
  EXPECT_EQ(recalculator.lastRun().evaluated, 103);

  putValue(book, 0, at("A7"), number(1000));
  recalculator.recalculate(book, options);
  EXPECT_FALSE(recalculator.lastRun().full);
  EXPECT_EQ(recalculator.lastRun().evaluated, 3);  // B7, C1, C2
  EXPECT_EQ(book.sheet(0).cells.find(at("C2"))->value, number(2 * (4950 - 6 + 1000) + 1));

  // Nothing changed: nothing evaluated, the same report.
  RecalcReport again = recalculator.recalculate(book, options);
  EXPECT_EQ(recalculator.lastRun().evaluated, 0);
  EXPECT_EQ(again.calculated, 103);

  // Another day or an entered formula: a full run.
  recalculator.recalculate(book, RecalcOptions{CivilDate{2024, 3, 2}});
  EXPECT_TRUE(recalculator.lastRun().full);
  putFormula(book, 0, at("E1"), "1+1");
  recalculator.recalculate(book, RecalcOptions{CivilDate{2024, 3, 2}});
  EXPECT_TRUE(recalculator.lastRun().full);
  EXPECT_EQ(book.sheet(0).cells.find(at("E1"))->value, number(2));
}

// A run that must evaluate everything (a formula entered) reads again only
// the formulas whose text changed; the others keep their reading, unless the
// sheets changed (a refusal may name a sheet).
TEST(IncrementalRecalculator, AFullRunReadsOnlyTheFormulasWhoseTextChanged) {
  Workbook book = doublingColumn();
  putFormula(book, 0, at("C2"), "Sheet3!A1");  // refused: no such sheet
  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  EXPECT_EQ(recalculator.lastRun().parsed, 102);

  struct Step {
    const char* name;
    std::function<void(Workbook&)> edit;
    std::int64_t parsed;
  };
  const Step steps[] = {
      {"a formula entered", [](Workbook& w) { putFormula(w, 0, at("D1"), "C1+1"); }, 1},
      {"a formula's text changed", [](Workbook& w) { putFormula(w, 0, at("B5"), "A5*3"); }, 1},
      {"the same text entered again", [](Workbook& w) { putFormula(w, 0, at("B6"), "A6*2"); }, 0},
      {"a formula removed", [](Workbook& w) { putValue(w, 0, at("B7"), number(7)); }, 0},
      {"a sheet added", [](Workbook& w) { w.addSheet("Sheet3", std::nullopt, SheetRole::original()); }, 102},
      {"a sheet renamed", [](Workbook& w) { w.renameSheet(2, "Other"); }, 102},
  };
  for (const Step& step : steps) {
    step.edit(book);
    expectSameAsFullRecalculation(recalculator, book, {}, step.name);
    EXPECT_TRUE(recalculator.lastRun().full) << step.name;
    EXPECT_EQ(recalculator.lastRun().parsed, step.parsed) << step.name;
  }
  EXPECT_EQ(book.sheet(0).cells.find(at("B5"))->value, number(12));
  // The rename rewrote the reference to the sheet added before.
  EXPECT_EQ(book.sheet(0).cells.find(at("C2"))->formula()->source, "Other!A1");
  EXPECT_EQ(book.sheet(0).cells.find(at("C2"))->value, number(0));
}

// A table of keys 0 to 99 in A1:A100 (shuffled; A100 is =F1*1 with F1 at 0)
// and amounts in B; ten keys typed in C1:C10 with a lookup and a count of
// each beside them, and a lookup of key 1000 in G1.
Workbook lookupTable() {
  Workbook book = makeWorkbook();
  for (int row = 1; row <= 100; ++row) {
    if (row < 100) putValue(book, 0, CellAddress(row - 1, 0), number(row * 37 % 100));
    putValue(book, 0, CellAddress(row - 1, 1), number(row % 20));
  }
  putFormula(book, 0, at("A100"), "F1*1");
  putValue(book, 0, at("F1"), number(0));
  for (int row = 1; row <= 10; ++row) {
    const std::string n = std::to_string(row);
    putValue(book, 0, at(("C" + n).c_str()), number(row * 7));
    putFormula(book, 0, at(("D" + n).c_str()), "VLOOKUP(C" + n + ",$A$1:$B$100,2,FALSE)");
    putFormula(book, 0, at(("E" + n).c_str()), "COUNTIF($B$1:$B$100,C" + n + ")");
  }
  putFormula(book, 0, at("G1"), "VLOOKUP(1000,$A$1:$B$100,2,FALSE)");
  return book;
}

// The index of a lookup column and the values of a criteria range outlive
// their run, each until a cell of its area changes value: typed there, or
// the result of a formula there changing in the run itself.
TEST(IncrementalRecalculator, AreaMemosAreKeptUntilACellOfTheirAreaChanges) {
  Workbook book = lookupTable();
  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  EXPECT_EQ(recalculator.lastRun().memosBuilt, 2);  // the keys' index, the amounts

  struct Step {
    const char* name;
    std::function<void(Workbook&)> edit;
    std::int64_t built;
    std::int64_t reused;
  };
  const Step steps[] = {
      {"a key typed beside the table", [](Workbook& w) { putValue(w, 0, at("C3"), number(15)); }, 0, 2},
      {"an amount changed", [](Workbook& w) { putValue(w, 0, at("B7"), number(19)); }, 1, 1},
      // A11 held key 7, which D1 looks up.
      {"a key changed", [](Workbook& w) { putValue(w, 0, at("A11"), number(500)); }, 1, 0},
      // A100 becomes 1000, the key G1 looks up.
      {"a key's formula reads a change", [](Workbook& w) { putValue(w, 0, at("F1"), number(1000)); }, 1, 0},
      {"a row inserted in the table",
       [](Workbook& w) { w.shiftLines(LineShift::insert(1, 4, SheetAxis::rows), 0); }, -1, -1},
      {"a key typed after the insert", [](Workbook& w) { putValue(w, 0, at("C4"), number(16)); }, 0, 2},
      {"the sheet renamed", [](Workbook& w) { w.renameSheet(0, "Table"); }, 2, 0},
  };
  for (const Step& step : steps) {
    step.edit(book);
    expectSameAsFullRecalculation(recalculator, book, {}, step.name);
    if (step.built >= 0) EXPECT_EQ(recalculator.lastRun().memosBuilt, step.built) << step.name;
    if (step.reused >= 0) EXPECT_EQ(recalculator.lastRun().memosReused, step.reused) << step.name;
    if (std::string_view(step.name) == "a key changed") {
      EXPECT_EQ(book.sheet(0).cells.find(at("D1"))->value, error(CellError::Kind::na));
    }
    if (std::string_view(step.name) == "a key's formula reads a change") {
      EXPECT_EQ(book.sheet(0).cells.find(at("G1"))->value, number(0));
    }
  }
}

// SUMPRODUCT reads its plain ranges where the area memos keep them, as the
// ranges inside its conditions: an edit drops the memo of its own column
// only, and the sums follow it.
TEST(IncrementalRecalculator, RangesSumProductReadsAreKeptUntilTheyChange) {
  Workbook book = makeWorkbook();
  for (int row = 0; row < 20; ++row) {
    putValue(book, 0, CellAddress(row, 0), number(row + 1));
    putValue(book, 0, CellAddress(row, 1), number(row % 3));
  }
  putFormula(book, 0, at("D1"), "SUMPRODUCT(A1:A20,B1:B20)");
  putFormula(book, 0, at("D2"), "SUMPRODUCT((B1:B20=1)*A1:A20)");
  putFormula(book, 0, at("D3"), "SUMPRODUCT(A1:A20,A1:A20)");
  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  // The amounts, the keys, and the elements of (B1:B20=1)*A1:A20.
  EXPECT_EQ(recalculator.lastRun().memosBuilt, 3);
  putValue(book, 0, at("A5"), number(100));  // key 1
  expectSameAsFullRecalculation(recalculator, book, {}, "an amount changed");
  // Each takes the changed cell in.
  EXPECT_EQ(recalculator.lastRun().memosBuilt, 0);
  EXPECT_EQ(recalculator.lastRun().memosReused, 3);
  EXPECT_EQ(book.sheet(0).cells.find(at("D2"))->value, number(172));
}

// A value typed into a condition column: the elements SUMPRODUCT computes
// over the columns the edit did not touch (MONTH over the dates) are kept,
// and those over the edited column are kept too, the changed element
// computed again; nothing is read or computed anew for the whole column.
// Results stay those of a full recalculation, also where a formula cell in a
// range changes value in the run, or a repeated row changes.
TEST(IncrementalRecalculator, ElementsOfSumProductAreKeptAndTakeChangedCellsIn) {
  Workbook book = makeWorkbook();
  const char* regions[] = {"East", "West", "North"};
  for (int row = 0; row < 30; ++row) {
    putValue(book, 0, CellAddress(row, 0), text(regions[row % 3]));
    putValue(book, 0, CellAddress(row, 1), number(row % 7));
    putValue(book, 0, CellAddress(row, 3), number(45292 + row * 9));
  }
  putFormula(book, 0, at("B12"), "Z1*2");  // a formula cell inside a range
  putValue(book, 0, at("Z1"), number(5));
  putValue(book, 0, at("H1"), number(2));
  putValue(book, 0, at("I1"), number(3));
  putFormula(book, 0, at("F1"), "SUMPRODUCT(--(A1:A30=\"East\"),--(MONTH(D1:D30)=3),B1:B30)");
  putFormula(book, 0, at("F2"), "SUMPRODUCT((A1:A30=\"West\")*(B1:B30>2)*B1:B30)");
  putFormula(book, 0, at("F3"), "SUMPRODUCT((A1:A30=\"North\")*H1:I1)");
  IncrementalRecalculator recalculator;
  recalculator.recalculate(book);
  putValue(book, 0, at("A5"), text("East"));
  expectSameAsFullRecalculation(recalculator, book, {}, "a condition typed");
  EXPECT_EQ(recalculator.lastRun().memosBuilt, 0);
  EXPECT_GE(recalculator.lastRun().memosReused, 4);
  putValue(book, 0, at("D7"), number(45360));
  expectSameAsFullRecalculation(recalculator, book, {}, "a date typed");
  EXPECT_EQ(recalculator.lastRun().memosBuilt, 0);
  putValue(book, 0, at("Z1"), number(11));
  expectSameAsFullRecalculation(recalculator, book, {}, "a formula cell in a range changed");
  putValue(book, 0, at("I1"), number(-4));
  expectSameAsFullRecalculation(recalculator, book, {}, "a repeated row changed");
  putValue(book, 0, at("A6"), CellValue());
  putValue(book, 0, at("B9"), text("x"));
  expectSameAsFullRecalculation(recalculator, book, {}, "two cells cleared and typed");
}

// XNPV over whole columns reads as far as the sheet's used range: a value
// typed far below its data changes its result without touching its columns.
TEST(IncrementalRecalculator, ReadersOfAMovedUsedRangeAreEvaluated) {
  Workbook book = makeWorkbook();
  const int amounts[] = {-10000, 2750, 4250, 3250, 2750};
  const int serials[] = {39448, 39508, 39751, 39859, 39904};
  for (int row = 0; row < 5; ++row) {
    putValue(book, 0, CellAddress(row, 3), number(amounts[row]));
    putValue(book, 0, CellAddress(row, 4), number(serials[row]));
  }
  putFormula(book, 0, at("F1"), "XNPV(0.09,D:D,E:E)");
  putFormula(book, 0, at("G1"), "F1");
  Recalculator::recalculate(book);
  ASSERT_TRUE(book.sheet(0).cells.find(at("G1"))->value.isNumber());
  for (const char* far : {"A10", "Z3"}) {
    IncrementalRecalculator recalculator;
    Workbook edited = book;
    recalculator.recalculate(edited);
    putValue(edited, 0, at(far), number(1));
    Workbook full = edited;
    Recalculator::recalculate(full);
    recalculator.recalculate(edited);
    EXPECT_FALSE(recalculator.lastRun().full);
    EXPECT_TRUE(edited == full) << far;
  }
  Workbook full = book;
  putValue(full, 0, at("A10"), number(1));
  Recalculator::recalculate(full);
  EXPECT_EQ(full.sheet(0).cells.find(at("G1"))->value, error(CellError::Kind::value));
}

}  // namespace
}  // namespace tavlo::IncrementalRecalculatorTests
