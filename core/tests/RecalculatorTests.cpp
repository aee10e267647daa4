/*
 * Tests Recalculator::recalculate, RecalcPlan and one-off FormulaEvaluation::evaluate on workbooks
 * built by makeWorkbook, with cells written by put. A run stores a value and a FormulaStatus in
 * each formula cell, and returns a RecalcReport holding the count of formulas calculated, the
 * reason for each refused formula by location, and the set of cells on a cycle. A refused formula
 * keeps its saved value, or gets #NAME? when it has none. Several tests run a second recalculation
 * and expect an equal workbook; the shared-parse test also checks each cell against an Evaluator
 * run alone over a RecalcState of the finished book.
 */
#include <gtest/gtest.h>

#include <random>

#include "A1.h"
#include "FormulaTestContext.h"
#include "core/formula/FormulaEvaluation.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Recalculator.h"

namespace tavlo::RecalculatorTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// Sheets get ids 1, 2, … in the order of the names; the date system matters only where TODAY's
// serial is read.
Workbook makeWorkbook(std::vector<std::string> names = {"Sheet1"}, DateSystem system = DateSystem::from1900) {
  std::vector<Sheet> sheets;
  for (std::size_t i = 0; i < names.size(); ++i)
    sheets.emplace_back(static_cast<std::int64_t>(i + 1), names[i]);
  return Workbook(std::move(sheets), StyleTable(), system, {}, Workbook::defaultThemeColors());
}

// "=..." stores a pending formula (with an optional saved value), anything
// else a number.
void put(Workbook& book, const char* a1, const char* entry, int sheet = 0,
         std::optional<CellValue> saved = std::nullopt) {
  Cell cell;
  if (entry[0] == '=') {
    cell.setFormula(CellFormula(entry + 1, std::move(saved)));
  } else {
    cell.value = number(entry);
  }
  book.mutableSheet(sheet).cells.set(at(a1), std::move(cell));
}

// The result of find is dereferenced without a check, so the cell must exist; statusAt further
// needs that cell to hold a formula.
const Cell& cellAt(const Workbook& book, const char* a1, int sheet = 0) {
  return *book.sheet(sheet).cells.find(at(a1));
}
CellValue valueAt(const Workbook& book, const char* a1, int sheet = 0) {
  return cellAt(book, a1, sheet).value;
}
FormulaStatus statusAt(const Workbook& book, const char* a1, int sheet = 0) {
  return cellAt(book, a1, sheet).formula()->status;
}
FormulaLocation location(const char* a1, int sheet = 0) {
  return {sheet, at(a1)};
}

TEST(Recalculator, WorkbookWithoutFormulas) {
  Workbook book = makeWorkbook();
  put(book, "A1", "1");
  Workbook before = book;
  RecalcReport report = Recalculator::recalculate(book);
  // With no formula, nothing is counted or written, and the book stays equal to its copy.
  EXPECT_EQ(report.calculated, 0);
  EXPECT_TRUE(report.notRecalculated.empty() && report.circular.empty());
  EXPECT_TRUE(book == before);
}

TEST(Recalculator, EvaluatesInDependencyOrder) {
  Workbook book = makeWorkbook();
  put(book, "A1", "=B1*2");  // reads a formula that stands after it
  put(book, "B1", "=C1+1");
  put(book, "C1", "4");
  put(book, "D1", "=Z99");
  put(book, "A2", "10");
  put(book, "A3", "30");
  // A range given where one value is needed reads the cell sharing the formula's row or column. B2
  // reads A2 (10); B5 is on row 5, outside A1:A3, so it gets #VALUE!; B7 reads B1 (5) by its
  // column. With A1, B1 and D1 that makes 6 calculated.
  put(book, "B2", "=A1:A3");
  put(book, "B5", "=A1:A3");
  put(book, "B7", "=A1:C1");
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_EQ(report.calculated, 6);
  EXPECT_EQ(valueAt(book, "A1"), number(10));
  EXPECT_EQ(valueAt(book, "B1"), number(5));
  EXPECT_EQ(valueAt(book, "D1"), number(0));
  EXPECT_EQ(valueAt(book, "B2"), number(10));
  EXPECT_EQ(valueAt(book, "B5"), error(K::value));
  EXPECT_EQ(valueAt(book, "B7"), number(5));
  EXPECT_EQ(statusAt(book, "A1"), FormulaStatus::calculated());
}

TEST(Recalculator, CircularReferences) {
  Workbook self = makeWorkbook();
  // A cell reading itself gets the circular error, yet its status is calculated and it is counted.
  put(self, "A1", "=A1+1");
  RecalcReport selfReport = Recalculator::recalculate(self);
  EXPECT_EQ(valueAt(self, "A1"), error(K::circular));
  EXPECT_EQ(statusAt(self, "A1"), FormulaStatus::calculated());
  EXPECT_EQ(selfReport.circular, std::set<FormulaLocation>{location("A1")});
  EXPECT_EQ(selfReport.calculated, 1);

  Workbook pair = makeWorkbook();
  put(pair, "A1", "=B1");
  put(pair, "B1", "=A1");
  // C1 and D1 read the cycle without being on it: they take the circular error but stay out of
  // report.circular. All four are counted.
  put(pair, "C1", "=A1");
  put(pair, "D1", "=A1*2");
  RecalcReport report = Recalculator::recalculate(pair);
  EXPECT_EQ(report.circular, (std::set<FormulaLocation>{location("A1"), location("B1")}));
  for (const char* cell : {"A1", "B1", "C1", "D1"})
    EXPECT_EQ(valueAt(pair, cell), error(K::circular)) << cell;
  EXPECT_EQ(report.calculated, 4);
}

TEST(Recalculator, TheCircularSetFollowsTheSearchOrder) {
  // A1 reads B1:C1; B1 and C1 each read A1. The search from A1 meets B1 first
  // (columns ascending), finds the way back to A1, then C1 and the same.
  // Both paths are circular; E1, which only reads C1, is not.
  Workbook book = makeWorkbook();
  put(book, "A1", "=COUNT(B1:C1)");
  put(book, "B1", "=A1");
  put(book, "C1", "=A1");
  put(book, "E1", "=C1");
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_EQ(report.circular, (std::set<FormulaLocation>{location("A1"), location("B1"), location("C1")}));
  EXPECT_EQ(valueAt(book, "E1"), error(K::circular));
}

TEST(Recalculator, RefusedFormulasKeepTheirSavedValue) {
  Workbook book = makeWorkbook({"Sheet1"});
  // A1 is refused but keeps its saved 42, so A2 reads 42 and gives 43. A3, refused with nothing
  // saved, gets #NAME?.
  put(book, "A1", "=FOO(1)", 0, number(42));
  put(book, "A2", "=A1+1");
  put(book, "A3", "=FOO(1)");
  put(book, "A4", "=COUNT()");
  put(book, "A5", "=COUNT(Q1,NAMEDTHING,1)");
  put(book, "A6", "=Sheet9!A1");
  put(book, "A7", "=A1:INDEX(B:B,1)");
  put(book, "A8", "=1+", 0, CellValue::text("saved"));
  // 2000 nested parentheses exceed the nesting limit, and the saved 7 is kept.
  put(book, "A9", ("=" + std::string(2000, '(') + "1" + std::string(2000, ')')).c_str(), 0, number(7));
  {
    Cell array;
    // An array formula spanning B1:B2 is refused without its source being parsed, so the broken
    // text raises no read error.
    array.setFormula(CellFormula("{{{ not even read", number(3), CellRange(at("B1"), at("B2"))));
    book.mutableSheet(0).cells.set(at("B1"), std::move(array));
  }
  RecalcReport report = Recalculator::recalculate(book);
  struct Expectation {
    const char* cell;
    CellValue value;
    const char* reason;
  } expectations[] = {
      {"A1", number(42), "function FOO is not supported yet"},
      {"A3", error(K::name), "function FOO is not supported yet"},
      {"A4", error(K::name), "COUNT takes 1 to 255 arguments, got 0"},
      {"A5", error(K::name), "defined names such as NAMEDTHING are not supported yet"},
      {"A6", error(K::name), "sheet Sheet9 is not in this workbook"},
      {"A7", error(K::name), "ranges built from functions (A1:INDEX(\u2026)) are not supported yet"},
      {"A8", CellValue::text("saved"),
       "could not read the formula: it ends too early (a value, an argument or a closing parenthesis is "
       "missing)"},
      {"A9", number(7),
       "could not read the formula: a formula nested more than 1024 levels deep is not supported"},
      {"B1", number(3), "array formulas are not supported yet"},
  };
  for (const auto& e : expectations) {
    EXPECT_EQ(valueAt(book, e.cell), e.value) << e.cell;
    EXPECT_EQ(statusAt(book, e.cell), FormulaStatus::notRecalculated(e.reason)) << e.cell;
    EXPECT_EQ(report.notRecalculated.at(location(e.cell)), e.reason) << e.cell;
  }
  EXPECT_EQ(valueAt(book, "A2"), number(43));
  // A2 is the only formula evaluated; each refused cell is left out of the count.
  EXPECT_EQ(report.calculated, 1);
}

TEST(Recalculator, RefusalsNameTheFirstProblemMet) {
  Workbook book = makeWorkbook();
  put(book, "A1", "=SUM()");
  put(book, "A2", "=IF(Q1,NAMEDTHING,1)");  // refused although the branch is never taken
  put(book, "A3", "=FOO(NAMEDTHING)");      // the call's own name comes before its arguments
  // Refusals come from scanning the whole formula, so a name in a branch IF never takes still
  // refuses the cell.
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_EQ(report.notRecalculated.at(location("A1")), "SUM takes 1 to 255 arguments, got 0");
  EXPECT_EQ(report.notRecalculated.at(location("A2")),
            "defined names such as NAMEDTHING are not supported yet");
  EXPECT_EQ(report.notRecalculated.at(location("A3")), "function FOO is not supported yet");
}

// A function given the wrong number of arguments is refused in a sentence
// that reads naturally whatever its accepted counts are.
TEST(Recalculator, ArgumentCountRefusalsReadAsSentences) {
  struct Case {
    const char* formula;
    const char* reason;
  } cases[] = {
      {"=TRUE(1)", "TRUE takes no arguments, got 1"},
      {"=NOT(1,2)", "NOT takes 1 argument, got 2"},
      {"=COUNTIF(A9)", "COUNTIF takes 2 arguments, got 1"},
      {"=MID(\"abc\",1)", "MID takes 3 arguments, got 2"},
      {"=IF()", "IF takes 1 to 3 arguments, got 0"},
  };
  // A fresh book for each case, so A1 holds the only formula.
  for (const Case& c : cases) {
    Workbook book = makeWorkbook();
    put(book, "A1", c.formula);
    RecalcReport report = Recalculator::recalculate(book);
    EXPECT_EQ(report.notRecalculated.at(location("A1")), c.reason) << c.formula;
  }
}

// Ranges the engine cannot read are refused for what they are, in the cell
// (which keeps its saved total, marked as not recalculated, as for an
// unknown function) and in one-off evaluation alike.
TEST(Recalculator, RangesItCannotReadAreRefusedForWhatTheyAre) {
  // Sheets named Q1 and Q3 make Q1:Q3! read as a span of sheets rather than as cells.
  Workbook book = makeWorkbook({"Jan", "Feb", "Mar", "Q1", "Q3"});
  auto acrossSheets = [](const char* written) {
    return "references across several sheets (" + std::string(written) + ") are not supported";
  };
  const std::string notARange =
      " is not a complete range: join two columns (A:C), two rows (1:5) or two cells (A1:C5)";
  struct Case {
    const char* formula;
    std::string reason;
  } cases[] = {
      {"=SUM(Jan:Mar!A1)", acrossSheets("Jan:Mar!A1")},
      {"=SUM(Jan:Mar!B2:C4)+1", acrossSheets("Jan:Mar!B2:C4")},
      {"=SUM('Jan:Mar'!A1)", acrossSheets("'Jan:Mar'!A1")},
      {"=SUM(Q1:Q3!$A$1)", acrossSheets("Q1:Q3!$A$1")},
      {"=A:1", "A:1" + notARange},
      {"=SUM(1:A)", "1:A" + notARange},
      {"=B7:3", "B7:3" + notARange},
      {"=A1:B", "A1:B is not a complete range: its end needs a row, as in A1:B5"},
      {"=SUM($A$1:XFD)", "$A$1:XFD is not a complete range: its end needs a row, as in A1:B5"},
      {"=Jan!A1:Mar!B2", "a range cannot start on one sheet (Jan) and end on another (Mar)"},
      {"='Report'!", "could not read the formula: \"'Report'!\" is not expected there"},
      {"=Jan!", "could not read the formula: \"Jan!\" is not expected there"},
      {"=A1:Total", "defined names such as Total are not supported yet"},
      {"=A1:INDEX(B:B,1)", "ranges built from functions (A1:INDEX(\u2026)) are not supported yet"},
  };
  int row = 1;
  for (const Case& c : cases) {
    const std::string cell = "A" + std::to_string(row++);
    // Each formula stands in its own row of column A, with a saved 42, so the kept value shows in
    // the cell.
    put(book, cell.c_str(), c.formula, 0, number(42));
  }
  RecalcReport report = Recalculator::recalculate(book);
  row = 1;
  for (const Case& c : cases) {
    const std::string cell = "A" + std::to_string(row++);
    EXPECT_EQ(valueAt(book, cell.c_str()), number(42)) << c.formula;
    EXPECT_EQ(statusAt(book, cell.c_str()), FormulaStatus::notRecalculated(c.reason)) << c.formula;
    EXPECT_EQ(report.notRecalculated[location(cell.c_str())], c.reason) << c.formula;
    // A one-off evaluation gives the same reason, as an unsupported outcome.
    EXPECT_EQ(FormulaEvaluation::evaluate(c.formula, book, 0), FormulaEvaluation::Outcome::unsupported(c.reason))
        << c.formula;
  }
}

TEST(Recalculator, AnErrorMetInAnAreaIsTheSumOfIt) {
  Workbook book = makeWorkbook();
  put(book, "A1", "1");
  // A5 reads itself; B1's SUM over column A meets A5's circular error and takes it as its result,
  // yet only A5 is on the cycle.
  put(book, "A5", "=A5+1");
  put(book, "B1", "=SUM(A:A)");
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_EQ(valueAt(book, "B1"), error(K::circular));
  EXPECT_EQ(report.circular, std::set<FormulaLocation>{location("A5")});
}

TEST(Recalculator, SheetsAndSharedParses) {
  // "Data" and "DATA" differ only by case; data!A1 on the second sheet resolves to the first of
  // them, giving 5.
  Workbook book = makeWorkbook({"Data", "Other", "DATA"});
  put(book, "A1", "5", 0);
  put(book, "A1", "7", 1);
  put(book, "A1", "9", 2);
  // The same text on two sheets reads each formula's own sheet: 5*2 and 7*2.
  put(book, "B1", "=A1*2", 0);
  put(book, "B1", "=A1*2", 1);
  put(book, "C1", "=data!A1", 1);  // the first of two sheets matching without case
  Recalculator::recalculate(book);
  EXPECT_EQ(valueAt(book, "B1", 0), number(10));
  EXPECT_EQ(valueAt(book, "B1", 1), number(14));
  EXPECT_EQ(valueAt(book, "C1", 1), number(5));
}

TEST(Recalculator, SecondRunChangesNothingAndKeepsSharing) {
  Workbook book = makeWorkbook();
  for (int row = 1; row <= 200; ++row) {
    std::string a = "A" + std::to_string(row);
    put(book, a.c_str(), std::to_string(row).c_str());
    std::string formula = "=" + a + "*2";
    put(book, ("B" + std::to_string(row)).c_str(), formula.c_str());
  }
  put(book, "C1", "=COUNT(B:B)");
  Recalculator::recalculate(book);
  EXPECT_EQ(valueAt(book, "B200"), number(400));
  EXPECT_EQ(valueAt(book, "C1"), number(200));
  Workbook copy = book;
  // Equal after the second run, with storage still shared with the copy: a run that changes
  // nothing writes nothing into the cell storage.
  Recalculator::recalculate(book);
  EXPECT_TRUE(book == copy);
  EXPECT_TRUE(book.sheet(0).cells.sharesStorageWith(copy.sheet(0).cells));
}

TEST(Recalculator, FilledDownFormulasReadTheirOwnCells) {
  // Formulas that differ only by where they stand share one parse; each
  // must still read its own cells and be ordered by its own references.
  Workbook book = makeWorkbook({"Sheet1", "Sheet2"});
  for (int row = 1; row <= 50; ++row) {
    std::string r = std::to_string(row), next = std::to_string(row + 1);
    put(book, ("A" + r).c_str(), r.c_str());
    // B1 = 1*2+1 = 3 and B50 = 50*2+1 = 101; $A$2 and A$1 stay fixed as the row changes.
    put(book, ("B" + r).c_str(), ("=A" + r + "*$A$2+A$1").c_str());
    // C51 = 0 ends the chain, so C50 is 1 and C1 is 50.
    put(book, ("C" + r).c_str(), ("=C" + next + "+1").c_str());  // reads the cell below: evaluated bottom up
    put(book, ("D" + r).c_str(), ("=COUNT(A$1:A" + r + ")").c_str());
    // Sheet index 1 is Sheet2: each of its A cells copies Sheet1's B of the same row, so A50 there
    // is 101.
    put(book, ("A" + r).c_str(), ("=Sheet1!B" + r).c_str(), 1);
  }
  put(book, "C51", "0");
  Recalculator::recalculate(book);
  EXPECT_EQ(valueAt(book, "B1"), number(3));
  EXPECT_EQ(valueAt(book, "B50"), number(101));
  EXPECT_EQ(valueAt(book, "C1"), number(50));
  EXPECT_EQ(valueAt(book, "D37"), number(37));
  EXPECT_EQ(valueAt(book, "A50", 1), number(101));
}

// One formula "shape" placed at many cells: the text it has at a cell, with
// its references written relative to that cell ($ parts fixed), or nothing
// where a reference would fall off the sheet.
struct FormulaShape {
  // Picks one of thirteen formula texts in the switch below, cases 0 to 11 and the default.
  int kind;
  int rows[2], columns[2];  // relative offsets of the two corners
  bool fixed[4];            // "$" on row 1, column 1, row 2, column 2
  CellAddress anchor;       // where "$" parts point
  const char* sheet;        // prefix, possibly naming no sheet

  // Each corner's row and column is taken from the anchor when fixed, otherwise offset from the
  // cell the text is for. Any coordinate off the sheet gives an empty text, so the caller skips
  // that cell; for example a row offset of -3 at row index 1 reaches row -2.
  std::string text(CellAddress at) const {
    auto row = [&](int i) -> std::string {
      int r = fixed[2 * i] ? anchor.row : at.row + rows[i];
      if (r < 0 || r >= CellAddress::maxRows) return {};
      return (fixed[2 * i] ? "$" : "") + std::to_string(r + 1);
    };
    auto column = [&](int i) -> std::string {
      int c = fixed[2 * i + 1] ? anchor.column : at.column + columns[i];
      if (c < 0 || c >= CellAddress::maxColumns) return {};
      return (fixed[2 * i + 1] ? "$" : "") + CellAddress::columnName(c);
    };
    std::string r1 = row(0), r2 = row(1), c1 = column(0), c2 = column(1);
    if (r1.empty() || r2.empty() || c1.empty() || c2.empty()) return {};
    // The sheet prefix goes only on some references: in kind 5, p1 and the ROW and COLUMN calls
    // read the formula's own sheet.
    std::string p1 = c1 + r1, p2 = c2 + r2, s = sheet;
    switch (kind) {
      case 0:
        return s + p1 + "+1";
      case 1:
        return "SUM(" + s + p1 + ":" + p2 + ")";
      case 2:
        return "COUNT(" + s + c1 + ":" + c2 + ")";
      case 3:
        return "COUNTA(" + s + r1 + ":" + r2 + ")";
      case 4:
        return s + p1 + ":" + p2;  // implicit intersection
      case 5:
        return "IF(" + p1 + ">2," + s + p2 + ",ROW()*100+COLUMN())";
      case 6:
        return "SUMIF(" + s + p1 + ":" + p2 + ",\">0\"," + c1 + r2 + ")";
      case 7:
        return p1 + " " + p2;  // a syntax error whose text names the cells
      case 8:
        return "INDEX(" + s + p1 + ":" + p2 + ",1)&\"|\"&" + p1;
      case 9:
        return "Foo+" + p1;
      case 10:
        return "-" + s + p1 + "%";
      case 11:
        return "Data!#REF!+" + p1;
      default:
        return "ROW(" + s + p1 + ")+COLUMN(" + p2 + ")";
    }
  }
};

TEST(Recalculator, SharedParsesAgreeWithEachFormulaReadAlone) {
  // Formulas that differ only by where they stand share one parse. Placed
  // near every edge of the sheet, with "$" mixes, whole lines, other sheets
  // and refusals, each must give what its own text gives when read alone.
  constexpr int rowCount = CellAddress::maxRows, columnCount = CellAddress::maxColumns;
  // "data!" matches the sheet Data without regard to case, "'It''s'!" quotes the sheet It's, and
  // "Nosuch!" names no sheet, so formulas using it are refused.
  const char* sheets[] = {"", "data!", "'It''s'!", "Nosuch!"};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    auto nearAnEdge = [&] {
      int zone = pick(4);
      // Bit 0 of the zone picks the last rows and bit 1 the last columns; each coordinate lies
      // within six of its edge.
      return CellAddress(zone & 1 ? rowCount - 1 - pick(6) : pick(6),
                         zone & 2 ? columnCount - 1 - pick(6) : pick(6));
    };
    Workbook book = makeWorkbook({"Data", "It's"});
    for (int sheet = 0; sheet < 2; ++sheet) {
      for (int i = 0; i < 40; ++i) {
        CellValue value = pick(5) == 0 ? CellValue::text("t") : number(pick(9) - 2);
        book.mutableSheet(sheet).cells.set(nearAnEdge(), Cell(std::move(value)));
      }
    }
    std::vector<FormulaShape> shapes;
    for (int i = 0; i < 12; ++i) {
      // Corner offsets run from -3 to 3, and each "$" is set with a chance of one in three.
      shapes.push_back({pick(13),
                        {pick(7) - 3, pick(7) - 3},
                        {pick(7) - 3, pick(7) - 3},
                        {pick(3) == 0, pick(3) == 0, pick(3) == 0, pick(3) == 0},
                        nearAnEdge(),
                        sheets[pick(4)]});
    }
    for (int sheet = 0; sheet < 2; ++sheet) {
      for (int i = 0; i < 80; ++i) {
        CellAddress at = nearAnEdge();
        std::string text = shapes[pick(12)].text(at);
        if (text.empty()) continue;
        Cell cell;
        // About a third of the formulas carry a saved 42, so refused cells differ in whether a
        // value is kept.
        cell.setFormula(CellFormula(text, pick(3) == 0 ? std::optional(number(42)) : std::nullopt));
        book.mutableSheet(sheet).cells.set(at, std::move(cell));
      }
    }
    // A fixed date keeps TODAY, and so both runs, independent of the day the test runs.
    RecalcOptions options{CivilDate{2024, 1, 1}};
    RecalcReport report = Recalculator::recalculate(book, options);

    // The state is built from the book after the run, so the lone evaluator reads the values the
    // run stored.
    RecalcState state(book, Recalculator::todaySerial(book, options));
    for (int sheet = 0; sheet < 2; ++sheet) {
      book.sheet(sheet).cells.forEach([&](CellAddress at, const Cell& cell) {
        const CellFormula* formula = cell.formula();
        if (!formula) return;
        FormulaLocation here{sheet, at};
        std::string where = "seed " + std::to_string(seed) + ", " + at.a1() + " on sheet " +
                            std::to_string(sheet) + ": " + formula->source;
        auto tree = FormulaTree::parse(formula->source);
        // The expected refusal is worked out again from the source parsed alone, and must match
        // the report's reason for that cell.
        std::optional<std::string> refusal =
            tree ? RecalcPlan::unsupportedFeature(*tree, book) : RecalcPlan::unreadableReason(tree.error());
        auto refused = report.notRecalculated.find(here);
        if (refusal) {
          EXPECT_TRUE(refused != report.notRecalculated.end() && refused->second == *refusal) << where;
          return;
        }
        EXPECT_TRUE(refused == report.notRecalculated.end()) << where;
        // Cells on a cycle are not compared with a lone evaluation.
        if (report.circular.contains(here)) return;
        RecalcContext context(state, sheet, at);
        Evaluator alone(context);
        CellValue expected = alone.scalar(alone.evaluate(*tree));
        // A run stores an empty result as the number 0.
        EXPECT_EQ(cell.value, expected.isEmpty() ? number(0) : expected) << where;
      });
    }
    // A second run over the same date must leave every cell as it was.
    Workbook once = book;
    Recalculator::recalculate(book, options);
    EXPECT_TRUE(book == once) << "seed " << seed;
  }
}

TEST(RecalcPlan, ResizedArgumentsAreReadAtTheirReadShape) {
  // A function declaring that its third argument is read at the shape of its
  // first, as SUMIF reads its sum range.
  static constexpr FunctionSpec sumIf{"SUMIF", 2, 3, nullptr, {.argument = 2, .shapeOf = 0}};
  auto lookup = [](std::string_view name) -> const FunctionSpec* {
    return name == "SUMIF" ? &sumIf : nullptr;
  };
  auto tree = FormulaTree::parse("1+SUMIF(A1:A10,\">0\",C1)");
  ASSERT_TRUE(tree);
  // At offset zero there is one read: the C1 node, grown to C1:C10 to match the 10 rows of A1:A10.
  auto reads = RecalcPlan::resizedReads(*tree, {}, lookup);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(tree->node(reads[0].node).reference().bounds().a1(), "C1");
  EXPECT_EQ(reads[0].rectangle.a1(), "C1:C10");
  // Moved with the formula, and cut at the sheet's edge.
  EXPECT_EQ(RecalcPlan::resizedReads(*tree, {5, 1}, lookup)[0].rectangle.a1(), "D6:D15");
  // B1048570 grown to ten rows would pass the last row, so the rectangle stops there, after seven
  // rows.
  auto edge = FormulaTree::parse("SUMIF(A:A,1,B1048570)");
  EXPECT_EQ(RecalcPlan::resizedReads(*edge, {}, lookup)[0].rectangle.a1(), "B1048570:B1048576");
  // A unary plus passes the area on unread: the reference behind it is read re-sized.
  auto plus = FormulaTree::parse("SUMIF(+A1:A10,1,++C1)");
  // The read is reported on the reference node beneath both unary pluses, not on the plus nodes.
  auto plusReads = RecalcPlan::resizedReads(*plus, {}, lookup);
  ASSERT_EQ(plusReads.size(), 1u);
  EXPECT_EQ(plus->node(plusReads[0].node).kind, FormulaNode::Kind::reference);
  EXPECT_EQ(plusReads[0].rectangle.a1(), "C1:C10");
}

TEST(Recalculator, ResizedSumRangeIsReadAfterItsFormulas) {
  // Skipped rather than failed when the library has no SUMIF.
  if (!FunctionLibrary::spec("SUMIF")) GTEST_SKIP() << "SUMIF is not registered";
  // SUMIF reads C1:C3 although only C1 is written. C2 and C3 are formulas
  // that stand after B1; B1 must still be evaluated after them, or it reads
  // their old values and a second recalculation changes it.
  for (const char* formula : {"=SUMIF(A1:A3,\">0\",C1)", "=SUMIF(A1:A3,\">0\",+C1)"}) {
    Workbook book = makeWorkbook();
    put(book, "A1", "1");
    put(book, "A2", "1");
    put(book, "A3", "1");
    put(book, "B1", formula);
    put(book, "C1", "1");
    put(book, "C2", "=C1+1");
    put(book, "C3", "=C2+1");
    Recalculator::recalculate(book);
    // C1 to C3 become 1, 2 and 3, and every A cell is above 0, so B1 sums to 6.
    EXPECT_EQ(valueAt(book, "B1"), number(6)) << formula;
    Workbook once = book;
    Recalculator::recalculate(book);
    EXPECT_TRUE(book == once) << formula;
  }
}

TEST(Recalculator, TodayFollowsTheOptionsAndTheDateSystem) {
  // No TODAY function is needed to see the serial: one-off evaluation uses the same state.
  Workbook book1900 = makeWorkbook();
  Workbook book1904 = makeWorkbook({"Sheet1"}, DateSystem::from1904);
  RecalcOptions options{CivilDate{2024, 1, 1}};
  // New Year 2024 is serial 45292 in the 1900 system; the 1904 system counts 1462 fewer days.
  EXPECT_EQ(Recalculator::todaySerial(book1900, options), 45292);
  EXPECT_EQ(Recalculator::todaySerial(book1904, options), 45292 - 1462);
}

TEST(FormulaEvaluation, OneOffValuesAndRefusals) {
  Workbook book = makeWorkbook();
  put(book, "A1", "1");
  put(book, "A2", "2");
  put(book, "A1048576", "9");
  put(book, "B1", "=A1*100");
  // B1's stored value is set to 5 while its formula would give 100; a one-off "=B1" must read the
  // stored 5.
  Cell earlier = cellAt(book, "B1");  // a result stored by an earlier run
  earlier.value = number(5);
  book.mutableSheet(0).cells.set(at("B1"), earlier);
  using FormulaEvaluation::Outcome;
  // COUNT(A:A) finds A1, A2 and A1048576, 3 cells, and their SUM is 12. A source without its
  // leading '=' is accepted, while an empty one is unreadable.
  struct Case {
    const char* formula;
    Outcome expected;
  } cases[] = {
      {"=1+1", Outcome::value(number(2))},
      {"1+1", Outcome::value(number(2))},
      {"", Outcome::unsupported("could not read the formula: it ends too early (a value, an argument or a "
                                "closing parenthesis is missing)")},
      {"=", Outcome::unsupported("could not read the formula: it ends too early (a value, an argument or a "
                                 "closing parenthesis is missing)")},
      {"=C1", Outcome::value(number(0))},
      {"=A1:A3", Outcome::value(error(K::value))},
      {"=A:A", Outcome::value(number(9))},
      {"=COUNT(A:A)", Outcome::value(number(3))},
      {"=B1", Outcome::value(number(5))},
      {"=XYZ(1)", Outcome::unsupported("function XYZ is not supported yet")},
      {"=1/0", Outcome::value(error(K::div0))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormulaEvaluation::evaluate(c.formula, book, 0), c.expected) << c.formula;
  }
  RecalcOptions newYear{CivilDate{2024, 1, 1}};
  EXPECT_EQ(FormulaEvaluation::evaluate("=TODAY()", book, 0, newYear), Outcome::value(number(45292)));
  Workbook book1904 = makeWorkbook({"Sheet1"}, DateSystem::from1904);
  EXPECT_EQ(FormulaEvaluation::evaluate("=TODAY()", book1904, 0, newYear),
            Outcome::value(number(45292 - 1462)));
  EXPECT_EQ(FormulaEvaluation::evaluate("=SUM(A:A)", book, 0), Outcome::value(number(12)));

  Outcome unreadable = FormulaEvaluation::evaluate("==1", book, 0);
  ASSERT_TRUE(unreadable.isUnsupported());
  // Only the fixed prefix of the reason is checked here.
  EXPECT_TRUE(unreadable.reason().starts_with("could not read the formula: ")) << unreadable.reason();
}

}  // namespace
}  // namespace tavlo::RecalculatorTests
