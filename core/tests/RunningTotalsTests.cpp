#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "A1.h"
#include "FormulaTestContext.h"
#include "core/formula/Recalculator.h"
#include "core/functions/DecimalSum.h"

namespace tavlo::RunningTotalsTests {
namespace {

using namespace tavlo::testing;

// The sum held unnormalised equals adding the same numbers one by one,
// including where the one-by-one sum has to round (mixed magnitudes, more
// than 38 digits) and where terms cancel to zero.
TEST(DecimalSum, EqualsOneByOneAddition) {
  std::mt19937_64 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    DecimalSum sum;
    Decimal expected;
    const int terms = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < terms; ++k) {
      auto coefficient =
          static_cast<std::int64_t>(random() % 2'000'000'000'000'000'000ULL) - 1'000'000'000'000'000'000;
      if (random() % 4 == 0) coefficient %= 1000;
      int exponent = static_cast<int>(random() % 61) - 30;
      if (random() % 10 == 0) exponent = static_cast<int>(random() % 800) - 400;
      Decimal term = Decimal(coefficient).scaled(exponent);
      if (random() % 8 == 0) term = -expected;  // cancels what came before
      sum.add(term);
      expected += term;
      ASSERT_EQ(sum.value(), expected) << "trial " << trial << " term " << k;
    }
  }
}

// A partial sum past the largest decimal overflows the one-by-one sum for
// good, however later terms would bring it back.
TEST(DecimalSum, OverflowStaysAsInOneByOneAddition) {
  const std::vector<std::vector<const char*>> cases = {
      {"5e400", "5e400", "-5e400"},    {"9e400", "9e400", "-9e400", "-9e400"}, {"-5e400", "-5e400", "5e400"},
      {"9.99e400", "1e398", "-1e398"}, {"5e400", "4e400", "-4e400"},
  };
  for (const auto& terms : cases) {
    DecimalSum sum;
    Decimal expected;
    for (const char* term : terms) {
      sum.add(*Decimal::fromString(term));
      expected += *Decimal::fromString(term);
    }
    EXPECT_EQ(sum.value().isNaN(), expected.isNaN()) << terms[0] << " " << terms[1];
    if (!expected.isNaN()) {
      EXPECT_EQ(sum.value(), expected) << terms[0] << " " << terms[1];
    }
  }
}

// Coefficients of up to 38 digits at one exponent: two of them add past
// 2^127, where the held sum must notice before adding, not after.
TEST(DecimalSum, FullCoefficientsOfEitherSignAddAsOneByOne) {
  const char* nines = "0.99999999999999999999999999999999999999";
  const std::vector<std::vector<std::string>> cases = {
      {nines, nines},
      {std::string("-") + nines, std::string("-") + nines},
      {nines, nines, std::string("-") + nines},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"-99999999999999999999999999999999999999", "-88888888888888888888888888888888888888"},
      {"1", nines, nines},
  };
  for (const auto& terms : cases) {
    DecimalSum sum;
    Decimal expected;
    for (const std::string& term : terms) {
      sum.add(*Decimal::fromString(term));
      expected += *Decimal::fromString(term);
    }
    EXPECT_EQ(sum.value(), expected) << terms[0] << " " << terms[1];
  }
}

Workbook oneSheet() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sheet1");
  return Workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

// A third times three is 0.99...9 to 38 digits; two of them summed by
// every function that keeps a running sum give the one-by-one sum.
TEST(RunningTotals, SumsOfTwoThirdsTimesThree) {
  Workbook book = oneSheet();
  auto& cells = book.mutableSheet(0).cells;
  auto putFormula = [&](const char* a1, const char* source) {
    Cell cell;
    cell.setFormula(CellFormula(source));
    cells.set(at(a1), std::move(cell));
  };
  putFormula("A1", "1/3*3");
  putFormula("A2", "1/3*3");
  const Decimal third = *Decimal::fromString("0.99999999999999999999999999999999999999");
  const Decimal two = third + third;
  const std::pair<const char*, Decimal> cases[] = {
      {"SUM(1/3*3,1/3*3)", two},
      {"SUM(A1:A2)", two},
      {"SUM(A1,A2)", two},
      {"AVERAGE(A1:A2)", two / Decimal(2)},
      {"SUMPRODUCT(A1:A2)", two},
      {"SUMPRODUCT(A1:A2*1)", two},
      {"SUMIF(A1:A2,\">0\")", two},
      {"SUMIFS(A1:A2,A1:A2,\">0\")", two},
      {"AVERAGEIF(A1:A2,\">0\")", two / Decimal(2)},
  };
  int row = 2;
  for (const auto& [source, expected] : cases) {
    Cell cell;
    cell.setFormula(CellFormula(source));
    cells.set(row++, 1, std::move(cell));
  }
  Recalculator::recalculate(book);
  row = 2;
  for (const auto& [source, expected] : cases)
    EXPECT_EQ(cells.find(row++, 1)->value, CellValue::number(expected)) << source;
}

// Growing ranges continue each other's walks within a run; every result is
// the one a walk of the whole area gives.
TEST(RunningTotals, GrowingRangesGiveTheResultsOfFreshWalks) {
  Workbook book = oneSheet();
  auto& cells = book.mutableSheet(0).cells;
  const int rows = 300;
  std::mt19937_64 random(3);
  for (int row = 0; row < rows; ++row) {
    CellValue value = CellValue::number(Decimal(static_cast<std::int64_t>(random() % 100'000)).scaled(-2));
    if (row % 37 == 5) value = text("note");
    if (row % 53 == 7) value = CellValue::boolean(true);
    if (row == 250) value = error(CellError::Kind::na);
    if (row % 41 == 3) value = CellValue::number(*Decimal::fromString("1e30"));  // forces rounding
    cells.set(row, 0, Cell(value));
    cells.set(row, 1, Cell(CellValue::number(Decimal(row))));
    // Formulas in the summed column itself: settled before the totals below them read them.
    if (row % 29 == 11)
      cells.set(row, 1, [&] {
        Cell cell;
        cell.setFormula(CellFormula("A" + std::to_string(row + 1) + "*3"));
        return cell;
      }());
  }
  const char* shapes[] = {"SUM($A$1:A{n})",
                          "SUM($A$1:B{n})",
                          "AVERAGE($B$1:B{n})",
                          "COUNT($A$1:B{n})",
                          "SUM(5,$A$1:A{n})",
                          "SUM($B$1:B{n},$A$1:A{n})",
                          "AVERAGE($A$1:A{n})",
                          "COUNT(1,$A$1:A{n},\"2\")",
                          "SUMIF($A$1:A{n},\">100\",$B$1:B{n})",
                          "COUNTIF($A$1:A{n},\"note\")",
                          "AVERAGEIF($A$1:A{n},\">100\",$B$1)",
                          "SUMIF($A$1:A{n},\"\",$B$1:B{n})",
                          "SUMIF($A$1:B{n},\"<500\")"};
  int column = 3;
  for (const char* shape : shapes) {
    for (int row = 0; row < rows; ++row) {
      std::string formula = shape;
      formula.replace(formula.find("{n}"), 3, std::to_string(row + 1));
      if (auto second = formula.find("{n}"); second != std::string::npos)
        formula.replace(second, 3, std::to_string(row + 1));
      Cell cell;
      cell.setFormula(CellFormula(formula));
      cells.set(row, column, std::move(cell));
    }
    ++column;
  }
  Recalculator::recalculate(book);
  // The settled values in a context without run memos or direct grid access:
  // every formula evaluated there walks its areas from the top.
  FormulaTestContext plain;
  book.sheet(0).cells.forEach(
      [&](CellAddress address, const Cell& cell) { plain.set(address.a1().c_str(), cell.value); });
  for (int c = 3; c < column; ++c) {
    for (int row = 0; row < rows; ++row) {
      const Cell* cell = book.sheet(0).cells.find(row, c);
      std::string where = CellAddress(row, c).a1();
      ASSERT_EQ(cell->value, plain.evaluate(cell->formula()->source, where.c_str()))
          << cell->formula()->source;
    }
  }
}

}  // namespace
}  // namespace tavlo::RunningTotalsTests
