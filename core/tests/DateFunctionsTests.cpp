/*
 * Checks the date functions of the formula engine by evaluating formula text in a
 * FormulaTestContext and comparing each result with an expected number, text or error kind, mostly
 * through expectAll over a case table. The context's system and today fields choose the 1900 or
 * 1904 serial system, and the day that TODAY() returns, before evaluation. The last test instead
 * builds a one-sheet Workbook and runs Recalculator::recalculate with a fixed
 * RecalcOptions::today. It reads the stored cell values, then evaluates the same formula through
 * FormulaEvaluation::evaluate to show that both paths agree.
 */
#include <gtest/gtest.h>

#include "FormulaCaseTable.h"
#include "FormulaTestContext.h"
#include "core/formula/FormulaEvaluation.h"
#include "core/formula/Recalculator.h"

namespace tavlo::DateFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// Year, month and day are truncated toward zero and then counted linearly, so DATE(2024,13,1)
// gives 45658, the same serial as DATE(2025,1,1), and a day of 0 is the last day of the previous
// month. A year below 1900 has 1900 added (99 gives 1999, 1899 gives 3799), and a year argument
// above 9999 is #NUM!, even though a day past 9999-12-31 is accepted. Serial 60 is the nonexistent
// 1900-02-29, which is why DATE(1900,3,0) also lands on 60. Numeric text is read as a number, and
// the first error argument wins.
TEST(DateFunctions, DateIn1900System) {
  FormulaTestContext context;
  expectAll(context, {
                         {"DATE(2024,1,31)", number(45322)},
                         {"DATE(2024,2,29)", number(45351)},
                         {"DATE(2025,1,1)", number(45658)},
                         {"DATE(9999,12,31)", number(2958465)},
                         {"DATE(9999,12,32)", number(2958466)},
                         {"DATE(1900,1,1)", number(1)},
                         {"DATE(1900,2,29)", number(60)},
                         {"DATE(1900,3,0)", number(60)},
                         {"DATE(1900,3,1)", number(61)},
                         {"DATE(1900,1,0)", number(0)},
                         {"DATE(1900,1,-1)", error(K::num)},
                         {"DATE(2024,13,1)", number(45658)},
                         {"DATE(2024,1,0)", number(45291)},   // 2023-12-31
                         {"DATE(2024,0,1)", number(45261)},   // 2023-12-01
                         {"DATE(2024,-1,1)", number(45231)},  // 2023-11-01
                         {"DATE(2024.9,1.9,31.9)", number(45322)},
                         {"DATE(99,1,1)", number(36161)},     // 1999-01-01
                         {"DATE(1899,1,1)", number(693598)},  // 3799-01-01
                         {"DATE(10000,1,1)", error(K::num)},
                         {"DATE(-1,1,1)", error(K::num)},
                         {"DATE(\"2024\",\"1\",\"31\")", number(45322)},
                         {"DATE(\"x\",1,1)", error(K::value)},
                         {"DATE(#N/A,\"x\",1)", error(K::na)},
                         {"DATE(2024,1,1E19)", error(K::num)},  // beyond 64 bits
                     });
}

// Arguments near the 64-bit limit must end in #NUM! rather than wrap around when months or days
// are added. Functions that only read a serial, such as YEAR, DATEDIF and DAYS, still answer with
// exact large numbers, while EDATE refuses a start outside its range.
TEST(DateFunctions, OverflowingArithmeticIsNumError) {
  FormulaTestContext context;
  expectAll(context, {
                         {"DATE(2024,9223372036854775807,1)", error(K::num)},
                         {"DATE(2024,-9223372036854775807,1)", error(K::num)},
                         {"DATE(9223372036854775807,1,1)", error(K::num)},
                         {"DATE(2024,1,9223372036854775807)", error(K::num)},
                         {"DATE(2024,1,-9223372036854775807)", error(K::num)},
                         {"EDATE(45000,9223372036854775807)", error(K::num)},
                         {"EOMONTH(45000,-9223372036854775807)", error(K::num)},
                         {"YEAR(9223372036854775807)", number("25252734927768454")},
                         {"EDATE(9223372036854775807,0)", error(K::num)},
                         {"DATEDIF(0,9223372036854775807,\"M\")", number("303032819133198654")},
                         {"DAYS(9223372036854775807,0)", number("9223372036854775807")},
                     });
}

// Here 1904-01-01 is serial 0, so 2024-01-31 is 1462 below its 1900 serial of 45322. DATE refuses
// years before 1904, but EDATE only moves an existing serial: 1904-01-15 is serial 14, and one
// month back gives 14 − 31 = −17.
TEST(DateFunctions, DateIn1904System) {
  FormulaTestContext context;
  context.system = DateSystem::from1904;
  expectAll(context, {
                         {"DATE(1904,1,1)", number(0)},
                         {"DATE(2024,1,31)", number(43860)},
                         {"DATE(1903,12,31)", error(K::num)},
                         {"YEAR(0)&\"-\"&MONTH(0)&\"-\"&DAY(0)", text("1904-1-1")},
                         {"EDATE(DATE(1904,1,15),-1)", number(-17)},  // 1903-12-15: not refused
                     });
}

// Fractions are dropped before a serial is split, so 45322.75 is still the 31st. Serial 0 splits
// into the day-0 date 1900-01-00, and any negative value, −0.5 included, is #NUM!. TRUE and an
// empty cell such as Z99 are accepted as numbers, but text is not converted even when it looks
// like a date.
TEST(DateFunctions, YearMonthDay) {
  FormulaTestContext context;
  context.set("A1", text("2024-01-15"));
  expectAll(context, {
                         {"YEAR(0)", number(1900)},
                         {"MONTH(0)", number(1)},
                         {"DAY(0)", number(0)},
                         {"YEAR(60)", number(1900)},
                         {"MONTH(60)", number(2)},
                         {"DAY(60)", number(29)},
                         {"DAY(61)", number(1)},
                         {"DAY(45322.75)", number(31)},
                         {"YEAR(-1)", error(K::num)},
                         {"YEAR(-0.5)", error(K::num)},
                         {"YEAR(A1)", error(K::value)},  // date-like text is not a number
                         {"MONTH(TRUE)", number(1)},
                         {"YEAR(Z99)", number(1900)},
                         {"YEAR(1E20)", error(K::num)},
                         {"DAY(#DIV/0!)", error(K::div0)},
                     });
}

// EDATE keeps the day of the month but clamps it to the target month's length, so 2024-01-31 plus
// one month is 2024-02-29 (45351), and fractional month counts truncate toward zero. EOMONTH
// returns the last day of the month that many months away. EDATE gives #NUM! when the result falls
// before serial 0 or after 9999.
TEST(DateFunctions, EdateAndEomonth) {
  FormulaTestContext context;
  expectAll(context, {
                         {"EDATE(DATE(2024,1,31),1)", number(45351)},  // 2024-02-29
                         {"EDATE(DATE(2024,1,31),-1)", number(45291)},
                         {"EDATE(DATE(2024,1,31),1.9)", number(45351)},
                         {"EDATE(DATE(2024,1,31),-1.9)", number(45291)},
                         {"EOMONTH(DATE(2024,2,10),0)", number(45351)},
                         {"EOMONTH(DATE(2024,2,10),-2)", number(45291)},
                         {"EOMONTH(DATE(2024,1,31),13)", number(45716)},  // 2025-02-28
                         {"EDATE(DATE(1900,1,15),-1)", error(K::num)},
                         {"EDATE(DATE(9999,12,1),1)", error(K::num)},
                         {"EDATE(60,12)", number(425)},  // the fictitious 1900-02-29 lands on 1901-02-28
                         {"EDATE(-1,1)", error(K::num)},
                         {"EDATE(\"x\",1)", error(K::value)},
                         {"EDATE(45000,\"x\")", error(K::value)},
                     });
}

TEST(DateFunctions, Datedif) {
  FormulaTestContext context;
  const char* from = "DATE(2024,1,31)";
  const char* to = "DATE(2024,3,1)";
  // Builds the text DATEDIF(start,end,"unit") from formula pieces, so that each case can give its
  // dates as nested DATE calls or as bare serials.
  auto datedif = [&](const char* start, const char* end, const char* unit) {
    return std::string("DATEDIF(") + start + "," + end + ",\"" + unit + "\")";
  };
  // For 2024-01-31 to 2024-03-01, "D" is 30 because February 2024 has 29 days. "MD" subtracts the
  // start day from the end day and adds the length of the month before the end month when the
  // difference is negative: 1 − 31 + 29 = −1. "YD" from 2024-02-29 to 2025-03-01 is 1 because the
  // anniversary becomes February 28. Units ignore case, but a leading space makes a unit unknown,
  // and a start after the end is #NUM!.
  struct UnitCase {
    const char* start;
    const char* end;
    const char* unit;
    CellValue expected;
  } cases[] = {
      {from, to, "M", number(1)},
      {from, to, "D", number(30)},
      {from, to, "MD", number(-1)},
      {from, to, "YM", number(1)},
      {from, to, "Y", number(0)},
      {from, to, "ym", number(1)},
      {from, to, " Y", error(K::num)},
      {from, to, "W", error(K::num)},
      {to, from, "D", error(K::num)},
      {"DATE(2024,2,29)", "DATE(2025,3,1)", "YD", number(1)},
      {"DATE(2020,5,20)", "DATE(2024,3,10)", "YD", number(295)},  // anniversary 2023-05-20
      {"DATE(2020,5,20)", "DATE(2024,3,10)", "Y", number(3)},
      {"DATE(2020,5,20)", "DATE(2024,3,10)", "YM", number(9)},
      {"DATE(2020,5,20)", "DATE(2024,3,10)", "MD", number(19)},   // February 2024 has 29 days
      {"DATE(2023,12,20)", "DATE(2024,1,10)", "MD", number(21)},  // the month before January
      // The fictitious 1900-02-29 is its own anniversary: its "YD" agrees with "D".
      {"60", "60", "YD", number(0)},
      {"60", "61", "YD", number(1)},
      {"60", "425", "YD", number(365)},  // 1901-02-28, as from 2024-02-29 to 2025-02-28
  };
  for (const auto& c : cases) {
    std::string formula = datedif(c.start, c.end, c.unit);
    EXPECT_EQ(context.evaluate(formula), c.expected) << formula;
  }
  // Equal start and end dates give 0 in every unit, "MD" and "YD" included.
  for (const char* unit : {"Y", "M", "D", "YM", "MD", "YD"}) {
    EXPECT_EQ(context.evaluate(datedif(from, from, unit)), number(0)) << unit;
  }
  expectAll(context,
            {
                {"DATEDIF(1,2,1)", error(K::num)},    // a numeric unit is unknown
                {"DATEDIF(2,1,#N/A)", error(K::na)},  // all three are read before the dates are compared
                {"DATEDIF(-1,1,\"D\")", error(K::num)},
            });
}

// DAYS takes the end date first and returns end minus start after truncating both, so 45322.9 and
// 45321.1 become 45322 − 45321 = 1. TODAY() returns the context's fixed serial, so two calls in
// one formula agree.
TEST(DateFunctions, DaysAndToday) {
  FormulaTestContext context;
  context.today = 45322;
  expectAll(context, {
                         {"DAYS(DATE(2024,1,1),DATE(2024,3,1))", number(-60)},
                         {"DAYS(45322.9,45321.1)", number(1)},
                         {"DAYS(-1,#N/A)", error(K::num)},  // the end is read first
                         {"TODAY()", number(45322)},
                         {"TODAY()-TODAY()", number(0)},
                     });
}

// The same civil day is serial 45322 in the 1900 system and 43860 in the 1904 system. A2 evaluates
// A1 − TODAY() + YEAR(TODAY()) = 0 + 2024, which holds only if every TODAY() in the run, in A1 and
// in A2 alike, sees the same day.
TEST(DateFunctions, TodayIsTheRunsFixedDay) {
  RecalcOptions options;
  options.today = CivilDate{2024, 1, 31};
  for (auto [system, serial] :
       {std::pair{DateSystem::from1900, 45322}, std::pair{DateSystem::from1904, 43860}}) {
    Workbook book({Sheet(1, "Sheet1")}, StyleTable(), system, {}, Workbook::defaultThemeColors());
    Cell first, second;
    first.setFormula(CellFormula("TODAY()"));
    second.setFormula(CellFormula("A1-TODAY()+YEAR(TODAY())"));
    book.mutableSheet(0).cells.set(*CellAddress::fromA1("A1"), std::move(first));
    book.mutableSheet(0).cells.set(*CellAddress::fromA1("A2"), std::move(second));
    // Recalculation stores each result in its cell's value field, which the checks below read
    // back.
    Recalculator::recalculate(book, options);
    EXPECT_EQ(book.sheet(0).cells.find(*CellAddress::fromA1("A1"))->value, number(serial));
    EXPECT_EQ(book.sheet(0).cells.find(*CellAddress::fromA1("A2"))->value, number(2024));
    // A standalone evaluation of text with a leading '=' takes the same options and must give the
    // same serial as the recalculated cell.
    EXPECT_EQ(FormulaEvaluation::evaluate("=TODAY()", book, 0, options),
              FormulaEvaluation::Outcome::value(number(serial)));
  }
}

}  // namespace
}  // namespace tavlo::DateFunctionsTests
