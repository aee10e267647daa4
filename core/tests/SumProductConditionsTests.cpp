// SUMPRODUCT over conditions, the conditional sums people and assistants
// write most: inside its arguments operators and one-value functions work
// element by element, wherever the formula stands. The expected values are
// the ones LibreOffice computes for the same cells
// (TavloFiles/tests/fixtures/make_sumproduct.py prints them), except where
// a comment says why this engine answers otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "A1.h"
#include "FormulaTestContext.h"
#include "RunCacheTestContext.h"
#include "core/formula/FunctionArguments.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Recalculator.h"

namespace tavlo::SumProductConditionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

void put(Workbook& book, const char* a1, CellValue value) {
  book.mutableSheet(0).cells.set(at(a1), Cell(std::move(value)));
}

void putFormula(Workbook& book, const char* a1, const char* source) {
  Cell cell;
  cell.setFormula(CellFormula(source));
  book.mutableSheet(0).cells.set(at(a1), std::move(cell));
}

// Region, quantity, amount, date, product and a score with an error, in
// rows 2 to 7 under a row of headers; a row of labels over a row of numbers
// in H10:K11.
Workbook salesBook() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Data");
  Workbook book(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
  const char* headers[] = {"Region", "Qty", "Amount", "Date", "Product", "Score"};
  for (int column = 0; column < 6; ++column)
    put(book, (CellAddress::columnName(column) + "1").c_str(), text(headers[column]));
  struct Row {
    const char* region;
    int quantity;
    int amount;
    int date;  // 2024-03-05, 2024-03-17, 2024-04-02, 2024-03-29, 2024-01-10, 2024-03-01
    const char* product;
  } rows[] = {{"East", 10, 100, 45356, "Box x1"}, {"West", 25, 200, 45368, "crate"},
              {"East", 30, 300, 45384, "XL box"}, {"East", 40, 400, 45380, "bag"},
              {"North", 5, 500, 45301, "taxi"},   {"West", 50, 600, 45352, "mix"}};
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i + 2);
    put(book, ("A" + n).c_str(), text(rows[i].region));
    put(book, ("B" + n).c_str(), number(rows[i].quantity));
    put(book, ("C" + n).c_str(), number(rows[i].amount));
    put(book, ("D" + n).c_str(), number(rows[i].date));
    put(book, ("E" + n).c_str(), text(rows[i].product));
    if (i == 2) {
      putFormula(book, ("F" + n).c_str(), "1/0");
    } else {
      put(book, ("F" + n).c_str(), number(i + 1));
    }
  }
  const char* labels[] = {"a", "b", "a", "c"};
  for (int column = 0; column < 4; ++column) {
    put(book, (CellAddress::columnName(7 + column) + "10").c_str(), text(labels[column]));
    put(book, (CellAddress::columnName(7 + column) + "11").c_str(), number(column + 1));
  }
  return book;
}

FormulaLocation location(const char* a1) {
  return {0, at(a1)};
}

struct Case {
  const char* cell;
  const char* formula;
  CellValue expected;
};

// Enters each formula into the sales book, recalculates, and compares.
void expectResults(std::span<const Case> cases) {
  Workbook book = salesBook();
  for (const Case& c : cases) putFormula(book, c.cell, c.formula);
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_TRUE(report.notRecalculated.empty());
  for (const Case& c : cases)
    EXPECT_EQ(book.sheet(0).cells.find(at(c.cell))->value, c.expected) << c.cell << " " << c.formula;
}

TEST(SumProductConditions, IdiomsGiveWhatOtherProgramsGive) {
  const Case cases[] = {
      // Two and three conditions multiplied, the formula on a row inside
      // the ranges and on one below them.
      {"M3", "SUMPRODUCT((A2:A7=\"East\")*(B2:B7>20)*C2:C7)", number(700)},
      {"M20", "SUMPRODUCT((A2:A7=\"East\")*(B2:B7>20)*C2:C7)", number(700)},
      {"M21", "SUMPRODUCT((A2:A7=\"East\")*(B2:B7>20)*(MONTH(D2:D7)=3)*C2:C7)", number(400)},
      {"M22", "SUMPRODUCT(--(B2:B7>20))", number(4)},
      {"M47", "SUMPRODUCT(-(A2:A7=\"East\"))", number(-3)},
      // Texts compare ignoring case.
      {"M23", "SUMPRODUCT((A2:A7=\"east\")*C2:C7)", number(800)},
      {"M24", "SUMPRODUCT((A2:A7>\"M\")+0)", number(3)},
      {"M25", "SUMPRODUCT((A2:A7=\"West\")*1,C2:C7)", number(800)},
      {"M26", "SUMPRODUCT(--(MONTH(D2:D7)=3))", number(4)},
      {"M27", "SUMPRODUCT(--ISNUMBER(SEARCH(\"x\",E2:E7)))", number(4)},
      {"M40", "SUMPRODUCT((YEAR(D2:D7)=2024)*(B2:B7))", number(160)},
      {"M37", "SUMPRODUCT(ABS(B2:B7-30))", number(80)},
      {"M38", "SUMPRODUCT(LEN(A2:A7))", number(25)},
      {"M39", "SUMPRODUCT(IF(B2:B7>20,1,0))", number(4)},
      {"M41", "SUMPRODUCT(ROW(A2:A7)*(A2:A7=\"East\"))", number(11)},
      // A range read as one value by a function is taken element by element.
      {"M45", "SUMPRODUCT(COUNTIF(A2:A7,A2:A7))", number(14)},
      // Either condition, by adding them; the count of distinct regions;
      // a condition on part of a text; a band of two comparisons.
      {"M52", "SUMPRODUCT((A2:A7=\"East\")+(A2:A7=\"West\"),B2:B7)", number(155)},
      {"M53", "SUMPRODUCT(1/COUNTIF(A2:A7,A2:A7))", number(3)},
      {"M54", "SUMPRODUCT(--(LEFT(A2:A7,1)=\"E\"))", number(3)},
      {"M55", "SUMPRODUCT((B2:B7>=20)*(B2:B7<=50))", number(4)},
      // Shapes that differ: an error, never a total of part of them.
      // (LibreOffice gives 800 and 1 for the first two, summing the rows
      // the ranges share.)
      {"M28", "SUMPRODUCT((A2:A7=\"East\")*C2:C6)", error(K::value)},
      {"M42", "SUMPRODUCT((A2:A7=\"East\")*(B2:B3>0))", error(K::value)},
      {"M43", "SUMPRODUCT(--(A2:A7=\"East\"),--(B2:B3>0))", error(K::value)},
      // A column against a row: every pair.
      {"M34", "SUMPRODUCT((A2:A7=\"East\")*(H10:K10=\"a\"))", number(6)},
      {"M35", "SUMPRODUCT((A2:A3=\"East\")*(B2:C3))", number(110)},
      // An error inside an element is the result.
      {"M29", "SUMPRODUCT((F2:F7>0)*1)", error(K::div0)},
      {"M44", "SUMPRODUCT((F2:F7>0)*1,C2:C7)", error(K::div0)},
      // Whole columns and rows; the header "Amount" times a number is #VALUE!.
      {"M30", "SUMPRODUCT((A:A=\"East\")*(B:B>20),C:C)", number(700)},
      {"M36", "SUMPRODUCT((A:A=\"East\")*C:C)", error(K::value)},
      {"M31", "SUMPRODUCT(--(A:A=\"\"))", number(1048576 - 7)},
      {"M32", "SUMPRODUCT((10:10=\"a\")*11:11)", number(4)},
      // A truth value is not a number to SUMPRODUCT: only arithmetic turns
      // it into 1 or 0. (LibreOffice, which has no truth values, gives 4.)
      {"M33", "SUMPRODUCT(B2:B7>20)", number(0)},
      // Outside SUMPRODUCT a range still stands for the cell in line with
      // the formula: row 4 is East, 300.
      {"M4", "SUM((A2:A7=\"East\")*C2:C7)", number(300)},
  };
  expectResults(cases);
}

// Values of every kind down A1:A6, numbers down B1:B6, a row of a number,
// a text and a truth value in C1:E1.
void putMixedCells(FormulaTestContext& context) {
  const CellValue a[] = {number(1),   text("x"),      CellValue::boolean(true),
                         CellValue(), error(K::div0), text("2")};
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i + 1);
    if (!a[i].isEmpty()) context.set(("A" + n).c_str(), a[i]);
    context.set(("B" + n).c_str(), number(i * 10 - 15));
  }
  context.set("C1", number(2));
  context.set("D1", text("X"));
  context.set("E1", CellValue::boolean(false));
  context.set("F3", number("0.5"));
}

// The elements of an array computed column by column are exactly those
// computed one by one, whatever the values: errors, blanks, text, truth
// values, ranges of shapes that do not fit, functions of every kind.
TEST(SumProductConditions, ColumnsOfElementsMatchElementsOneByOne) {
  FormulaTestContext context;
  putMixedCells(context);
  struct Case {
    const char* expression;
    std::int64_t rows;
    std::int64_t columns;
  } cases[] = {
      {"A1:A6", 6, 1},
      {"+A1:A6", 6, 1},
      {"-A1:A6", 6, 1},
      {"A1:A6%", 6, 1},
      {"A1:A6*2", 6, 1},
      {"A1:A6=\"x\"", 6, 1},
      {"A1:A6<>\"\"", 6, 1},
      {"A1:A6&B1:B6", 6, 1},
      {"TRUE+A1:A6", 6, 1},
      {"B1:B6^2-B1:B6/3", 6, 1},
      {"(A1:A6=1)*(B1:B6>2)*F1:F6", 6, 1},
      {"A1:A6*C1:E1", 6, 3},
      {"A1:F1=A1:A6", 6, 6},
      {"A1:A5*B1:B6", 6, 1},
      {"A1:B6+1", 6, 1},
      {"ISNUMBER(A1:A6)", 6, 1},
      {"IF(B1:B6>2,\"big\",A1:A6)", 6, 1},
      {"IF(B1:B6>2,,A1:A6)", 6, 1},
      {"IFERROR(1/A1:A6,-1)", 6, 1},
      {"LEN(A1:A6)&MID(D1,1,)", 6, 1},
      {"ABS(B1:B6)*MONTH(B1:B6+100)", 6, 1},
      {"COUNTIF(A1:A6,A1:A6)", 6, 1},
      {"1/COUNTIF(B1:B6,B1:B6)", 6, 1},
      {"ROW(A1:A6)*COLUMN(C1:E1)", 6, 3},
      {"SUM(B1:B6)*A1:A6", 6, 1},
      {"SUM(B1:B6*2)+B1:B6", 6, 1},
      {"SUMPRODUCT(B1:B6)+B1:B6", 6, 1},
      {"NOSUCH(A1:A6)+LEN()", 6, 1},
      {"Elsewhere!A1:A6+A1:A6", 6, 1},
      {"A1+C1&\"t\"", 6, 1},
      {"1/0", 2, 2},
  };
  Evaluator evaluator(context);
  for (const Case& c : cases) {
    auto tree = FormulaTree::parse(c.expression);
    ASSERT_TRUE(tree) << c.expression;
    const ElementArray array{&*tree, tree->rootIndex(), c.rows, c.columns, c.rows, c.columns};
    // The whole array, and a cut of it as SUMPRODUCT reads one.
    for (auto [rows, columns] : {std::pair{c.rows, c.columns}, std::pair{c.rows - 2, c.columns}}) {
      const std::vector<CellValue> byColumn = evaluator.elements(array, rows, columns);
      ASSERT_EQ(byColumn.size(), static_cast<std::size_t>(rows * columns)) << c.expression;
      for (std::int64_t k = 0; k < rows * columns; ++k) {
        const CellValue one = evaluator.element(array, k / columns, k % columns);
        const std::string* oneText = one.asText();
        EXPECT_TRUE(byColumn[k] == one && (!oneText || *oneText == *byColumn[k].asText()))
            << c.expression << " at " << k << ": " << ::testing::PrintToString(byColumn[k]) << " against "
            << ::testing::PrintToString(one);
      }
    }
  }
}

// Ranges that several arrays read are kept from their second use on: the
// kept values read as the cells do, at every shape an array cuts them to,
// and an operator working on them leaves them as they were.
TEST(SumProductConditions, KeptRangesGiveTheElementsOfTheirCells) {
  RunCacheTestContext context;
  putMixedCells(context);
  const std::pair<const char*, std::int64_t> expressions[] = {
      {"-A1:A6", 1},      {"A1:A6%", 1},      {"A1:A6=\"x\"", 1},
      {"-A1:A6", 1},      {"A1:A6", 1},       {"(A1:A6=1)*(B1:B6>2)", 1},
      {"A1:A6*2", 1},     {"A1:A6", 1},       {"B1:B6<=A1:A6", 1},
      {"A1:A6*C1:E1", 3}, {"A1:F1=A1:A6", 6}, {"C1:E1&A1:A6", 3},
      {"-B1:B6^2", 1},    {"B1:B6", 1},       {"1/B1:B6", 1},
      {"B1:B6", 1},
  };
  Evaluator evaluator(context);
  for (int use = 0; use < 3; ++use) {
    for (const auto& [expression, columns] : expressions) {
      auto tree = FormulaTree::parse(expression);
      ASSERT_TRUE(tree) << expression;
      const ElementArray array{&*tree, tree->rootIndex(), 6, columns, 6, columns};
      for (std::int64_t rows : {6, 4}) {
        const std::vector<CellValue> byColumn = evaluator.elements(array, rows, columns);
        ASSERT_EQ(byColumn.size(), static_cast<std::size_t>(rows * columns)) << expression;
        for (std::int64_t k = 0; k < rows * columns; ++k) {
          const CellValue one = evaluator.element(array, k / columns, k % columns);
          const std::string* oneText = one.asText();
          EXPECT_TRUE(byColumn[k] == one && (!oneText || *oneText == *byColumn[k].asText()))
              << expression << " (use " << use << ") at " << k << ": "
              << ::testing::PrintToString(byColumn[k]) << " against " << ::testing::PrintToString(one);
        }
      }
    }
  }
  EXPECT_GT(context.areaMemos()->cells(), 0);
}

// Positions read by ROW and COLUMN differ at every element, stored or not,
// so a whole column is read to its last row: more elements than a range of
// cells may be read as elsewhere, and still far fewer than a sheet holds.
TEST(SumProductConditions, PositionsRunDownAWholeColumn) {
  const Case cases[] = {
      {"M3", "SUMPRODUCT(ROW(A:A))", number("549756338176")},  // 1,048,576 * 1,048,577 / 2
      {"M4", "SUMPRODUCT(COLUMN(1:1))", number("134225920")},  // 16,384 * 16,385 / 2
      {"M5", "SUMPRODUCT(ROW(A:A)*(A:A=\"East\"))", number(2 + 4 + 5)},
      {"M6", "SUMPRODUCT(--(ROW(A:A)>1048570),A:A)", number(0)},
      // ROW reads down: across two columns each row is the same twice.
      {"M7", "SUMPRODUCT(ROW(A:B))", number("1099512676352")},
      // Positions that differ both ways, each way a series: one line beside the other.
      {"M8", "SUMPRODUCT(ROW(A:B)*COLUMN(A:B))", number("1649269014528")},
      // Lines beside each other that differ both ways: beyond what is read at once.
      {"M9", "SUMPRODUCT(ROW(A:C)*COLUMN(A:C))", error(K::num)},
  };
  expectResults(cases);
}

// A power of a product that no longer fits a short series (past the cube,
// or past 34 digits) is still that product at every position, never 0.
TEST(SumProductConditions, PowersOfLongProductsKeepEveryTerm) {
  const Case cases[] = {
      {"M3", "SUMPRODUCT((ROW(Data!A1:A100)^2)^3)", number("14790714119050")},
      {"M4", "SUMPRODUCT(((ROW(Data!A1:A1000)-1)*ROW(Data!A1:A1000))^3)", number("142856742857476190400")},
      {"M5", "SUMPRODUCT((Data!A1:Z1=\"\")*(COLUMN(Data!A1:Z1)^2)^3)", number("1307729930")},
      {"M6", "SUMPRODUCT((ROW(A1:A2000)*1E15)^3)",
       number("4004001000000000000000000000000000000000000000000000000000")},
      {"M7", "SUMPRODUCT((ROW(A1:A50)^2*ROW(A1:A50))^2)", number("119575872025")},
  };
  expectResults(cases);
}

// A stand-in that reports every cell of the sheet as used, so that arrays
// are read at each position to the end of their lines, none counted from
// another.
class EveryPositionRead : public FormulaTestContext {
 public:
  std::optional<CellRange> usedRange(int) const override {
    return CellRange(CellAddress(0, 0), CellAddress(CellAddress::maxRows - 1, CellAddress::maxColumns - 1));
  }
};

// A whole column or row is read as far as the data reaches, and the
// positions past it counted from one element for each way, positions read
// by ROW and COLUMN included: each result, errors among them, is the one of
// the same formula over the used rows where the positions past the data add
// nothing, and otherwise the one reading every position gives.
TEST(SumProductConditions, WholeLinesGiveWhatReadingEveryPositionGives) {
  struct LineCase {
    const char* whole;
    // The same total read another way: over the used cells, where the rest
    // adds nothing, or line by line; without one, every position is read.
    const char* bounded;
    std::optional<CellValue> expected;  // none where only reading every position tells
  };
  const LineCase cases[] = {
      {"SUMPRODUCT((A:A=\"East\")*ROW(A:A))", "SUMPRODUCT((A1:A7=\"East\")*ROW(A1:A7))", number(11)},
      {"SUMPRODUCT(--(A:A=\"East\"),ROW(A:A))", "SUMPRODUCT(--(A1:A7=\"East\"),ROW(A1:A7))", number(11)},
      {"SUMPRODUCT((A:A=\"East\")*ROW(+A:A))", "SUMPRODUCT((A1:A7=\"East\")*ROW(+A1:A7))", number(11)},
      // The header "Qty" is a text, greater than any number.
      {"SUMPRODUCT(ROW(A:A)*(B:B>20))", "SUMPRODUCT(ROW(A1:A7)*(B1:B7>20))", number(1 + 3 + 4 + 5 + 7)},
      {"SUMPRODUCT((A:A=\"East\")*COLUMN(C:C))", "SUMPRODUCT((A1:A7=\"East\")*COLUMN(C1:C7))", number(9)},
      {"SUMPRODUCT(IF(A:A=\"West\",ROW(A:A),0))", "SUMPRODUCT(IF(A1:A7=\"West\",ROW(A1:A7),0))", number(10)},
      {"SUMPRODUCT((A:A=\"East\")*(ROW(A:A)-1)/2)", "SUMPRODUCT((A1:A7=\"East\")*(ROW(A1:A7)-1)/2)",
       number(4)},
      {"SUMPRODUCT(ROW(A:A)*ROW(A:A)*(A:A=\"North\"))", "SUMPRODUCT(ROW(A1:A7)*ROW(A1:A7)*(A1:A7=\"North\"))",
       number(36)},
      {"SUMPRODUCT(--(A:A=\"East\"),ROW(A:A),C:C)", "SUMPRODUCT(--(A1:A7=\"East\"),ROW(A1:A7),C1:C7)",
       number(3400)},
      {"SUMPRODUCT((10:10=\"a\")*COLUMN(10:10))", "SUMPRODUCT((H10:K10=\"a\")*COLUMN(H10:K10))", number(18)},
      {"SUMPRODUCT(COLUMN(1:1)*(1:1<>\"\"))", "SUMPRODUCT(COLUMN(A1:F1)*(A1:F1<>\"\"))", number(21)},
      // Errors: in the data, from the header, and one only the rest holds
      // (a row number divided by FALSE).
      {"SUMPRODUCT((F:F>0)*ROW(F:F))", "SUMPRODUCT((F1:F7>0)*ROW(F1:F7))", error(K::div0)},
      {"SUMPRODUCT((A:A=\"East\")*ROW(A:A)*C:C)", "SUMPRODUCT((A1:A7=\"East\")*ROW(A1:A7)*C1:C7)",
       error(K::value)},
      {"SUMPRODUCT(ROW(A:A)/(A:A<>\"\"))", nullptr, error(K::div0)},
      // The rest adds up, or cannot be told from the formula: each of its
      // positions is read.
      {"SUMPRODUCT(--(ROW(A1:A3000)&\"x\"=\"1x\"))", nullptr, number(1)},
      {"SUMPRODUCT((A:A=\"\")*ROW(A:A))", nullptr, number("549756338148")},  // rows 8 to 1,048,576
      {"SUMPRODUCT((1:1=\"\")*COLUMN(1:1))", nullptr, number(134225920 - 21)},
      {"SUMPRODUCT(ROW(+A1:A100))", nullptr, number(5050)},
      // A factor or divisor below 1 is not a zero.
      {"SUMPRODUCT((A:A=\"\")*ROW(A:A)*0.5)", nullptr, number("274878169074")},
      {"SUMPRODUCT((A:A=\"\")*ROW(A:A)/0.5)", nullptr, number("1099512676296")},
      {"SUMPRODUCT(0.25*(A:A=\"\")*ROW(A:A))", nullptr, number("137439084537")},
      // Functions of a position, powers and divisions by one, past data
      // whose condition is false there: every other row, by region.
      {"SUMPRODUCT(--(MOD(ROW(C:C),2)=0),C:C)", "SUMPRODUCT(--(MOD(ROW(C1:C7),2)=0),C1:C7)", number(900)},
      {"SUMPRODUCT((A:A=\"East\")*(MOD(ROW(A:A),2)=0),C:C)",
       "SUMPRODUCT((A1:A7=\"East\")*(MOD(ROW(A1:A7),2)=0),C1:C7)", number(400)},
      {"SUMPRODUCT((A:A=\"East\")*MOD(ROW(A:A),2))", "SUMPRODUCT((A1:A7=\"East\")*MOD(ROW(A1:A7),2))",
       number(1)},
      {"SUMPRODUCT((A:A=\"East\")*ROW(A:A)^2)", "SUMPRODUCT((A1:A7=\"East\")*ROW(A1:A7)^2)", number(45)},
      {"SUMPRODUCT((A:A=\"East\")/ROW(A:A))", "SUMPRODUCT((A1:A7=\"East\")/ROW(A1:A7))", number("0.95")},
      {"SUMPRODUCT((A:A=\"East\")*(1/ROW(A:A)))", "SUMPRODUCT((A1:A7=\"East\")*(1/ROW(A1:A7)))",
       number("0.95")},
      {"SUMPRODUCT((A:A=\"East\")*INT(ROW(A:A)/2))", "SUMPRODUCT((A1:A7=\"East\")*INT(ROW(A1:A7)/2))",
       number(5)},
      {"SUMPRODUCT((A:A<>\"\")*ABS(3-ROW(A:A)))", "SUMPRODUCT((A1:A7<>\"\")*ABS(3-ROW(A1:A7)))", number(13)},
      {"SUMPRODUCT(B:B/ROW(B:B))", "SUMPRODUCT(B1:B7/ROW(B1:B7))", error(K::value)},
      {"SUMPRODUCT((A:A=\"East\")*ROUNDUP(ROW(A:A)/3,-1))",
       "SUMPRODUCT((A1:A7=\"East\")*ROUNDUP(ROW(A1:A7)/3,-1))", number(30)},
      {"SUMPRODUCT((A:A=\"East\")*ROUNDDOWN(ROW(A:A)*0.7,0))",
       "SUMPRODUCT((A1:A7=\"East\")*ROUNDDOWN(ROW(A1:A7)*0.7,0))", number(6)},
      // Conditions true on empty cells: the rest adds a series.
      {"SUMPRODUCT((A:A<>\"East\")*ROW(A:A))", nullptr, number("549756338165")},
      {"SUMPRODUCT((A:A=\"\")*(ROW(A:A)<=100))", nullptr, number(93)},
      {"SUMPRODUCT((A:A<>\"East\")*MOD(ROW(A:A),2))", nullptr, number(524287)},
      {"SUMPRODUCT((A:A=\"\")*ROW(A:A)^2)", nullptr, number("384307717958270836")},
      // Past the data a line of 3,000 rows takes the roads a whole column
      // takes, and reading each of its positions costs a 350th as much; rows
      // whose total turns on the column's length (its last rows, sums of
      // powers up to 10^24) stay whole.
      {"SUMPRODUCT((A1:A3000=\"\")*(MOD(ROW(A1:A3000),3)=1)*ROW(A1:A3000))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")*INT(ROW(A1:A3000)/4))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")/ROW(A1:A3000))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")*ABS(1500-ROW(A1:A3000)))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")*INT(ROW(A1:A3000)*2))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")*ROUND(ROW(A1:A3000)/3,1))", nullptr, std::nullopt},
      {"SUMPRODUCT((A1:A3000=\"\")*MOD(ROW(A1:A3000),-2.5))", nullptr, std::nullopt},
      {"SUMPRODUCT((A:A=\"East\")*ROUND(1234.5678,3-ROW(A:A)))", nullptr, number("3664.6")},
      {"SUMPRODUCT((A1:A3000=\"\")/(ROW(A1:A3000)-9))", nullptr, error(K::div0)},
      {"SUMPRODUCT((A1:A3000=\"\")*MOD(ROW(A1:A3000),ROW(A1:A3000)-9))", nullptr, error(K::div0)},
      {"SUMPRODUCT(IF(ROW(A1:A3000)>5,1/(ROW(A1:A3000)-2000),0))", nullptr, error(K::div0)},
      {"SUMPRODUCT((A:A=\"\")*(MOD(ROW(A:A)*3+1,4)=2)*ROW(A:A)^3)", nullptr, std::nullopt},
      // The error is the one of the earliest position, row by row, whichever
      // line past the data or the cells within it holds it.
      {"SUMPRODUCT(SQRT(1000-ROW(B1:C2000)+2000*(COLUMN(B1:C2000)=3)),1/"
       "(ROW(B1:C2000)-500+1000*(COLUMN(B1:C2000)=2)))",
       nullptr, error(K::div0)},
      {"SUMPRODUCT(1/(COLUMN(A1:J2)<>8),SQRT(2-ROW(A1:J2)*(COLUMN(A1:J2)=1)*1.5))", nullptr, error(K::div0)},
      {"SUMPRODUCT((B1:C2000=\"\")/(ROW(B1:C2000)-1000),SQRT(IF(COLUMN(B1:C2000)=3,500-ROW(B1:C2000),1)))",
       nullptr, error(K::num)},
      // ROW does not vary across whole rows, nor COLUMN down whole columns.
      {"SUMPRODUCT((1:2=\"\")*ROW(1:2))", nullptr, number(49134)},
      {"SUMPRODUCT((A:C=\"\")*COLUMN(A:C))",
       "SUMPRODUCT((A:A=\"\")*COLUMN(A:A))+SUMPRODUCT((B:B=\"\")*COLUMN(B:B))+SUMPRODUCT((C:C=\"\")*COLUMN(C:"
       "C))",
       number(6291414)},
  };
  // Every function the rest is told through without reading each position has a row.
  for (std::string_view name : FunctionLibrary::names()) {
    const FunctionSpec& spec = *FunctionLibrary::spec(name);
    if (spec.onNumbers == NumberFailures::unknown && spec.positional == PositionRead::none) continue;
    const std::string call = std::string(name) + "(";
    EXPECT_TRUE(
        std::any_of(std::begin(cases), std::end(cases),
                    [&](const LineCase& c) { return std::string(c.whole).find(call) != std::string::npos; }))
        << name << " has no row";
  }
  Workbook book = salesBook();
  int row = 20;
  for (const LineCase& c : cases) {
    putFormula(book, ("M" + std::to_string(row)).c_str(), c.whole);
    if (c.bounded) putFormula(book, ("N" + std::to_string(row)).c_str(), c.bounded);
    ++row;
  }
  RecalcReport report = Recalculator::recalculate(book);
  EXPECT_TRUE(report.notRecalculated.empty());
  EveryPositionRead everyPosition;
  book.sheet(0).cells.forEach([&](CellAddress address, const Cell& cell) {
    if (address.row < 19) everyPosition.set(address.a1().c_str(), cell.value);
  });
  row = 20;
  for (const LineCase& c : cases) {
    const std::string cell = "M" + std::to_string(row);
    const CellValue& whole = book.sheet(0).cells.find(at(cell.c_str()))->value;
    if (c.expected) {
      EXPECT_EQ(whole, *c.expected) << c.whole;
    }
    if (c.bounded) {
      EXPECT_EQ(book.sheet(0).cells.find(at(("N" + std::to_string(row)).c_str()))->value, whole) << c.bounded;
    } else {
      EXPECT_EQ(everyPosition.evaluate(c.whole, cell.c_str()), whole) << c.whole << " at every position";
    }
    ++row;
  }
}

// Beyond a million elements an array is refused (#NUM!) only where each
// must be read: two whole columns with the rows ROW reads in them are
// counted from the data down, as one column is.
TEST(SumProductConditions, PositionsPastTheDataAreNotReadOneByOne) {
  const Case cases[] = {
      {"M3", "SUMPRODUCT((A:B=\"East\")*ROW(A:B))", number(11)},
      {"M4", "SUMPRODUCT((A:A=\"East\")*(1:1=\"Qty\")*ROW(A:A)*COLUMN(1:1))", number((2 + 4 + 5) * 2)},
      {"M5", "SUMPRODUCT(ROW(A:C)*COLUMN(A:C))", error(K::num)},
      // COLUMN reads across, not down: three columns of blanks past the data.
      {"M6", "SUMPRODUCT((A:C=\"\")*COLUMN(A:C))", number(6291414)},
  };
  expectResults(cases);
}

// Where no closed form sums the positions past the data, they are read one
// by one, and a formula whose lines together would read more than an array
// may hold is refused at once (#NUM!) rather than read for seconds. Errors
// past the data are not looked for first: such a formula is refused
// whether or not one of its positions would have been an error.
TEST(SumProductConditions, WholeLinesWithoutAClosedFormAreRefusedAtOnce) {
  const Case cases[] = {
      {"M3", "SUMPRODUCT((A:A=\"\")/(ROW(A:A)*3))", error(K::num)},
      {"M4", "SUMPRODUCT(--(ROW(A:A)&\"x\"=\"1x\"))", error(K::num)},
      {"M5", "SUMPRODUCT((ROW(A:A)*ROW(A:A))^3)", error(K::num)},
      {"M6", "SUMPRODUCT(IF(ROW(A:A)>5,1/(ROW(A:A)-1048000),0))", error(K::num)},
      {"M7", "SUMPRODUCT(SQRT(1000-ROW(B:C)+2000*(COLUMN(B:C)=3)),1/(ROW(B:C)-500+1000*(COLUMN(B:C)=2)))",
       error(K::num)},
      // Each line alone reads fewer than a million positions; together more.
      {"M8", "SUMPRODUCT((A1:D300000=\"\")/ROW(A1:D300000))", error(K::num)},
      // Within the limit every position is read, as before.
      {"M9", "SUMPRODUCT(--(ROW(A1:A5000)&\"x\"<>\"1x\"))", number(4999)},
  };
  expectResults(cases);
}

// A context that reads no position past the used cells one by one: a
// formula it does not refuse was summed in closed form.
class NoPositionReadOneByOne : public FormulaTestContext {
 public:
  std::int64_t onePositionLimit() const override { return 0; }
};

// Step functions of a row number (INT, ROUND and its kin, MOD by any
// divisor, comparisons of them) are summed over a whole column by runs of
// positions, never read one by one: each total is what an exact count over
// every row gives, with no position read singly.
TEST(SumProductConditions, StepFunctionsOfAWholeLineAreSummedByRuns) {
  NoPositionReadOneByOne sheet;
  const char* regions[] = {"East", "West", "North"};
  for (int row = 1; row <= 30; ++row) {
    const std::string n = std::to_string(row);
    sheet.set(("A" + n).c_str(), text(regions[row % 3]));
    sheet.set(("B" + n).c_str(), number((row * 37) % 100));
    if (row <= 10) sheet.set(("Z" + n).c_str(), text("East"));
  }
  constexpr std::int64_t rows = CellAddress::maxRows;
  // Exact totals over every row, as whole numbers (the blank cells past the
  // data compare as 0 and differ from every region).
  auto b = [](std::int64_t row) -> std::int64_t { return row <= 30 ? (row * 37) % 100 : 0; };
  auto blankA = [](std::int64_t row) { return row > 30; };
  auto total = [&](auto term) {
    __int128 sum = 0;
    for (std::int64_t row = 1; row <= rows; ++row) sum += term(row);
    std::string digits;
    const bool negative = sum < 0;
    for (__int128 v = negative ? -sum : sum; v > 0 || digits.empty(); v /= 10)
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return number(((negative ? "-" : "") + digits).c_str());
  };
  auto floorDiv = [](std::int64_t n, std::int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
  struct StepCase {
    std::string formula;
    CellValue expected;
  };
  std::vector<StepCase> cases;
  // Rows of week W with a value below T: one formula of a week-count book.
  for (int week : {0, 3, 149795}) {
    cases.push_back({"SUMPRODUCT((B:B<50)*(INT((ROW(B:B)-1)/7)=" + std::to_string(week) + "))",
                     total([&](std::int64_t r) { return (b(r) < 50 && (r - 1) / 7 == week) ? 1 : 0; })});
  }
  // 26 columns of a period longer than any refined before.
  cases.push_back({"SUMPRODUCT((A:Z<>\"East\")*MOD(ROW(A:Z),65))", total([&](std::int64_t r) {
                     std::int64_t columns = 26 - (r <= 30 && r % 3 == 0 ? 1 : 0) - (r <= 10 ? 1 : 0);
                     return columns * (r % 65);
                   })});
  for (int k : {3, 7, 1000, 65536, 700001}) {
    cases.push_back({"SUMPRODUCT((A:A=\"\")*INT(ROW(A:A)/" + std::to_string(k) + "))",
                     total([&](std::int64_t r) { return blankA(r) ? r / k : 0; })});
    cases.push_back({"SUMPRODUCT((A:A=\"\")*MOD(ROW(A:A)*3," + std::to_string(k) + "))",
                     total([&](std::int64_t r) { return blankA(r) ? (r * 3) % k : 0; })});
  }
  // Cuts to tens and tenths, away from and toward zero, on both sides of 0.
  cases.push_back({"SUMPRODUCT((A:A=\"\")*ROUND((ROW(A:A)-500000)/3,-1))", total([&](std::int64_t r) {
                     // ROUND half away from zero of (r - 500000) / 30, in tens.
                     std::int64_t n = r - 500000;
                     std::int64_t m = n >= 0 ? (2 * n + 30) / 60 : -((-2 * n + 30) / 60);
                     return blankA(r) ? m * 10 : 0;
                   })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*ROUNDUP((ROW(A:A)-500000)/7,0))", total([&](std::int64_t r) {
                     std::int64_t n = r - 500000;
                     std::int64_t m = n >= 0 ? (n + 6) / 7 : -((-n + 6) / 7);
                     return blankA(r) ? m : 0;
                   })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*ROUNDDOWN((ROW(A:A)-500000)/7,0)*10)", total([&](std::int64_t r) {
                     std::int64_t n = r - 500000;
                     return blankA(r) ? (n >= 0 ? n / 7 : -(-n / 7)) * 10 : 0;
                   })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*ROUNDDOWN(ROW(A:A)*0.37,1)*10)",
                   total([&](std::int64_t r) { return blankA(r) ? r * 37 / 10 : 0; })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*(MOD(ROW(A:A),2.5)*2))",
                   total([&](std::int64_t r) { return blankA(r) ? (2 * r) % 5 : 0; })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*MOD(-ROW(A:A),-4))",
                   total([&](std::int64_t r) { return blankA(r) ? -(r % 4) : 0; })});
  // Comparisons of steps, and steps times the row number.
  cases.push_back({"SUMPRODUCT((A:A=\"\")*(MOD(ROW(A:A),100000)<ROW(A:A)/1000))",
                   total([&](std::int64_t r) { return blankA(r) && (r % 100000) * 1000 < r ? 1 : 0; })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*INT(ROW(A:A)/7)*ROW(A:A))",
                   total([&](std::int64_t r) { return blankA(r) ? (r / 7) * r : 0; })});
  cases.push_back({"SUMPRODUCT((A:A=\"\")*(INT((ROW(A:A)+3)/9)=INT(ROW(A:A)/9)))",
                   total([&](std::int64_t r) { return blankA(r) && floorDiv(r + 3, 9) == r / 9 ? 1 : 0; })});
  for (const StepCase& c : cases) EXPECT_EQ(sheet.evaluate(c.formula, "AA1"), c.expected) << c.formula;
}

// Random whole-line formulas, the same at every run (seeded): series and
// their powers and products, every step function of a series and
// comparisons of them, beside shapes no closed form sums (divisions by the
// row, roots, text, a power past the cube). Each is summed over a line of
// rows past the data and compared with reading every position. With no
// position read one by one, a shape this table calls closed gives that
// total too; any other is refused (#NUM!) or adds nothing it would read.
TEST(SumProductConditions, RandomWholeLinesGiveWhatReadingEveryPositionGives) {
  constexpr int rows = 1200;
  const std::string range = "A1:A" + std::to_string(rows);
  const std::string row = "ROW(" + range + ")";
  struct Piece {
    std::string text;
    int degree;
    bool closed;
  };
  // Series of degree 1, exact at every position.
  const std::vector<std::string> series = {
      row,          "(" + row + "*3-5)", "(" + row + "*0.37+1)", "(" + row + "-1)/2", "(2-" + row + ")",
      row + "/2.5", "(700-" + row + ")"};
  // One division of a series by a divisor without an exact reciprocal.
  const std::vector<std::string> quotients = {"(" + row + "-1)/7", row + "/3", "(" + row + "*2+1)/6",
                                              "(800-" + row + ")/9"};
  const std::vector<std::string> divisors = {"2", "3", "7", "65", "100", "0.3", "2.5", "-4", "1000", "-0.7"};
  const std::vector<std::string> places = {"-1", "0", "1", "2"};
  const std::vector<std::string> comparisons = {"=", "<>", "<", ">", "<=", ">="};
  std::mt19937 random(75);
  auto pick = [&](const auto& list) -> const auto& {
    return list[random() % list.size()];
  };
  auto cut = [&](const std::string& x, bool quotient) -> Piece {
    switch (random() % 5) {
      case 0:
        return {"INT(" + x + ")", 1, true};
      case 1:
        return {"ROUND(" + x + "," + pick(places) + ")", 1, true};
      case 2:
        return {"ROUNDUP(" + x + "," + pick(places) + ")", 1, true};
      case 3:
        return {"ROUNDDOWN(" + x + "," + pick(places) + ")", 1, true};
      default:
        // MOD of a rounded quotient differs in its last digits from step to step.
        return {"MOD(" + x + "," + pick(divisors) + ")", 1, !quotient};
    }
  };
  auto step = [&]() -> Piece {
    const bool quotient = random() % 3 == 0;
    return cut(quotient ? pick(quotients) : pick(series), quotient);
  };
  auto piece = [&]() -> Piece {
    switch (random() % 12) {
      case 0:
        return {pick(series), 1, true};
      case 1:
      case 2:
      case 3:
        return step();
      case 4: {
        Piece compared = random() % 2 ? step() : Piece{pick(series), 1, true};
        return {"(" + compared.text + pick(comparisons) + std::to_string(random() % 900) + ")", 0,
                compared.closed};
      }
      case 5: {
        // Two steps compared: a series against a series.
        Piece left = step(), right = step();
        return {"(" + left.text + pick(comparisons) + right.text + ")", 0, left.closed && right.closed};
      }
      case 6:
        return {random() % 2 ? "(A1:A" + std::to_string(rows) + "=\"\")"
                             : "(B1:B" + std::to_string(rows) + "<50)",
                0, true};
      case 7:
        return random() % 2 ? Piece{row + "^2", 2, true} : Piece{"(" + row + "-1)^3", 3, true};
      case 8:
        // Past the cube, or past 34 digits: a power of a product that is past them too.
        switch (random() % 5) {
          case 0:
            return {"(" + row + "^2)^2", 4, false};
          case 1:
            return {"(" + row + "*" + row + ")^2", 4, false};
          case 2:
            return {"(" + row + "^2)^3", 6, false};
          case 3:
            return {"((" + row + "-1)*" + row + ")^3", 6, false};
          default:
            return {"(" + row + "*1E12)^3", 3, false};
        }
      case 9:
        return {pick(quotients), 1, false};
      case 10:
        return random() % 2 ? Piece{"1/" + row, 0, false} : Piece{"SQRT(" + row + ")", 1, false};
      default:
        return {"(" + row + "&\"\"=\"77\")", 0, false};
    }
  };
  FormulaTestContext used;
  EveryPositionRead everyPosition;
  NoPositionReadOneByOne closedOnly;
  for (int r = 1; r <= 30; ++r) {
    const std::string n = std::to_string(r);
    for (FormulaTestContext* sheet :
         {static_cast<FormulaTestContext*>(&used), static_cast<FormulaTestContext*>(&everyPosition),
          static_cast<FormulaTestContext*>(&closedOnly)}) {
      sheet->set(("A" + n).c_str(), r % 4 ? text("East") : text(""));
      sheet->set(("B" + n).c_str(), number((r * 37) % 100));
    }
  }
  int closed = 0, refused = 0;
  for (int k = 0; k < 200; ++k) {
    std::vector<Piece> pieces(2 + random() % 2);
    for (Piece& p : pieces) p = piece();
    int degree = 0;
    bool allClosed = true;
    std::string formula = "SUMPRODUCT(";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      degree += pieces[i].degree;
      allClosed = allClosed && pieces[i].closed;
      // Factors multiplied inside one argument, or given as arguments of their own.
      formula += (i == 0 ? "" : random() % 3 ? "*" : ",") + pieces[i].text;
    }
    formula += ")";
    const bool isClosed = allClosed && degree <= 3;
    const CellValue expected = everyPosition.evaluate(formula, "Z1");
    EXPECT_EQ(used.evaluate(formula, "Z1"), expected) << formula;
    const CellValue summed = closedOnly.evaluate(formula, "Z1");
    if (isClosed) {
      ++closed;
      EXPECT_EQ(summed, expected) << formula << " is summed without reading its positions";
    } else if (summed == error(K::num)) {
      ++refused;
    } else {
      EXPECT_EQ(summed, expected) << formula;
    }
  }
  // The table holds both kinds in number.
  EXPECT_GE(closed, 30);
  EXPECT_GE(refused, 30);

  // Steps of long periods along whole rows and long columns of many used
  // lines: a position over divisors whose periods in units of the step
  // (80,001; 22,839; 5,243; 1,440; 1,025; 80,001) pass both the refined
  // period and the runs a line is parted into, beside a condition on the
  // cells, a series, the same step again or a comparison. Each gives what
  // reading every position gives; those of one step function are summed
  // without reading any position.
  const std::vector<std::string> longDivisors = {"8.0001", "4.5678", "524.3", "1440", "1025", "80001"};
  struct Way {
    std::string range;
    std::string position;
  };
  const Way ways[] = {{"1:40", "COLUMN(1:40)"}, {"A1:C60000", "ROW(A1:C60000)"}};
  FormulaTestContext longUsed;
  EveryPositionRead longEveryPosition;
  NoPositionReadOneByOne longClosedOnly;
  for (int r = 1; r <= 40; ++r) {
    for (int c = 0; c < 3; ++c) {
      const std::string a1 = CellAddress::columnName(c) + std::to_string(r);
      for (FormulaTestContext* sheet :
           {static_cast<FormulaTestContext*>(&longUsed), static_cast<FormulaTestContext*>(&longEveryPosition),
            static_cast<FormulaTestContext*>(&longClosedOnly)})
        sheet->set(a1.c_str(), (r + c) % 3 ? text("East") : text("West"));
    }
  }
  int longClosed = 0;
  for (int k = 0; k < 24; ++k) {
    const Way& way = ways[k % 2];
    const std::string& at = way.position;
    const std::string x = random() % 3 == 0 ? "(" + at + "-9000)" : random() % 2 ? at : "(" + at + "*3-5)";
    const std::string& d = pick(longDivisors);
    std::string step;
    bool remainder = false;
    switch (random() % 5) {
      case 0:
        step = "INT(" + x + "/" + d + ")";
        break;
      case 1:
        step = "ROUND(" + x + "/" + d + "," + pick(places) + ")";
        break;
      case 2:
        step = "ROUNDUP(" + x + "/" + d + "," + pick(places) + ")";
        break;
      case 3:
        step = "ROUNDDOWN(" + x + "/" + d + "," + pick(places) + ")";
        break;
      default:
        step = "MOD(" + x + "," + d + ")";
        remainder = true;
        break;
    }
    std::string formula = "SUMPRODUCT((" + way.range + "<>\"East\")";
    bool isClosed = true;
    switch (random() % 4) {
      case 0:
        formula += "*" + step;
        break;
      case 1:
        formula += "*" + step + "*" + at;
        break;
      case 2:
        formula += "," + step + "," + step;
        break;
      default:
        // A step that never turns back passes a constant once; a remainder
        // turns at every step.
        formula += ",--(" + step + pick(comparisons) + std::to_string(random() % 300) + ")";
        isClosed = !remainder;
        break;
    }
    formula += ")";
    const CellValue expected = longEveryPosition.evaluate(formula, "Z100");
    EXPECT_EQ(longUsed.evaluate(formula, "Z100"), expected) << formula;
    if (isClosed) {
      ++longClosed;
      EXPECT_EQ(longClosedOnly.evaluate(formula, "Z100"), expected)
          << formula << " is summed without reading its positions";
    }
  }
  EXPECT_GE(longClosed, 12);

  // Both signs of the number a step function cuts along one run, and of its
  // divisor: ROUND at exact halves below zero, ROUNDUP and ROUNDDOWN away
  // from and toward zero on each side, MOD taking its divisor's sign, and
  // steps that meet the last row or column of the sheet.
  const std::string r = "ROW(A1:C60000)", c = "COLUMN(1:40)";
  const std::string signed_[] = {
      "ROUND((" + r + "*2-60001)/6,0)",       "ROUND((" + r + "-30000)*0.5,0)",
      "ROUNDUP((" + r + "-30000)/7,-2)",      "ROUNDDOWN((30000-" + r + ")/7.5,1)",
      "MOD(" + r + "-30000,-7.5)",            "MOD(30000-" + r + ",8.0001)",
      "INT((30000-" + r + ")/80001)*" + r,    "ROUND((8000-" + c + ")/4.5678,0)",
      "MOD(8192-" + c + ",-8.0001)",          "ROUNDUP((8192-" + c + ")/8.0001,0)*" + c,
      "INT(" + c + "/16384)+INT((" + c + "-1)/16383)", "(ROUNDUP((" + r + "-30000)/8.0001,0)=0)"};
  for (const std::string& step : signed_) {
    const std::string range = step.find(r) != std::string::npos ? "A1:C60000" : "1:40";
    const std::string formula = "SUMPRODUCT((" + range + "<>\"East\")*" + step + ")";
    const CellValue expected = longEveryPosition.evaluate(formula, "Z100");
    EXPECT_EQ(longUsed.evaluate(formula, "Z100"), expected) << formula;
    EXPECT_EQ(longClosedOnly.evaluate(formula, "Z100"), expected) << formula << " is summed without reading its positions";
  }
}

// A context that counts the evaluations of a node at one position past the
// used cells.
class CountedEvaluations : public FormulaTestContext {
 public:
  mutable std::int64_t evaluations = 0;
  void evaluatedPastUsedCells() const override { ++evaluations; }
};

// However long the period of a step function, a formula spends at most a
// bounded number of positions' worth of work past its used cells, all its
// lines together, telling runs as reading positions: it gives the exact
// total or, past the bound, #NUM!, never seconds of parting every line at
// every step.
TEST(SumProductConditions, WholeLinesSpendAtMostTheBoundOverAllLines) {
  CountedEvaluations sheet;
  constexpr int usedRows = 60, usedColumns = 30;
  // "East" or "West" in the first three columns of 60 rows, and in the first
  // row of 30 columns.
  auto east = [](std::int64_t row, std::int64_t column) {  // 1-based
    if (row <= usedRows && column <= 3) return (row + column) % 3 != 0;
    if (row == 1 && column <= usedColumns) return column % 4 != 0;
    return false;
  };
  for (int row = 1; row <= usedRows; ++row)
    for (int column = 1; column <= usedColumns; ++column)
      if ((row <= usedRows && column <= 3) || row == 1) {
        const std::string a1 = CellAddress::columnName(column - 1) + std::to_string(row);
        sheet.set(a1.c_str(), east(row, column) ? text("East") : text("West"));
      }
  auto floorDiv = [](__int128 n, __int128 d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
  // Exact totals over every row or column of the lines, in whole numbers.
  auto total = [&](std::int64_t lines, bool rows, auto term) {
    __int128 sum = 0;
    const std::int64_t along = rows ? CellAddress::maxColumns : CellAddress::maxRows;
    for (std::int64_t line = 1; line <= lines; ++line)
      for (std::int64_t k = 1; k <= along; ++k)
        if (!(rows ? east(line, k) : east(k, line))) sum += term(line, k);
    std::string digits;
    const bool negative = sum < 0;
    for (__int128 v = negative ? -sum : sum; v > 0 || digits.empty(); v /= 10)
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    return number(((negative ? "-" : "") + digits).c_str());
  };
  struct BoundCase {
    std::string formula;
    CellValue exact;
    bool mayRefuse;
  };
  const BoundCase cases[] = {
      {"SUMPRODUCT((1:60<>\"East\")*INT(COLUMN(1:60)/8.0001))",
       total(usedRows, true, [&](std::int64_t, std::int64_t k) { return floorDiv(k * 10000, 80001); }),
       false},
      // Lines that differ in what does not vary along them.
      {"SUMPRODUCT((1:60<>\"East\")*INT(COLUMN(1:60)/8.0001)*ROW(1:60))",
       total(usedRows, true,
             [&](std::int64_t row, std::int64_t k) { return floorDiv(k * 10000, 80001) * row; }),
       false},
      {"SUMPRODUCT((A:AD<>\"East\")*INT(ROW(A:AD)/524.3))",
       total(usedColumns, false, [&](std::int64_t, std::int64_t k) { return floorDiv(k * 10, 5243); }),
       false},
      // Half away from zero: floor(k / 4.5678 + 1/2).
      {"SUMPRODUCT((1:60<>\"East\")*ROUND(COLUMN(1:60)/4.5678,0))",
       total(usedRows, true,
             [&](std::int64_t, std::int64_t k) { return floorDiv(2 * k * 10000 + 45678, 2 * 45678); }),
       false},
      // A remainder compared turns at every step: what the lines past the
      // used rows read one by one is read once for the three of them.
      {"SUMPRODUCT((A1:C200000<>\"East\")*(MOD(ROW(A1:C200000),8.0001)<3))",
       total(
           3, false,
           [&](std::int64_t, std::int64_t k) { return k <= 200000 && (k * 10000) % 80001 < 30000 ? 1 : 0; }),
       false},
      // Two steps of different long periods compared: no closed form.
      {"SUMPRODUCT((1:60<>\"East\")*(INT(COLUMN(1:60)/8.0001)=INT(COLUMN(1:60)/4.5678)))",
       total(usedRows, true,
             [&](std::int64_t, std::int64_t k) {
               return floorDiv(k * 10000, 80001) == floorDiv(k * 10000, 45678) ? 1 : 0;
             }),
       true},
  };
  for (const BoundCase& c : cases) {
    sheet.evaluations = 0;
    const CellValue result = sheet.evaluate(c.formula, "AZ100");
    if (!(c.mayRefuse && result == error(K::num))) {
      EXPECT_EQ(result, c.exact) << c.formula;
    }
    EXPECT_LE(sheet.evaluations, FunctionArguments::maxGridCells) << c.formula;
  }
}

// What cannot be computed element by element is said so, never shown as
// the result of one row.
TEST(SumProductConditions, WhatItCannotComputeIsRefused) {
  Workbook book = salesBook();
  putFormula(book, "M3", "SUMPRODUCT(SUM((A2:A7=\"East\")*C2:C7))");
  putFormula(book, "M4", "SUMPRODUCT(B2:B7*AND(A2:A7=\"East\"))");
  putFormula(book, "M5", "SUMPRODUCT(SUM(C2:C7)*(A2:A7=\"East\"))");  // SUM's range is read whole
  RecalcReport report = Recalculator::recalculate(book);
  const std::string tail =
      " is given a range computed element by element (such as A1:A9*2), which is not supported yet";
  EXPECT_EQ(report.notRecalculated[location("M3")], "SUM inside SUMPRODUCT" + tail);
  EXPECT_EQ(report.notRecalculated[location("M4")], "AND inside SUMPRODUCT" + tail);
  EXPECT_EQ(book.sheet(0).cells.find(at("M5"))->value, number(6300));
}

}  // namespace
}  // namespace tavlo::SumProductConditionsTests
