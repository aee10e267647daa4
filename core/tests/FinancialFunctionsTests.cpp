#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "FormulaTestContext.h"
#include "core/model/DecimalMath.h"

namespace tavlo::FinancialFunctionsTests {
namespace {

using namespace tavlo::testing;
using K = CellError::Kind;

// An expected result: a number met within a relative tolerance (the math
// library's last bit may differ between platforms), or an error.
struct Case {
  std::string formula;
  std::variant<double, K> expected;
};

void expectAll(FormulaTestContext& context, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    CellValue result = context.evaluate(c.formula);
    // For an error case the whole CellValue must equal that error, so a number result fails here
    // too.
    if (const K* kind = std::get_if<K>(&c.expected)) {
      EXPECT_EQ(result, error(*kind)) << c.formula;
      continue;
    }
    double expected = std::get<double>(c.expected);
    // A result that is no number has no Decimal to compare, so the case is marked failed with its
    // formula and skipped.
    const Decimal* value = result.asNumber();
    if (!value) {
      ADD_FAILURE() << c.formula << " gives no number";
      continue;
    }
    // The tolerance is 1e-9 of the expected size plus 1e-12. For -100.0 that allows about 1e-7,
    // while an expected 0.0 still gets 1e-12.
    EXPECT_NEAR(DecimalMath::toDouble(*value), expected, std::fabs(expected) * 1e-9 + 1e-12) << c.formula;
  }
}

TEST(FinancialFunctions, PaymentsAndValues) {
  FormulaTestContext context;
  // A type of 1 and a type of 0.5 give the same start-of-period payment. Two missing trailing
  // arguments act as 0 and give the end-of-period -162.75. With a zero rate PMT is simply
  // -1000/10. FV(0,10,-100,-1000) is -(-1000 + 10 × -100) = 2000. Zero periods, or a zero payment
  // in NPER, give #NUM!.
  expectAll(context, {
                         {"PMT(0.05/12,360,200000)", -1073.6432460242795},
                         {"PMT(0,10,1000)", -100.0},
                         {"PMT(0.1,10,1000,0,1)", -147.9503589841014},
                         {"PMT(0.1,10,1000,0,0.5)", -147.9503589841014},
                         {"PMT(0.1,10,1000,,)", -162.74539488251153},
                         {"PMT(0.1,0,1000)", K::num},
                         {"PMT(#N/A,0,1000)", K::num},  // the periods are read first
                         {"PMT(\"x\",10,1000)", K::value},
                         {"PMT(-2,10,1000)", K::num},  // (-1)^10 - 1 is 0: division by zero
                         {"FV(0.05,10,-100)", 1257.789253554884},
                         {"FV(0,10,-100,-1000)", 2000.0},
                         {"PV(0.05,10,-100)", 772.1734929184817},
                         {"PV(0,10,-100)", 1000.0},
                         {"NPER(0.01,-100,1000)", 10.58864445942323},
                         {"NPER(0,-100,1000)", 10.0},
                         {"NPER(0.1,0,1000)", K::num},
                         {"NPER(0,0,1000)", K::num},
                     });
}

TEST(FinancialFunctions, InterestAndPrincipalParts) {
  FormulaTestContext context;
  // First-period interest is the rate times the loan, 0.1/12 × 8000 = 66.67, which is shown
  // negative. With payments at the start, the first period carries no interest. A period outside 1
  // to 36 gives #NUM!, but 1.5 is accepted. CUMIPMT for period 1 alone is 0.0075 × 125000 = 937.5.
  // Unlike PMT, it refuses a type other than exactly 0 or 1. It also refuses a zero rate, a start
  // below 1, an end past the periods, or a start after the end, and it passes an #N/A type
  // through.
  expectAll(context, {
                         {"IPMT(0.1/12,1,36,8000)", -66.66666666666667},
                         {"IPMT(0.1/12,3,36,8000)", -63.462189566454725},
                         {"PPMT(0.1/12,3,36,8000)", -194.6753079842459},
                         {"IPMT(0.1/12,1,36,8000,0,1)", 0.0},
                         {"IPMT(0.1/12,3,36,8000,0,1)", -62.93770866094682},  // payments at the start
                         {"PPMT(0.1/12,3,36,8000,0,1)", -193.06642114140092},
                         {"IPMT(0,3,10,1000,0,1)", 0.0},
                         {"IPMT(0.1/12,1.5,36,8000)", -65.8705267217232},
                         {"IPMT(0.1/12,0,36,8000)", K::num},
                         {"IPMT(0.1/12,37,36,8000)", K::num},
                         {"IPMT(0,2,10,1000)", 0.0},
                         {"PPMT(0,2,10,1000)", -100.0},
                         {"CUMIPMT(0.09/12,360,125000,13,24,0)", -11135.232130750845},
                         {"CUMPRINC(0.09/12,360,125000,13,24,0)", -934.1071234208764},
                         {"CUMIPMT(0.09/12,360,125000,1,1,0)", -937.5},
                         {"CUMIPMT(0.09/12,360,125000,1,1,2)", K::num},
                         {"CUMIPMT(0.09/12,360,125000,1,1,0.5)", K::num},
                         {"CUMIPMT(0,360,125000,1,1,0)", K::num},
                         {"CUMIPMT(0.09/12,360,125000,0,1,0)", K::num},
                         {"CUMIPMT(0.09/12,360,125000,1,361,0)", K::num},
                         {"CUMIPMT(0.09/12,360,125000,5,4,0)", K::num},
                         {"CUMIPMT(0.09/12,360,125000,1,1,#N/A)", K::na},
                     });
}

// Both cases pass every other check shown for CUMIPMT and CUMPRINC (nonzero rate, start of at
// least 1, end within the periods, type 0 or 1). The #NUM! therefore comes only from the length of
// the range.
TEST(FinancialFunctions, CumulativeSumsRefuseEndlessPeriodRanges) {
  FormulaTestContext context;
  // Ten million periods are summed; one more would be a loop of hours for
  // 1E15 periods, so it is refused.
  expectAll(context, {
                         {"CUMIPMT(0.01,1E15,1000,1,10000001,0)", K::num},
                         {"CUMPRINC(0.01,1E15,1000,2,1E15,1)", K::num},
                     });
}

TEST(FinancialFunctions, Rates) {
  FormulaTestContext context;
  // EFFECT needs a positive rate and a nonzero count of periods per year, and NOMINAL needs a
  // positive rate. A count of 1E20 gives #NUM! instead of a result.
  expectAll(context, {
                         {"EFFECT(0.0525,4)", 0.05354266737075819},
                         {"NOMINAL(0.053543,4)", 0.052500319868356016},
                         {"EFFECT(0.05,4.9)", 0.05094533691406222},
                         {"EFFECT(0.05,0)", K::num},
                         {"EFFECT(0,4)", K::num},
                         {"NOMINAL(-0.1,4)", K::num},
                         {"EFFECT(0.05,1E20)", K::num},
                     });
  // 4.9 periods are cut to 4. The two results are compared exactly here, not within the tolerance.
  EXPECT_EQ(context.evaluate("EFFECT(0.05,4.9)"), context.evaluate("EFFECT(0.05,4)"));
}

TEST(FinancialFunctions, NetPresentValues) {
  FormulaTestContext context;
  context.set("A1", text("x"));
  context.set("A2", text("y"));
  const char* dates[] = {"B1", "B2", "B3", "B4", "B5"};
  // These are day serials for the five flows, with the amounts beside them in C. The first flow is
  // the outlay.
  const int serials[] = {39448, 39508, 39751, 39859, 39904};
  const int amounts[] = {-10000, 2750, 4250, 3250, 2750};
  for (int i = 0; i < 5; ++i) {
    context.set(dates[i], number(serials[i]));
    context.set(("C" + std::to_string(i + 1)).c_str(), number(amounts[i]));
  }
  // D: the dates with a time of day; E: with the second date before the first.
  for (int i = 0; i < 5; ++i) {
    std::string withTime = std::to_string(serials[i]) + ".75";
    // The same days plus 0.75. XNPV over D equals XNPV over B, so the time of day plays no part.
    context.set(("D" + std::to_string(i + 1)).c_str(), number(withTime.c_str()));
    // E2 is 39000, which is before E1's 39448, and that makes XNPV give #NUM!.
    context.set(("E" + std::to_string(i + 1)).c_str(), number(i == 1 ? 39000 : serials[i]));
  }
  context.set("F1", number(39448));
  context.set("F2", number(39508));
  context.set("F4", number(39859));
  context.set("F5", number(39904));
  // F3 holds a date written as text rather than a serial, so XNPV over F gives #VALUE!.
  context.set("F3", text("2008-10-30"));
  // G10 to K10 repeat the serials along a row.
  for (int i = 0; i < 5; ++i) context.set((std::string(1, char('G' + i)) + "10").c_str(), number(serials[i]));
  // H: the dates short of a whole day by a residue in the 38th digit, as
  // sums of thirds leave them; a date is cut to its day as INT cuts it.
  for (int i = 0; i < 5; ++i) {
    // Each of these is serials[i] - 1 followed by a fraction of 33 nines. H1 keeps the exact first
    // serial. The expected XNPV and XIRR equal those for B, so each value counts as its full day.
    std::string shortOfDay = std::to_string(serials[i] - 1) + ".999999999999999999999999999999999";
    context.set(("H" + std::to_string(i + 1)).c_str(),
                i == 0 ? number(serials[i]) : number(shortOfDay.c_str()));
  }
  // NPV(0.1,-10000,,"3000",TRUE) shows that a missing argument still takes a period as 0. The sum
  // is -10000/1.1 + 3000/1.331 + 1/1.4641 = -6836.28. Text inside an area is skipped (A1:A2 gives
  // 0), but direct text that is not a number gives #VALUE!. A rate of -1 divides by zero before
  // any argument is read. XNPV needs as many dates as amounts, all of them numbers. A single
  // amount and a single date give the amount unchanged, and a #REF! amount passes through.
  expectAll(context, {
                         {"NPV(0.1,-10000,3000,4200,6800)", 1188.4434123352216},
                         {"NPV(0.1,-10000,,\"3000\",TRUE)", -6836.281674748993},
                         {"NPV(-1,100)", K::div0},
                         {"NPV(-1,#N/A)", K::div0},
                         {"NPV(0.1,A1:A2)", 0.0},
                         {"NPV(0.1,\"x\")", K::value},
                         {"XNPV(0.09,C1:C5,B1:B5)", 2086.647602031535},
                         {"XNPV(0.09,C1:C5,D1:D5)", 2086.647602031535},
                         {"XNPV(0.09,C1:C5,B1:B4)", K::num},
                         {"XNPV(0.09,C1:C5,E1:E5)", K::num},
                         {"XNPV(0.09,C1:C5,F1:F5)", K::value},
                         {"XNPV(0.09,C1:C5,A1:A5)", K::value},
                         {"XNPV(#N/A,C1:C5,B1:B5)", K::na},
                         {"XNPV(0.09,C1:C5,G10:K10)", 2086.647602031535},  // same size, other orientation
                         {"XNPV(0.09,C1:C5,H1:H5)", 2086.647602031535},
                         {"XIRR(C1:C5,H1:H5)", 0.3733625335188314},
                         {"XNPV(0.09,100,39448)", 100.0},
                         {"XNPV(0.09,#REF!,39448)", K::ref},
                     });
}

TEST(FinancialFunctions, XnpvReadsAreasAtOneCutSize) {
  // The sheet's data ends in row 5 and the dates stand one row lower than
  // the values. Both areas are read at the longer used part (five cells), so
  // the empty B6 is reported as what it is, a date that is not a number,
  // rather than as lists of different sizes.
  FormulaTestContext context;
  const int serials[] = {39448, 39508, 39751, 39859, 39904};
  const int amounts[] = {-10000, 2750, 4250, 3250, 2750};
  for (int i = 0; i < 5; ++i) context.set(("A" + std::to_string(i + 1)).c_str(), number(amounts[i]));
  // Only B2 to B5 are filled, so B6 stays empty until it is set below. After that the same
  // formulas give the full result.
  for (int i = 0; i < 4; ++i) context.set(("B" + std::to_string(i + 2)).c_str(), number(serials[i]));
  expectAll(context, {
                         {"XNPV(0.09,A1:A5,B2:B6)", K::value},
                         {"XNPV(0.09,A1:A10,B2:B11)", K::value},
                         {"XIRR(A1:A5,B2:B6)", K::value},
                     });
  context.set("B6", number(serials[4]));
  expectAll(context, {
                         {"XNPV(0.09,A1:A5,B2:B6)", 2086.647602031535},
                         {"XIRR(A1:A5,B2:B6)", 0.3733625335188314},
                     });
}

TEST(FinancialFunctions, XnpvAreasReachingPastTheDataAreCut) {
  FormulaTestContext context;
  const int serials[] = {39448, 39508, 39751, 39859, 39904};
  const int amounts[] = {-10000, 2750, 4250, 3250, 2750};
  for (int i = 0; i < 5; ++i) {
    context.set(("A" + std::to_string(i + 1)).c_str(), number(amounts[i]));
    context.set(("B" + std::to_string(i + 1)).c_str(), number(serials[i]));
    // D1 to H1 repeat the dates along a row, for the case that pairs a column with a row.
    context.set((std::string(1, char('D' + i)) + "1").c_str(), number(serials[i]));
  }
  expectAll(context, {
                         {"XNPV(0.09,A:A,B:B)", 2086.647602031535},
                         {"XNPV(0.09,A1:A100,B1:B100)", 2086.647602031535},
                         {"XIRR(A:A,B:B)", 0.3733625335188314},
                         {"XIRR(A1:A8,D1:K1)", 0.3733625335188314},  // a column and a row, cut alike
                         {"XNPV(0.09,A1:A100,B1:B99)", K::num},      // sizes compared as written
                         {"XNPV(0.09,A:A,B1:B5)", K::num},
                         {"XNPV(0.09,A1:B5,B1:C5)", K::value},  // A's amounts paired with B's dates
                     });
  // B3 becomes empty inside the used rows, and A7 extends the used amounts to row 7, where no date
  // stands. After these changes both calls give #VALUE!.
  context.set("B3", CellValue());
  context.set("A7", number(1));
  expectAll(context, {{"XNPV(0.09,A:A,B:B)", K::value}, {"XIRR(A1:A100,B1:B100)", K::value}});
}

TEST(FinancialFunctions, RateSolvers) {
  FormulaTestContext context;
  const int flows[] = {-10000, 3000, 4200, 6800};
  for (int i = 0; i < 4; ++i) context.set(("A" + std::to_string(i + 1)).c_str(), number(flows[i]));
  const int falling[] = {-70000, 12000, 15000, 18000, 21000};
  for (int i = 0; i < 5; ++i) context.set(("B" + std::to_string(i + 1)).c_str(), number(falling[i]));
  context.set("C1", number(-10000));
  context.set("C2", number(3000));
  context.set("C3", text("note"));
  // C holds A's flows with a text cell and an #N/A cell between them. IRR over C1:C6 gives the
  // same rate as A1:A4, so both cells are skipped there. XIRR over C1:C6 gives #VALUE! instead.
  context.set("C4", error(K::na));
  context.set("C5", number(4200));
  context.set("C6", number(6800));
  // The flows -100, 230, -132 have two rates. At 0.1 they give -100 + 230/1.1 - 132/1.21 = 0, and
  // at 0.2 they give -100 + 230/1.2 - 132/1.44 = 0. The guess decides which one is found.
  context.set("D1", number(-100));
  context.set("D2", number(230));
  context.set("D3", number(-132));
  // G holds only positive flows, so IRR has no rate and gives #NUM!, as it does for A2:A4 without
  // the outlay.
  context.set("G1", number(100));
  context.set("G2", number(200));
  const int serials[] = {39448, 39508, 39751, 39859, 39904};
  const int amounts[] = {-10000, 2750, 4250, 3250, 2750};
  for (int i = 0; i < 5; ++i) {
    context.set(("E" + std::to_string(i + 1)).c_str(), number(amounts[i]));
    context.set(("F" + std::to_string(i + 1)).c_str(), number(serials[i]));
  }
  // RATE inverts the first PMT case: a payment of -1073.643246 on 200000 over 360 periods gives
  // back about 0.05/12. A payment of the same sign as the loan, or periods of 0 or below, give
  // #NUM!. A far guess of 900 still reaches the rate. An #N/A cell inside the range does not stop
  // IRR, but an #N/A guess or a #DIV/0! argument is passed through.
  expectAll(context, {
                         {"RATE(360,-1073.643246,200000)", 0.004166666666501182},
                         {"RATE(48,-200,8000)", 0.007701472488201704},
                         {"RATE(0,-100,1000)", K::num},
                         {"RATE(-1,-100,1000)", K::num},
                         {"RATE(10,100,1000)", K::num},
                         {"RATE(10,0,-100,200)", 0.07177346253629313},
                         {"IRR(A1:A4)", 0.16340560068898935},
                         {"IRR(B1:B5)", -0.021244848273410943},
                         {"IRR(G1:G2)", K::num},
                         {"IRR(A2:A4)", K::num},
                         {"IRR(D1:D3)", 0.1},
                         {"IRR(D1:D3,0.3)", 0.2},
                         {"IRR(A1:A4,900)", 0.16340560068898935},
                         {"IRR(C1:C6)", 0.16340560068898935},
                         {"IRR(A1:A4,#N/A)", K::na},
                         {"IRR(A2:A4,#N/A)", K::num},  // the sign check comes before the guess
                         {"IRR(#DIV/0!)", K::div0},
                         {"XIRR(E1:E5,F1:F5)", 0.3733625335188314},
                         {"XIRR(C1:C6,F1:F6)", K::value},
                         {"XIRR(E2:E5,F2:F5)", K::num},
                         {"XIRR(E1:E5,F1:F4)", K::num},
                     });
}

TEST(FinancialFunctions, ACandidateThatIsARootIsFound) {
  // The cash flows and the loan are repaid exactly at a rate of 0, one of
  // the table's candidates. A guess far off makes Newton fail; the bracket
  // kept is (0, 0.001), whose halving by signs alone would end at 0.001.
  FormulaTestContext context;
  // 100 then -50 twice sums to 0, so a rate of 0 makes the present value exactly zero.
  context.set("A1", number(100));
  context.set("A2", number(-50));
  context.set("A3", number(-50));
  // RATE's sixth argument is the guess, 50. Ten payments of -100 repay 1000 exactly at rate 0.
  expectAll(context, {
                         {"IRR(A1:A3,900)", 0.0},
                         {"RATE(10,-100,1000,0,0,50)", 0.0},
                     });
}

}  // namespace
}  // namespace tavlo::FinancialFunctionsTests
