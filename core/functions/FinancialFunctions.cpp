// Financial functions. Unlike the rest of the formula engine these compute in
// binary doubles with the math library's pow and log, as the formulas of
// finance are stated; a result that is not finite is #NUM!. Money paid out is
// negative, money received positive. RATE, IRR and XIRR search for their
// rate with RateSolver.

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/functions/RateSolver.h"
#include "core/model/DecimalMath.h"

namespace tavlo {

CellResult<double> FunctionArguments::paymentType(std::size_t index) const {
  if (isMissing(index)) return 0.0;
  auto timing = number(index);
  if (!timing) return Unexpected{timing.error()};
  return timing->isZero() ? 0.0 : 1.0;
}

namespace {

using functions::failure;

// CUMIPMT and CUMPRINC walk their periods one by one; beyond this many a
// formula from a file or an AI could hold the application for minutes.
constexpr std::int64_t maxCumulativePeriods = 10'000'000;

CellValue financialResult(double value) {
  if (!std::isfinite(value)) return failure(CellError::num());
  auto decimal = DecimalMath::fromDouble(value);
  if (!decimal || decimal->isNaN()) return failure(CellError::num());
  return CellValue::number(*decimal);
}

// Reads arguments in order, keeping the first failure: each read after a
// failure does nothing, so a function lists its reads and checks once.
class Reader {
 public:
  explicit Reader(const FunctionArguments& arguments) : arguments_(arguments) {}

  // A number (missing counts 0, or `fallback` for an optional argument).
  double real(std::size_t index, double fallback = 0) { return keep(arguments_.real(index, fallback), 0.0); }
  double timing(std::size_t index) { return keep(arguments_.paymentType(index), 0.0); }
  std::int64_t integer(std::size_t index) { return keep(arguments_.integer(index), std::int64_t{0}); }
  Decimal decimal(std::size_t index) { return keep(arguments_.number(index), Decimal()); }

  const std::optional<CellError>& failure() const { return failure_; }

 private:
  template <class T>
  T keep(CellResult<T> result, T fallback) {
    if (failure_) return fallback;
    if (!result) {
      failure_ = result.error();
      return fallback;
    }
    return *result;
  }

  const FunctionArguments& arguments_;
  std::optional<CellError> failure_;
};

double payment(double r, double n, double pv, double fv, double t) {
  if (r == 0) return -(pv + fv) / n;
  double g = std::pow(1 + r, n);
  return -((fv + pv * g) * r) / ((r * t + 1) * (g - 1));
}

// The balance at the start of period `per` of a loan with payment `pmt`.
double balance(double r, double per, double pv, double pmt, double t) {
  if (per == 1) return t == 1 ? 0 : -pv;
  if (t != 1) {
    double k = per - 1;
    if (r == 0) return -(pv + k * pmt);
    double growth = std::pow(1 + r, k);
    return -(pv * growth + pmt * (growth - 1) / r);
  }
  double k = per - 2;
  if (r == 0) return -(pv + k * pmt) - pmt;
  double growth = std::pow(1 + r, k);
  return -(pv * growth + (1 + r) * pmt * (growth - 1) / r) - pmt;
}

CellValue pmt(const FunctionArguments& arguments) {
  Reader read(arguments);
  double n = read.real(1);
  if (read.failure()) return failure(*read.failure());
  if (n == 0) return failure(CellError::num());
  double r = read.real(0), pv = read.real(2), fv = read.real(3), t = read.timing(4);
  if (read.failure()) return failure(*read.failure());
  return financialResult(payment(r, n, pv, fv, t));
}

// IPMT (interest) and PPMT (principal) of one period.
template <bool interest>
CellValue paymentPart(const FunctionArguments& arguments) {
  Reader read(arguments);
  double per = read.real(1), n = read.real(2);
  if (read.failure()) return failure(*read.failure());
  if (!(per >= 1 && per <= n)) return failure(CellError::num());
  double r = read.real(0), pv = read.real(3), fv = read.real(4), t = read.timing(5);
  if (read.failure()) return failure(*read.failure());
  double pmt = payment(r, n, pv, fv, t);
  double paid = r * balance(r, per, pv, pmt, t);
  return financialResult(interest ? paid : pmt - paid);
}

CellValue pv(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0), n = read.real(1), pmt = read.real(2), fv = read.real(3), t = read.timing(4);
  if (read.failure()) return failure(*read.failure());
  if (r == 0) return financialResult(-(n * pmt + fv));
  double g = std::pow(1 + r, n);
  return financialResult(-(fv + pmt * (1 + r * t) * (g - 1) / r) / g);
}

CellValue fv(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0), n = read.real(1), pmt = read.real(2), pv = read.real(3), t = read.timing(4);
  if (read.failure()) return failure(*read.failure());
  if (r == 0) return financialResult(-(n * pmt + pv));
  double g = std::pow(1 + r, n);
  return financialResult(-(pv * g + pmt * (1 + r * t) * (g - 1) / r));
}

CellValue nper(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0), pmt = read.real(1), pv = read.real(2), fv = read.real(3), t = read.timing(4);
  if (read.failure()) return failure(*read.failure());
  if (r == 0) {
    if (pmt == 0) return failure(CellError::num());
    return financialResult(-(pv + fv) / pmt);
  }
  double p = pmt * (1 + r * t);
  double v = (p - r * fv) / (r * pv + p);
  if (!(v > 0 && std::isfinite(v))) return failure(CellError::num());
  return financialResult(std::log(v) / std::log(1 + r));
}

CellValue npv(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0);
  if (read.failure()) return failure(*read.failure());
  if (r == -1) return failure(CellError::div0());
  double sum = 0;
  double period = 1;
  auto error = arguments.forEachNumber(1, [&](const Decimal& value) {
    sum += DecimalMath::toDouble(value) / std::pow(1 + r, period);
    period += 1;
  });
  if (error) return failure(*error);
  return financialResult(sum);
}

struct CashFlows {
  std::vector<double> values;
  std::vector<double> dates;
};

// Values and dates pair up position by position, row-major. Their sizes are
// compared as written (different counts stay as written, to be refused);
// then both are read at one size cut to the data, as
// SUMPRODUCT reads its arrays: same shapes at their common cut size, a row
// and a column (or two lines of other lengths) at the longer used length,
// and other shapes as written. A whole column thus reads as far as the data
// reaches, and a pair is never lost to one area being cut shorter than the
// other.
struct PairedReads {
  FunctionArguments::Shape values;
  FunctionArguments::Shape dates;
};

PairedReads pairedShapes(const FunctionArguments& arguments, std::size_t valuesIndex,
                         std::size_t datesIndex) {
  using Shape = FunctionArguments::Shape;
  const Shape values = arguments.writtenShape(valuesIndex);
  const Shape dates = arguments.writtenShape(datesIndex);
  if (values.rows * values.columns != dates.rows * dates.columns) return {values, dates};
  const std::size_t both[] = {valuesIndex, datesIndex};
  if (values == dates) {
    Shape cut = arguments.cutShape(both, values);
    return {cut, cut};
  }
  auto isLine = [](Shape shape) { return shape.rows == 1 || shape.columns == 1; };
  if (!isLine(values) || !isLine(dates)) return {values, dates};
  auto usedLength = [&](std::size_t index, Shape written) {
    Shape used = arguments.usedShape(index);
    return written.columns == 1 ? used.rows : used.columns;
  };
  const std::int64_t written = std::max(values.rows, values.columns);
  const std::int64_t length =
      std::min(written, std::max(usedLength(valuesIndex, values), usedLength(datesIndex, dates)));
  auto line = [length](Shape shape) { return shape.columns == 1 ? Shape{length, 1} : Shape{1, length}; };
  return {line(values), line(dates)};
}

// The parallel value and date lists of XNPV and XIRR: equal cell counts,
// every cell a number, dates in whole days none before the first.
CellResult<CashFlows> cashFlowsAndDates(const FunctionArguments& arguments, std::size_t valuesIndex,
                                        std::size_t datesIndex) {
  const PairedReads shapes = pairedShapes(arguments, valuesIndex, datesIndex);
  auto values = arguments.view(valuesIndex, shapes.values.rows, shapes.values.columns);
  if (!values) return Unexpected{values.error()};
  auto dates = arguments.view(datesIndex, shapes.dates.rows, shapes.dates.columns);
  if (!dates) return Unexpected{dates.error()};
  std::int64_t count = values->rows() * values->columns();
  if (count == 0 || count != dates->rows() * dates->columns()) return Unexpected{CellError::num()};
  CashFlows flows;
  flows.values.reserve(static_cast<std::size_t>(count));
  flows.dates.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 0; k < count; ++k) {
    CellValue value = values->at(k / values->columns(), k % values->columns());
    CellValue date = dates->at(k / dates->columns(), k % dates->columns());
    const Decimal* amount = value.asNumber();
    const Decimal* day = date.asNumber();
    if (!amount || !day) return Unexpected{CellError::value()};
    flows.values.push_back(DecimalMath::toDouble(*amount));
    flows.dates.push_back(DecimalMath::toDouble(DecimalMath::floor(day->settled(0))));
  }
  for (double date : flows.dates) {
    if (date < flows.dates.front()) return Unexpected{CellError::num()};
  }
  return flows;
}

double xnpvSum(const CashFlows& flows, double rate) {
  double sum = 0;
  double first = flows.dates.front();
  for (std::size_t i = 0; i < flows.values.size(); ++i) {
    sum += flows.values[i] / std::pow(1 + rate, (flows.dates[i] - first) / 365);
  }
  return sum;
}

CellValue xnpv(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0);
  if (read.failure()) return failure(*read.failure());
  auto flows = cashFlowsAndDates(arguments, 1, 2);
  if (!flows) return failure(flows.error());
  return financialResult(xnpvSum(*flows, r));
}

bool hasBothSigns(const std::vector<double>& values) {
  bool positive = false, negative = false;
  for (double value : values) {
    positive = positive || value > 0;
    negative = negative || value < 0;
  }
  return positive && negative;
}

CellValue rootResult(std::optional<double> rate) {
  if (!rate) return failure(CellError::num());
  return financialResult(*rate);
}

CellValue rate(const FunctionArguments& arguments) {
  Reader read(arguments);
  double n = read.real(0);
  if (read.failure()) return failure(*read.failure());
  if (!(n > 0)) return failure(CellError::num());
  double pmt = read.real(1), pv = read.real(2), fv = read.real(3), t = read.timing(4),
         guess = read.real(5, 0.1);
  if (read.failure()) return failure(*read.failure());
  auto f = [&](double r) {
    if (std::fabs(r) < 1e-12) return fv + (pv + n * pmt);
    double g = std::pow(1 + r, n);
    return fv + (pv * g + pmt * (1 + r * t) * (g - 1) / r);
  };
  return rootResult(RateSolver::solve(f, guess, RateSolver::rateUpperBound));
}

CellValue irr(const FunctionArguments& arguments) {
  auto view = arguments.view(0);
  if (!view) return failure(view.error());
  std::vector<double> flows;
  view->forEach([&](std::int64_t, std::int64_t, const CellValue& cell) {
    if (const Decimal* number = cell.asNumber()) flows.push_back(DecimalMath::toDouble(*number));
    return true;
  });
  if (!hasBothSigns(flows)) return failure(CellError::num());
  Reader read(arguments);
  double guess = read.real(1, 0.1);
  if (read.failure()) return failure(*read.failure());
  auto f = [&](double r) {
    double sum = 0;
    for (std::size_t k = 0; k < flows.size(); ++k) sum += flows[k] / std::pow(1 + r, static_cast<double>(k));
    return sum;
  };
  return rootResult(RateSolver::solve(f, guess, RateSolver::returnUpperBound));
}

CellValue xirr(const FunctionArguments& arguments) {
  auto flows = cashFlowsAndDates(arguments, 0, 1);
  if (!flows) return failure(flows.error());
  if (!hasBothSigns(flows->values)) return failure(CellError::num());
  Reader read(arguments);
  double guess = read.real(2, 0.1);
  if (read.failure()) return failure(*read.failure());
  auto f = [&](double r) { return xnpvSum(*flows, r); };
  return rootResult(RateSolver::solve(f, guess, RateSolver::returnUpperBound));
}

// CUMIPMT (interest) and CUMPRINC (principal) over periods first to last.
template <bool interest>
CellValue cumulative(const FunctionArguments& arguments) {
  Reader read(arguments);
  double r = read.real(0), n = read.real(1), pv = read.real(2);
  std::int64_t first = read.integer(3), last = read.integer(4);
  Decimal timing = read.decimal(5);
  if (read.failure()) return failure(*read.failure());
  bool valid = r > 0 && n > 0 && pv > 0 && first >= 1 && last >= first && n >= static_cast<double>(last);
  if (!valid) return failure(CellError::num());
  if (timing != Decimal(0) && timing != Decimal(1)) return failure(CellError::num());
  if (last - first >= maxCumulativePeriods) return failure(CellError::num());
  double t = timing.isZero() ? 0 : 1;
  double pmt = payment(r, n, pv, 0, t);
  double sum = 0;
  for (std::int64_t per = first; per <= last; ++per) {
    double paid = r * balance(r, static_cast<double>(per), pv, pmt, t);
    sum += interest ? paid : pmt - paid;
  }
  return financialResult(sum);
}

// EFFECT and NOMINAL: a positive rate and a positive whole count of
// compounding periods a year, turned one way or the other by `convert`.
template <class Convert>
CellValue compounded(const FunctionArguments& arguments, Convert convert) {
  Reader read(arguments);
  double rate = read.real(0);
  std::int64_t periods = read.integer(1);
  if (read.failure()) return failure(*read.failure());
  if (!(rate > 0) || periods <= 0) return failure(CellError::num());
  return financialResult(convert(rate, static_cast<double>(periods)));
}

CellValue effect(const FunctionArguments& arguments) {
  return compounded(arguments, [](double rate, double p) { return std::pow(1 + rate / p, p) - 1; });
}

CellValue nominal(const FunctionArguments& arguments) {
  return compounded(arguments, [](double rate, double p) { return (std::pow(1 + rate, 1 / p) - 1) * p; });
}

}  // namespace

std::span<const FunctionSpec> financialFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"PMT", 3, 5, pmt},
      {"IPMT", 4, 6, paymentPart<true>},
      {"PPMT", 4, 6, paymentPart<false>},
      {"PV", 3, 5, pv},
      {"FV", 3, 5, fv},
      {"NPER", 3, 5, nper},
      {"RATE", 3, 6, rate},
      {"NPV", 2, FunctionSpec::anyCount, npv, {}, everyArgumentWhole & ~std::uint64_t{1}},
      {"XNPV", 3, 3, xnpv, {}, wholeArguments({1, 2})},
      {"IRR", 1, 2, irr, {}, wholeArguments({0})},
      {"XIRR", 2, 3, xirr, {}, wholeArguments({0, 1})},
      {"CUMIPMT", 6, 6, cumulative<true>},
      {"CUMPRINC", 6, 6, cumulative<false>},
      {"EFFECT", 2, 2, effect},
      {"NOMINAL", 2, 2, nominal},
  };
  return specs;
}

}  // namespace tavlo
