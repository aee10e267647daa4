// The positions of an element array past every used cell of its ranges.
// There each range reads the same at every position along a way (blank past
// its cells, or the cell of a row or column repeated along it), so along a
// line of such positions the elements differ only through a position that
// ROW or COLUMN reads. What they add to a sum of products (SUMPRODUCT) is
// worked out from the formula over runs of positions instead of reading
// each: ROW(A:A) is a series, summed in closed form; a comparison with it is
// one truth value on either side of where it turns; a step function of a
// series (INT, ROUND and its kin, MOD) is a series, or one value, on every
// step of its period (MOD(ROW(A:A),65) on every 65th row) or between two of
// its steps (INT(ROW(A:A)/65536)); and a factor that is 0 at every position
// makes the product 0 where no other factor can be an error there, whatever
// it is. Runs that cannot be summed so are read position by position, each
// from the parts of the formula that differ there, never by walking the
// whole formula through the evaluator per position; the caller counts them
// first and refuses a formula that would read too many.
//
// What must always hold: the sum and the error are those that reading every
// position one by one gives. A series is kept only while its values are
// exact (at most 34 digits), so every operator, comparison and cut on it is
// exact as well; anything else is at most known to be a number.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "core/formula/ElementPlaces.h"
#include "core/formula/Evaluator.h"
#include "core/formula/FunctionArguments.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/Operators.h"
#include "core/formula/ProductTerm.h"
#include "core/model/DecimalMath.h"

namespace tavlo {

namespace {

// Positions base + stride * q along a line, for q from 0 to count - 1.
struct Run {
  std::int64_t base = 0;
  std::int64_t stride = 1;
  std::int64_t count = 0;

  std::int64_t at(std::int64_t q) const { return base + stride * q; }
};

// A number a step function cuts, in units of its step, at the q-th position
// of a run: (a + s q) / e in whole numbers, e > 0. INT cuts at whole
// numbers, ROUND(x, 2) at hundredths, MOD(x, d) at multiples of d.
struct Ratio {
  using Wide = __int128;
  Wide a = 0;
  Wide s = 0;
  Wide e = 1;

  Wide numeratorAt(std::int64_t q) const { return a + s * q; }
};

Ratio::Wide magnitude(Ratio::Wide x) {
  return x < 0 ? -x : x;
}

Ratio::Wide greatestDivisor(Ratio::Wide a, Ratio::Wide b) {
  a = magnitude(a);
  b = magnitude(b);
  while (b != 0) {
    const Ratio::Wide r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// floor(n / d) for d > 0.
Ratio::Wide floorDivide(Ratio::Wide n, Ratio::Wide d) {
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// The steps a step function has passed at the q-th position of a run:
// G(q) = floor((s q + r) / e), with s >= 0 and 0 <= r < e, so that G(0) = 0
// and G never falls.
struct Steps {
  Ratio::Wide s = 0;
  Ratio::Wide r = 0;
  Ratio::Wide e = 1;

  Ratio::Wide at(std::int64_t q) const { return (s * q + r) / e; }
  // The least q at which G reaches k > 0 (s > 0): s q + r >= k e.
  std::int64_t firstReaching(Ratio::Wide k) const {
    return static_cast<std::int64_t>((k * e - r + s - 1) / s);
  }
  friend bool operator==(const Steps&, const Steps&) = default;
};

// Coefficients w[j][k] of q^j G(q)^k, j + k <= 3.
using Terms = std::array<std::array<Decimal, 4>, 4>;

// The elements of a node along a run: one value at every position; a
// series, the exact value sum of c[j] * q^j at the q-th position; stepped,
// the exact value sum of w[j][k] * q^j * G(q)^k (a step function of a
// series of degree 1, INT, ROUND and its kin or MOD, and sums and products
// of it with series up to degree 3), whose sums over a run are whole
// numbers told in a few steps whatever its period (floorSums); numbers (or
// truth values), never an error, below 10^bound in magnitude and, with
// `low`, at least 10^low (so never 0); or unknown.
struct Series {
  enum class Kind : std::uint8_t { same, series, stepped, numbers, unknown };
  Kind kind = Kind::unknown;
  CellValue value;
  std::array<Decimal, 4> c{};
  Terms w{};
  Steps steps;
  int degree = 0;
  int bound = 0;
  std::optional<int> low;
  // Numbers that are one division of a series of degree 1 by a constant
  // whose reciprocal is not exact: (c0 + c1 q) / divisor, rounded once to
  // the decimal type's digits. Kept only on the division itself, for a cut
  // of it (INT((ROW(A:A)-1)/7)), where that rounding never crosses a step.
  struct Quotient {
    std::array<Decimal, 2> numerator;
    Decimal divisor;
  };
  std::optional<Quotient> quotient;

  bool isError() const { return kind == Kind::same && value.isError(); }
};

Series same(CellValue value) {
  Series s;
  s.kind = Series::Kind::same;
  s.value = std::move(value);
  return s;
}

Series unknown() {
  return {};
}

Series numbers(std::int64_t bound, std::optional<std::int64_t> low = std::nullopt) {
  // Beyond what the decimal type holds a result might be #NUM!.
  if (bound >= Decimal::maxExponent - 10) return unknown();
  Series s;
  s.kind = Series::Kind::numbers;
  s.bound = static_cast<int>(std::max<std::int64_t>(bound, 1));
  if (low && *low > -Decimal::maxExponent + 10) s.low = static_cast<int>(*low);
  return s;
}

// 10^(order - 1) <= |x| < 10^order, for x not 0.
int order(const Decimal& x) {
  return DecimalMath::exponent10(x) + 1;
}

int places(const Decimal& x) {
  return std::max(0, -x.exponent());
}

// (c0 + c1 q) / unit as whole numbers, when all three are decimals of at most
// 18 digits once brought to one exponent; none otherwise.
std::optional<Ratio> ratio(const Decimal& c0, const Decimal& c1, const Decimal& unit) {
  if (unit.isZero() || c0.isNaN() || c1.isNaN() || unit.isNaN()) return std::nullopt;
  const int shift = std::max({places(c0), places(c1), places(unit)});
  if (shift > 18) return std::nullopt;
  auto whole = [&](const Decimal& x) -> std::optional<Ratio::Wide> {
    const Decimal up = x.scaled(shift);
    if (!DecimalMath::isInteger(up) || up.magnitude() >= DecimalMath::powerOfTen(18)) return std::nullopt;
    auto value = DecimalMath::toInt64(up);
    if (!value) return std::nullopt;
    return *value;
  };
  auto a = whole(c0), s = whole(c1), e = whole(unit);
  if (!a || !s || !e) return std::nullopt;
  Ratio r{*a, *s, *e};
  if (r.e < 0) r = {-r.a, -r.s, -r.e};
  const Ratio::Wide common = greatestDivisor(greatestDivisor(r.a, r.s), r.e);
  if (common > 1) r = {r.a / common, r.s / common, r.e / common};
  return r;
}

Decimal wide(Ratio::Wide v) {
  return Decimal::make(v < 0, static_cast<Decimal::Coefficient>(magnitude(v)), 0);
}

Decimal valueAt(const Series& s, std::int64_t q) {
  if (s.kind == Series::Kind::same) return *s.value.asNumber();
  const Decimal x(q);
  if (s.kind == Series::Kind::stepped) {
    const Decimal g = wide(s.steps.at(q));
    Decimal v, xj(1);
    for (int j = 0; j <= s.degree; ++j) {
      if (j > 0) xj *= x;
      Decimal term, gk(1);
      for (int k = 0; j + k <= s.degree; ++k) {
        if (k > 0) gk *= g;
        if (!s.w[j][k].isZero()) term += s.w[j][k] * gk;
      }
      if (!term.isZero()) v += j == 0 ? term : term * xj;
    }
    return v;
  }
  Decimal v = s.c[s.degree];
  for (int j = s.degree - 1; j >= 0; --j) v = v * x + s.c[j];
  return v;
}

// A series of these coefficients over `run`: one value when it does not
// vary; numbers when its values could need more than 34 digits, where
// operators on them might round.
Series series(std::array<Decimal, 4> c, int degree, const Run& run) {
  while (degree > 0 && c[degree].isZero()) --degree;
  if (degree == 0 || run.count == 1) {
    Series s;
    s.kind = Series::Kind::series;
    s.c = c;
    s.degree = degree;
    return same(CellValue::number(valueAt(s, 0)));
  }
  const Decimal last(run.count - 1);
  Decimal largest;
  Decimal power(1);
  int most = 0;
  for (int j = 0; j <= degree; ++j) {
    if (c[j].isNaN()) return unknown();
    largest += c[j].magnitude() * power;
    power *= last;
    most = std::max(most, places(c[j]));
  }
  const int digits = order(largest);
  if (digits + most > Decimal::settledDigits) return numbers(digits + 1);
  Series s;
  s.kind = Series::Kind::series;
  s.c = c;
  s.degree = degree;
  s.bound = std::max(digits, 1);
  if (degree == 1) {
    const Decimal first = c[0];
    const Decimal end = valueAt(s, run.count - 1);
    if (!first.isZero() && !end.isZero() && first.isNegative() == end.isNegative())
      s.low = order(std::min(first.magnitude(), end.magnitude())) - 1;
  }
  return s;
}

// Whether a value's digits from its first to its last place number at
// most 34, the values a series keeps.
bool fits(const Decimal& x) {
  return x.isZero() || order(x) + places(x) <= Decimal::settledDigits;
}

// Whether a * b is exact and fits: their digits fit the decimal type
// together, and what the product keeps of them at most 34.
bool exactProduct(const Decimal& a, const Decimal& b) {
  if (a.isZero() || b.isZero()) return true;
  if (a.digitCount() + b.digitCount() > Decimal::maxDigits) return false;
  return order(a * b) + places(a) + places(b) <= Decimal::settledDigits;
}

// Coefficients mean something only in a series: anything else that is a
// number at every position (too long, too high a power) has none, and an
// operation on it is at most known to give numbers.
bool isSeries(const Series& s) {
  return s.kind == Series::Kind::series;
}

// s * factor, coefficient by coefficient, where each product is exact.
Series scaled(const Series& s, const Decimal& factor, const Run& run) {
  if (!isSeries(s)) return numbers(s.bound + (factor.isZero() ? 0 : order(factor)));
  std::array<Decimal, 4> c{};
  for (int j = 0; j <= s.degree; ++j) {
    if (!exactProduct(s.c[j], factor)) return numbers(s.bound + order(factor));
    c[j] = s.c[j] * factor;
  }
  return series(c, s.degree, run);
}

// A number that does not vary as the constant series it is.
Series constant(const Decimal& value) {
  Series s;
  s.kind = Series::Kind::series;
  s.c[0] = value;
  s.degree = 0;
  s.bound = value.isZero() ? 1 : std::max(order(value), 1);
  if (!value.isZero()) s.low = order(value) - 1;
  return s;
}

Series sum(const Series& a, const Series& b, bool subtract, const Run& run) {
  if (!isSeries(a) || !isSeries(b)) return numbers(std::max(a.bound, b.bound) + 1);
  std::array<Decimal, 4> c{};
  for (int j = 0; j < 4; ++j) {
    // Sums of values that fit are exact.
    if (!fits(a.c[j]) || !fits(b.c[j])) return numbers(std::max(a.bound, b.bound) + 1);
    c[j] = subtract ? a.c[j] - b.c[j] : a.c[j] + b.c[j];
  }
  return series(c, std::max(a.degree, b.degree), run);
}

Series product(const Series& a, const Series& b, const Run& run) {
  const int degree = a.degree + b.degree;
  std::optional<int> low;
  if (a.low && b.low) low = *a.low + *b.low;
  if (degree <= 3 && isSeries(a) && isSeries(b)) {
    std::array<Decimal, 4> c{};
    bool exact = true;
    for (int i = 0; i <= a.degree && exact; ++i) {
      for (int j = 0; j <= b.degree && exact; ++j) {
        exact = exactProduct(a.c[i], b.c[j]);
        c[i + j] += a.c[i] * b.c[j];
      }
    }
    if (exact) {
      Series s = series(c, degree, run);
      if (s.kind == Series::Kind::series && !s.low) s.low = low;
      if (s.kind == Series::Kind::numbers) s.low = low;
      return s;
    }
  }
  return numbers(a.bound + b.bound, low);
}

Terms termsOf(const Series& s) {
  if (s.kind == Series::Kind::stepped) return s.w;
  Terms w{};
  for (int j = 0; j <= s.degree; ++j) w[j][0] = s.c[j];
  return w;
}

// A stepped series of these terms over `run`: a series where G is 0 all
// along it or a whole multiple of q; numbers where its values could need
// more than 34 digits.
Series stepped(const Terms& w, const Steps& g, const Run& run) {
  const Ratio::Wide top = g.at(run.count - 1);
  const Decimal lastQ(run.count - 1), lastG = wide(top);
  Decimal largest;
  int most = 0, degree = 0;
  bool steps = false;
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; j + k < 4; ++k) {
      if (w[j][k].isZero()) continue;
      if (w[j][k].isNaN()) return unknown();
      Decimal size = w[j][k].magnitude();
      for (int i = 0; i < j; ++i) size *= lastQ;
      for (int i = 0; i < k; ++i) size *= lastG;
      largest += size;
      most = std::max(most, places(w[j][k]));
      degree = std::max(degree, j + k);
      steps = steps || k > 0;
    }
  }
  const int digits = largest.isZero() ? 1 : order(largest);
  if (digits + most > Decimal::settledDigits) return numbers(digits + 1);
  if (!steps || top == 0 || g.s % g.e == 0) {
    // G(q) = m q, with m = s / e (r < e), or 0: each term a power of q.
    const Decimal m = top == 0 ? Decimal() : wide(g.s / g.e);
    std::array<Decimal, 4> c{};
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; j + k < 4; ++k) {
        if (w[j][k].isZero()) continue;
        Decimal factor(1);
        for (int i = 0; i < k; ++i) {
          if (!exactProduct(factor, m)) return numbers(digits + 1);
          factor *= m;
        }
        if (!exactProduct(w[j][k], factor) || !fits(c[j + k])) return numbers(digits + 1);
        c[j + k] += w[j][k] * factor;
      }
    }
    return series(c, 3, run);
  }
  Series out;
  out.kind = Series::Kind::stepped;
  out.w = w;
  out.steps = g;
  out.degree = degree;
  out.bound = std::max(digits, 1);
  return out;
}

// a + b or a - b, series or stepped, where either is stepped; none where
// they step differently.
std::optional<Series> steppedSum(const Series& a, const Series& b, bool subtract, const Run& run) {
  const int bound = std::max(a.bound, b.bound) + 1;
  if (a.kind == Series::Kind::numbers || b.kind == Series::Kind::numbers) return numbers(bound);
  if (a.kind == Series::Kind::stepped && b.kind == Series::Kind::stepped && !(a.steps == b.steps))
    return std::nullopt;
  const Terms x = termsOf(a), y = termsOf(b);
  Terms w{};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; j + k < 4; ++k) {
      if (!fits(x[j][k]) || !fits(y[j][k])) return numbers(bound);
      w[j][k] = subtract ? x[j][k] - y[j][k] : x[j][k] + y[j][k];
    }
  }
  return stepped(w, a.kind == Series::Kind::stepped ? a.steps : b.steps, run);
}

// a * b, series or stepped, where either is stepped; none where they step
// differently or the product would pass the third degree.
std::optional<Series> steppedProduct(const Series& a, const Series& b, const Run& run) {
  if (a.kind == Series::Kind::numbers || b.kind == Series::Kind::numbers) return numbers(a.bound + b.bound);
  if (a.kind == Series::Kind::stepped && b.kind == Series::Kind::stepped && !(a.steps == b.steps))
    return std::nullopt;
  if (a.degree + b.degree > 3) return std::nullopt;
  const Terms x = termsOf(a), y = termsOf(b);
  Terms w{};
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; j + k < 4; ++k) {
      if (x[j][k].isZero()) continue;
      for (int i = 0; j + i < 4; ++i) {
        for (int l = 0; j + k + i + l < 4; ++l) {
          if (y[i][l].isZero()) continue;
          if (!exactProduct(x[j][k], y[i][l]) || !fits(w[j + i][k + l])) return numbers(a.bound + b.bound);
          w[j + i][k + l] += x[j][k] * y[i][l];
        }
      }
    }
  }
  return stepped(w, a.kind == Series::Kind::stepped ? a.steps : b.steps, run);
}

// Whether a stepped series is c + d G, which never turns back.
bool steady(const Series& s) {
  for (int j = 0; j < 4; ++j)
    for (int k = 0; j + k < 4; ++k)
      if (!s.w[j][k].isZero() && (j > 0 || k > 1)) return false;
  return true;
}

// The first q at which the sign of a series of degree 1, or of a stepped
// one that never turns back, differs from its sign at 0 (where it differs
// it does up to the end); none when it keeps it.
std::optional<std::int64_t> signTurn(const Series& s, const Run& run) {
  if (s.kind == Series::Kind::stepped) {
    // c + d G(q) leaves the sign of c at the least whole k > 0 with
    // c + d k of another sign, near -c / d, which G reaches at the least q
    // with s q + r >= k e.
    const Decimal& c = s.w[0][0];
    const Decimal& d = s.w[0][1];
    const int first = c.signum();
    if (first == d.signum()) return std::nullopt;
    const Ratio::Wide top = s.steps.at(run.count - 1);
    auto leaves = [&](std::int64_t k) { return (c + d * Decimal(k)).signum() != first; };
    std::optional<std::int64_t> k = first == 0 ? std::optional<std::int64_t>(1) : std::nullopt;
    if (!k) {
      if (auto estimate = DecimalMath::toInt64(DecimalMath::floor(-c / d))) {
        if (*estimate - 1 > top) return std::nullopt;
        std::int64_t at = std::max<std::int64_t>(1, *estimate - 1);
        for (int tries = 0; tries < 4 && !leaves(at); ++tries) ++at;
        while (at > 1 && leaves(at - 1)) --at;
        if (leaves(at)) k = at;
      }
    }
    if (k) {
      if (*k > top) return std::nullopt;
      return s.steps.firstReaching(*k);
    }
  }
  auto signAt = [&](std::int64_t q) {
    const Decimal v = valueAt(s, q);
    return v.isZero() ? 0 : v.isNegative() ? -1 : 1;
  };
  const int first = signAt(0);
  if (signAt(run.count - 1) == first) return std::nullopt;
  std::int64_t keeps = 0, differs = run.count - 1;
  while (differs - keeps > 1) {
    const std::int64_t middle = keeps + (differs - keeps) / 2;
    (signAt(middle) == first ? keeps : differs) = middle;
  }
  return differs;
}

bool isComparison(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::equal:
    case BinaryOperator::notEqual:
    case BinaryOperator::less:
    case BinaryOperator::greater:
    case BinaryOperator::lessOrEqual:
    case BinaryOperator::greaterOrEqual:
      return true;
    default:
      return false;
  }
}

// Where a run must be parted before a node can be told over it: at one
// position (a comparison turns, a divisor is 0 there), or into every
// `refine`-th position (MOD(ROW(A:A),2) is one value on every other row).
struct Parting {
  std::int64_t at = 0;
  std::int64_t refine = 1;

  bool any() const { return at > 0 || refine > 1; }
};

// a * b of values that are numbers at every position: one value, a series
// or a stepped one; none where they step differently or pass the third
// degree together.
std::optional<Series> multiplied(const Series& a, const Series& b, const Run& run) {
  auto asSeries = [](const Series& s) {
    return s.kind == Series::Kind::same ? constant(*s.value.asNumber()) : s;
  };
  if (a.kind == Series::Kind::stepped || b.kind == Series::Kind::stepped)
    return steppedProduct(asSeries(a), asSeries(b), run);
  return product(asSeries(a), asSeries(b), run);
}

// Most steps of a period a run is refined into.
constexpr std::int64_t maxRefine = 1024;

// Most runs a line is parted into before the rest is read position by position.
constexpr int maxRuns = 4096;

// What telling a run and evaluating a node at one position cost against
// the bound on a formula's work, in positions read one by one: a run walks
// the formula's tree in exact arithmetic, about six such positions' worth.
constexpr std::int64_t runCost = 8;
constexpr std::int64_t evaluationCost = 2;

// Where an operation on a stepped series has no closed form (two step
// functions of different periods, a product past the cube), the run is
// parted into the positions of each step of the period, or at its first
// step, whichever parts it into fewer runs; none where both part it into
// too many.
std::optional<Parting> partingAtSteps(const Steps& g, const Run& run) {
  const Ratio::Wide period = g.e / greatestDivisor(g.s, g.e);
  const Ratio::Wide steps = g.at(run.count - 1) + 1;
  if (period <= maxRefine && period <= steps) return Parting{0, static_cast<std::int64_t>(period)};
  if (steps < maxRuns) {
    return Parting{g.firstReaching(1), 1};
  }
  if (period <= maxRefine) return Parting{0, static_cast<std::int64_t>(period)};
  return std::nullopt;
}

// Sums over q = 0 .. n - 1 of q^j G(q)^k, j + k <= degree, of the steps
// G(q) = floor((s q + r) / e), in whole numbers, by the reduction Euclid's
// algorithm makes of (s, e): a walk of n - 1 moves right, one per position
// past the first, with a move up before each step G takes, whose sums are
// joined from those of its parts and raised to powers by squaring, so its
// cost grows with the digits of s, e and n, not with n or the period. None
// where a sum would not fit 37 digits.
class FloorWalk {
 public:
  using Wide = Ratio::Wide;
  using Sums = std::array<std::array<Wide, 4>, 4>;

  static std::optional<Sums> sums(const Steps& g, std::int64_t n, int degree) {
    // The lines of a formula, side by side, often walk the same steps.
    struct Kept {
      Steps g;
      std::int64_t n = 0;
      int degree = -1;
      std::optional<Sums> sums;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept)
      if (k.degree == degree && k.n == n && k.g == g) return k.sums;
    Kept& slot = kept[next++ % kept.size()];
    slot = {g, n, degree, computed(g, n, degree)};
    return slot.sums;
  }

 private:
  static std::optional<Sums> computed(const Steps& g, std::int64_t n, int degree) {
    FloorWalk walk(degree);
    Part up;
    up.y = 1;
    Part right;
    right.x = 1;
    for (int j = 0; j < 4; ++j) right.s[j][0] = 1;
    const Part all = walk.solve(g.s, g.e, g.r, n - 1, up, right);
    if (walk.overflow_) return std::nullopt;
    // G(0) = 0: the first position adds only to the count of positions.
    Sums out = all.s;
    out[0][0] += 1;
    const Wide most = static_cast<Wide>(1e18) * static_cast<Wide>(1e19);
    for (const auto& row : out)
      for (Wide v : row)
        if (magnitude(v) >= most) return std::nullopt;
    return out;
  }

  // A stretch of the walk: how far right (x) and up (y) it goes, and the
  // sums over its positions of x^j y^k, each taken from the stretch's start.
  struct Part {
    Wide x = 0;
    Wide y = 0;
    Sums s{};
  };

  explicit FloorWalk(int degree) : degree_(degree) {}

  Wide times(Wide a, Wide b) {
    Wide r = 0;
    if (__builtin_mul_overflow(a, b, &r)) overflow_ = true;
    return r;
  }
  Wide plus(Wide a, Wide b) {
    Wide r = 0;
    if (__builtin_add_overflow(a, b, &r)) overflow_ = true;
    return r;
  }

  // a then b: each position of b moved by where a ends, its powers
  // expanded by the binomial theorem.
  Part join(const Part& a, const Part& b) {
    static constexpr int binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    Part r;
    r.x = plus(a.x, b.x);
    r.y = plus(a.y, b.y);
    std::array<Wide, 4> px{1, 0, 0, 0}, py{1, 0, 0, 0};
    for (int i = 1; i <= degree_; ++i) {
      px[i] = times(px[i - 1], a.x);
      py[i] = times(py[i - 1], a.y);
    }
    for (int j = 0; j <= degree_; ++j) {
      for (int k = 0; j + k <= degree_; ++k) {
        Wide v = a.s[j][k];
        for (int p = 0; p <= j; ++p) {
          for (int q = 0; q <= k; ++q) {
            if (b.s[p][q] == 0) continue;
            const Wide moved =
                times(times(binomial[j][p] * binomial[k][q], times(px[j - p], py[k - q])), b.s[p][q]);
            v = plus(v, moved);
          }
        }
        r.s[j][k] = v;
      }
    }
    return r;
  }

  Part power(Part a, Wide n) {
    Part r;
    while (n > 0 && !overflow_) {
      if (n & 1) r = join(r, a);
      n >>= 1;
      if (n > 0) a = join(a, a);
    }
    return r;
  }

  // The walk for x = 1 .. l of y = floor((p x + r) / q), 0 <= r < q: a move
  // `up` before each step y takes and a move `right` at each x.
  Part solve(Wide p, Wide q, Wide r, Wide l, const Part& up, const Part& right) {
    if (l == 0 || overflow_) return {};
    if (p >= q) return solve(p % q, q, r, l, up, join(power(up, p / q), right));
    const Wide m = (p * l + r) / q;
    if (m == 0) return power(right, l);
    const Wide count = l - (q * m - r - 1) / p;
    Part out = join(power(right, (q - r - 1) / p), up);
    out = join(out, solve(q, p, (q - r - 1) % p, m - 1, right, up));
    return join(out, power(right, count));
  }

  int degree_;
  bool overflow_ = false;
};

}  // namespace

// The elements of one element array along a line past the used cells.
class RestElements {
 public:
  // With `across`, the line stands for lines side by side the other way,
  // along which positions may differ too: a node that differs across them
  // is at most known to be a number.
  RestElements(const Evaluator& evaluator, const ElementArray& array, const RestLine& line,
               bool across = false)
      : evaluator_(evaluator),
        array_(array),
        tree_(*array.tree),
        line_(line),
        across_(across),
        varies_(tree_.nodes().size(), -1),
        variesAcross_(tree_.nodes().size(), -1),
        fixed_(tree_.nodes().size()),
        fixedValue_(tree_.nodes().size()),
        positions_(tree_.nodes().size()),
        specs_(tree_.nodes().size()),
        callValues_(tree_.nodes().size()),
        checked_(tree_.nodes().size()) {}

  // The same array along another line of the same way: what was read on
  // the last line goes.
  void moveTo(const RestLine& line) {
    // ROW or COLUMN of a range along a line is where each position stands
    // along it, the same on every line over the same stretch.
    const bool sameStretch = line.alongRows == line_.alongRows && line.count == line_.count &&
                             (line.alongRows ? line.row == line_.row : line.column == line_.column);
    line_ = line;
    std::fill(fixed_.begin(), fixed_.end(), std::nullopt);
    std::fill(fixedValue_.begin(), fixedValue_.end(), std::nullopt);
    for (std::size_t index = 0; index < positions_.size(); ++index) {
      if (!positions_[index].known) continue;
      const FormulaNode& node = tree_.node(static_cast<std::uint32_t>(index));
      const bool ofRange =
          node.argumentCount() == 1 && tree_.node(node.first).kind == FormulaNode::Kind::reference;
      if (!sameStretch || !ofRange) positions_[index] = Position{};
    }
    parting_ = {};
  }

  // What the elements along the line are told from besides where each
  // position stands: the value of each largest part of the formula that
  // does not vary along it. Lines over the same stretch with the same
  // inputs have the same elements. False where a position read is not of
  // a range (it may stand elsewhere on another line).
  bool lineInputs(std::vector<EvalValue>& out) { return inputs(array_.node, out); }

  // Evaluations of a node at one position spent telling runs so far.
  std::int64_t evaluations() const { return evaluations_; }

  // Whether anything read differs along the rows (or the columns).
  bool variesAlong(bool rows) const { return readsVarying(array_.node, rows); }

  // The root's elements over a run, or the parting it needs first.
  Series over(const Run& run, Parting& parting) {
    parting_ = {};
    Series s = element(array_.node, run);
    parting = parting_;
    return s;
  }

  // The root's element at one position of the line.
  CellValue one(std::int64_t k) { return one(array_.node, k); }

 private:
  // An evaluator with the element at one position of the line.
  struct At {
    Evaluator::ElementPosition position;
    Evaluator evaluator;

    At(const Evaluator& from, const ElementArray& array, const RestLine& line, std::int64_t k)
        : position{array.rows, array.columns, line.alongRows ? k : line.row,
                   line.alongRows ? line.column : k},
          evaluator(from) {
      evaluator.element_ = &position;
      from.context().evaluatedPastUsedCells();
    }
    At(const At&) = delete;
  };

  const Evaluator& evaluator_;
  const ElementArray& array_;
  const FormulaTree& tree_;
  RestLine line_;
  bool across_;
  std::vector<std::int8_t> varies_;
  std::vector<std::int8_t> variesAcross_;
  std::vector<std::optional<EvalValue>> fixed_;
  std::vector<std::optional<CellValue>> fixedValue_;
  // ROW or COLUMN along the line: its value at the line's first position and its step.
  struct Position {
    bool known = false;
    bool linear = false;
    Decimal first;
    Decimal step;
    // Both as whole numbers, which they are for ROW and COLUMN.
    std::optional<std::int64_t> wholeFirst;
    std::optional<std::int64_t> wholeStep;
  };
  std::vector<Position> positions_;
  std::vector<std::optional<const FunctionSpec*>> specs_;
  std::vector<std::vector<EvalValue>> callValues_;
  std::vector<std::uint8_t> checked_;
  Parting parting_;
  std::int64_t evaluations_ = 0;

  bool inputs(std::uint32_t index, std::vector<EvalValue>& out) {
    if (!varies(index)) {
      out.push_back(fixed(index));
      out.push_back(fixedValue(index));
      return true;
    }
    const FormulaNode& node = tree_.node(index);
    switch (node.kind) {
      case FormulaNode::Kind::unaryPlus:
      case FormulaNode::Kind::negate:
      case FormulaNode::Kind::percent:
        return inputs(node.first, out);
      case FormulaNode::Kind::binary:
        return inputs(node.first, out) && inputs(node.second, out);
      case FormulaNode::Kind::call: {
        const FunctionSpec* spec = this->spec(index);
        if (!spec) return false;
        if (spec->positional != PositionRead::none)
          return node.argumentCount() == 1 && tree_.node(node.first).kind == FormulaNode::Kind::reference;
        bool known = true;
        tree_.forEachArgument(node, [&](std::uint32_t argument) { known = known && inputs(argument, out); });
        return known;
      }
      default:
        return false;
    }
  }

  bool readsVarying(std::uint32_t index, bool rows) const {
    return ElementPlaces::walk(
        tree_, index,
        [&](ElementPlaces::Place place) {
          if (place.positional == PositionRead::none) return false;
          // ROW reads where its range stands down the rows, COLUMN across.
          if ((place.positional == PositionRead::row) != rows) return false;
          EvalValue area = evaluator_.reference(tree_.node(place.node).reference());
          return area.isArea() && (rows ? area.area().range.rowCount() : area.area().range.columnCount()) > 1;
        },
        [](const FunctionSpec&, std::uint32_t) { return false; });
  }

  bool variesAcross(std::uint32_t index) {
    if (!across_) return false;
    if (variesAcross_[index] < 0) variesAcross_[index] = readsVarying(index, !line_.alongRows) ? 1 : 0;
    return variesAcross_[index] == 1;
  }

  bool varies(std::uint32_t index) {
    if (varies_[index] < 0)
      varies_[index] = readsVarying(index, line_.alongRows) || variesAcross(index) ? 1 : 0;
    return varies_[index] == 1;
  }

  // A node that does not vary along the line, as evaluated at its start.
  const EvalValue& fixed(std::uint32_t index) {
    if (!fixed_[index]) {
      ++evaluations_;
      At at(evaluator_, array_, line_, line_start());
      fixed_[index] = at.evaluator.evaluate(tree_, index);
    }
    return *fixed_[index];
  }
  const CellValue& fixedValue(std::uint32_t index) {
    if (!fixedValue_[index]) {
      At at(evaluator_, array_, line_, line_start());
      fixedValue_[index] = at.evaluator.scalar(fixed(index));
    }
    return *fixedValue_[index];
  }
  std::int64_t line_start() const { return line_.alongRows ? line_.row : line_.column; }

  // ROW or COLUMN of a range along the line: a whole number that steps by
  // the same amount from position to position, checked at both ends.
  const Position& position(std::uint32_t index) {
    Position& p = positions_[index];
    if (p.known) return p;
    p.known = true;
    auto value = [&](std::int64_t k) -> std::optional<Decimal> {
      ++evaluations_;
      At at(evaluator_, array_, line_, k);
      CellValue v = at.evaluator.scalar(at.evaluator.evaluate(tree_, index));
      if (const Decimal* number = v.asNumber()) return *number;
      return std::nullopt;
    };
    const std::int64_t start = line_start();
    auto first = value(start);
    if (!first || line_.count < 2) return p;
    auto second = value(start + 1);
    auto last = value(start + line_.count - 1);
    if (!second || !last) return p;
    p.first = *first;
    p.step = *second - *first;
    p.linear = *last == *first + p.step * Decimal(line_.count - 1);
    if (DecimalMath::isInteger(p.first) && DecimalMath::isInteger(p.step)) {
      p.wholeFirst = DecimalMath::toInt64(p.first);
      p.wholeStep = DecimalMath::toInt64(p.step);
    }
    return p;
  }

  // The element at position k of the line, each node from its operands as
  // the evaluator would compute it there, nodes that do not vary taken as
  // computed once.
  CellValue one(std::uint32_t index, std::int64_t k) {
    if (!varies(index)) return fixedValue(index);
    const FormulaNode& node = tree_.node(index);
    switch (node.kind) {
      case FormulaNode::Kind::unaryPlus:
        return one(node.first, k);
      case FormulaNode::Kind::negate:
        return negateValue(one(node.first, k));
      case FormulaNode::Kind::percent:
        return percentValue(one(node.first, k));
      case FormulaNode::Kind::binary: {
        // The left spine of a short chain kept in place, this running at
        // every position; a left operand that does not vary is taken whole.
        std::array<std::uint32_t, 8> spine;
        std::size_t depth = 0;
        std::uint32_t leaf = index;
        while (tree_.node(leaf).kind == FormulaNode::Kind::binary && varies(leaf) && depth < spine.size()) {
          spine[depth++] = leaf;
          leaf = tree_.node(leaf).first;
        }
        if (tree_.node(leaf).kind == FormulaNode::Kind::binary && varies(leaf))
          return tree_.foldChain(
              index, [&](std::uint32_t operand) { return one(operand, k); },
              [&](BinaryOperator op, const CellValue& left, std::uint32_t right) {
                return binaryOperation(op, left, one(right, k));
              });
        CellValue result = one(leaf, k);
        while (depth > 0) {
          const FormulaNode& step = tree_.node(spine[--depth]);
          result = binaryOperation(step.op, result, one(step.second, k));
        }
        return result;
      }
      case FormulaNode::Kind::call:
        if (auto value = call(index, node, k)) return *value;
        break;
      default:
        break;
    }
    At at(evaluator_, array_, line_, k);
    return at.evaluator.scalar(at.evaluator.evaluate(tree_, index));
  }

  const FunctionSpec* spec(std::uint32_t index) {
    if (!specs_[index]) specs_[index] = FunctionLibrary::spec(tree_.node(index).string());
    return *specs_[index];
  }

  std::optional<CellValue> call(std::uint32_t index, const FormulaNode& node, std::int64_t k) {
    const FunctionSpec* spec = this->spec(index);
    if (!spec || !spec->accepts(node.argumentCount()) || spec->readsArrays) return std::nullopt;
    if (spec->positional != PositionRead::none) {
      const Position& p = position(index);
      if (!p.linear) return std::nullopt;
      if (p.wholeFirst && p.wholeStep)
        return CellValue::number(Decimal(*p.wholeFirst + *p.wholeStep * (k - line_start())));
      return CellValue::number(p.first + p.step * Decimal(k - line_start()));
    }
    // Kept from position to position: a nested call has a node, and so a list, of its own.
    std::vector<EvalValue>& values = callValues_[index];
    values.clear();
    std::size_t at = 0;
    tree_.forEachArgument(node, [&](std::uint32_t argument) {
      if (spec->readsWhole(at++) || !varies(argument)) {
        values.push_back(fixed(argument));
      } else {
        values.emplace_back(one(argument, k));
      }
    });
    At where(evaluator_, array_, line_, k);
    return where.evaluator.runAt(*spec, values, where.position);
  }

  void part(std::int64_t at) {
    if (!parting_.any()) parting_.at = at;
  }

  Series element(std::uint32_t index, const Run& run) {
    if (!varies(index)) return same(fixedValue(index));
    if (run.count == 1 && !variesAcross(index)) return same(one(index, run.base));
    const FormulaNode& node = tree_.node(index);
    switch (node.kind) {
      case FormulaNode::Kind::unaryPlus:
        return element(node.first, run);
      case FormulaNode::Kind::negate:
      case FormulaNode::Kind::percent: {
        Series operand = element(node.first, run);
        if (operand.kind == Series::Kind::same)
          return same(node.kind == FormulaNode::Kind::negate ? negateValue(operand.value)
                                                             : percentValue(operand.value));
        const Decimal factor = node.kind == FormulaNode::Kind::negate ? Decimal(-1) : Decimal(1).scaled(-2);
        if (operand.kind == Series::Kind::series) return scaled(operand, factor, run);
        if (operand.kind == Series::Kind::stepped) return *steppedProduct(operand, constant(factor), run);
        // Negation keeps the size, a hundredth only lessens it.
        if (operand.kind == Series::Kind::numbers)
          return node.kind == FormulaNode::Kind::negate ? numbers(operand.bound, operand.low)
                                                        : numbers(operand.bound);
        return unknown();
      }
      case FormulaNode::Kind::binary:
        return tree_.foldChain(
            index, [&](std::uint32_t leaf) { return element(leaf, run); },
            [&](BinaryOperator op, const Series& left, std::uint32_t right) {
              if (parting_.any()) return unknown();
              return combine(op, left, element(right, run), run);
            });
      case FormulaNode::Kind::call:
        return callOver(index, node, run);
      default:
        return unknown();
    }
  }

  // A side of an arithmetic operator as a series: a value that does not
  // vary converted as the operator converts it; its error otherwise.
  static Expected<Series, CellValue> operand(const Series& side) {
    if (side.kind != Series::Kind::same) return side;
    auto number = numberValue(side.value);
    if (!number) return Unexpected{CellValue::error(number.error())};
    return constant(*number);
  }

  // left op right where a side differs along the run, by the rules of
  // binaryOperation: an error operand, left first, is the result; then
  // each side is converted, left first.
  Series combine(BinaryOperator op, const Series& left, const Series& right, const Run& run) {
    if (left.isError()) return left;
    if (left.kind == Series::Kind::unknown || right.kind == Series::Kind::unknown) return unknown();
    if (left.kind == Series::Kind::same && right.kind == Series::Kind::same)
      return same(binaryOperation(op, left.value, right.value));
    if (right.isError()) return right;
    // Neither side is an error now, nor can a side that differs become one.
    if (isComparison(op)) return compare(op, left, right, run);
    if (op == BinaryOperator::concat) return unknown();
    auto a = operand(left);
    if (!a) return same(a.error());
    auto b = operand(right);
    if (!b) return same(b.error());
    if (a->kind == Series::Kind::stepped || b->kind == Series::Kind::stepped)
      return combineStepped(op, *a, *b, run);
    const bool bothSeries = a->kind == Series::Kind::series && b->kind == Series::Kind::series;
    switch (op) {
      case BinaryOperator::add:
      case BinaryOperator::subtract:
        if (bothSeries) return sum(*a, *b, op == BinaryOperator::subtract, run);
        return numbers(std::max(a->bound, b->bound) + 1);
      case BinaryOperator::multiply:
        // A zero times what is a number everywhere is 0 everywhere.
        if (isZero(*a) || isZero(*b)) return same(CellValue::number(Decimal()));
        if (bothSeries) return product(*a, *b, run);
        return numbers(a->bound + b->bound,
                       a->low && b->low ? std::optional<std::int64_t>(*a->low + *b->low) : std::nullopt);
      case BinaryOperator::divide:
        return divide(*a, *b, run);
      case BinaryOperator::power:
        return power(*a, *b, run);
      default:
        return unknown();
    }
  }

  // An arithmetic operator on a stepped series: sums, products up to the
  // cube and divisions by a divisor whose reciprocal is exact stay stepped;
  // anything else parts the run at the steps.
  Series combineStepped(BinaryOperator op, const Series& a, const Series& b, const Run& run) {
    std::optional<Series> result;
    switch (op) {
      case BinaryOperator::add:
      case BinaryOperator::subtract:
        result = steppedSum(a, b, op == BinaryOperator::subtract, run);
        break;
      case BinaryOperator::multiply:
        if (isZero(a) || isZero(b)) return same(CellValue::number(Decimal()));
        result = steppedProduct(a, b, run);
        break;
      case BinaryOperator::divide:
        if (a.kind == Series::Kind::stepped && isConstant(b)) {
          if (b.c[0].isZero()) return same(CellValue::error(CellError::div0()));
          const Decimal reciprocal = Decimal(1) / b.c[0];
          if (reciprocal * b.c[0] == Decimal(1) && reciprocal.digitCount() <= 20)
            result = steppedProduct(a, constant(reciprocal), run);
        }
        break;
      case BinaryOperator::power:
        if (a.kind == Series::Kind::stepped && isConstant(b) && DecimalMath::isInteger(b.c[0])) {
          const auto n = DecimalMath::toInt64(b.c[0]);
          if (n && *n >= 1 && *n <= 3) {
            result = a;
            for (std::int64_t i = 1; i < *n && result; ++i) result = steppedProduct(*result, a, run);
          }
        }
        break;
      default:
        break;
    }
    if (result) return *result;
    return settled(a.kind == Series::Kind::stepped ? a : b, run);
  }

  static bool isZero(const Series& s) {
    return s.kind == Series::Kind::series && s.degree == 0 && s.c[0].isZero();
  }
  static bool isConstant(const Series& s) { return s.kind == Series::Kind::series && s.degree == 0; }

  Series divide(const Series& a, const Series& b, const Run& run) {
    if (isConstant(b)) {
      if (b.c[0].isZero()) return same(CellValue::error(CellError::div0()));
      // By a divisor whose reciprocal is exact: a series still.
      const Decimal reciprocal = Decimal(1) / b.c[0];
      if (a.kind == Series::Kind::series && reciprocal * b.c[0] == Decimal(1) &&
          reciprocal.digitCount() <= 20)
        return scaled(a, reciprocal, run);
      Series quotient =
          numbers(a.bound - *b.low + 1, a.low ? std::optional<std::int64_t>(*a.low - b.bound) : std::nullopt);
      if (a.kind == Series::Kind::series && a.degree <= 1 && quotient.kind == Series::Kind::numbers)
        quotient.quotient = Series::Quotient{{a.c[0], a.c[1]}, b.c[0]};
      return quotient;
    }
    if (!b.low) {
      // A divisor that may be 0: where it is, the run is parted.
      if (b.kind == Series::Kind::series && b.degree == 1) {
        if (auto turn = signTurn(b, run)) part(*turn);
      }
      return unknown();
    }
    if (isZero(a)) return same(CellValue::number(Decimal()));
    return numbers(a.bound - *b.low + 1,
                   a.low ? std::optional<std::int64_t>(*a.low - b.bound) : std::nullopt);
  }

  Series power(const Series& base, const Series& exponent, const Run& run) {
    if (!isConstant(exponent) || !DecimalMath::isInteger(exponent.c[0])) return unknown();
    auto n = DecimalMath::toInt64(exponent.c[0]);
    if (!n || *n < -1024 || *n > 1024) return unknown();
    if (*n == 0) return base.low ? same(CellValue::number(Decimal(1))) : unknown();  // 0^0 is #NUM!
    if (*n > 0) {
      if (base.kind == Series::Kind::series && *n <= 3) {
        Series result = base;
        for (std::int64_t i = 1; i < *n; ++i) result = product(result, base, run);
        return result;
      }
      return numbers(base.bound * *n, base.low ? std::optional<std::int64_t>(*base.low * *n) : std::nullopt);
    }
    // 1 / base^|n|: at most 1 where the base is at least 1 in magnitude.
    if (base.low && *base.low >= 0) return numbers(1);
    return unknown();
  }

  // A comparison where a side differs: one truth value on each side of
  // where it turns, which parts the run there.
  Series compare(BinaryOperator op, const Series& left, const Series& right, const Run& run) {
    if (left.kind == Series::Kind::numbers || right.kind == Series::Kind::numbers) return numbers(1);
    // A number against a text or truth value: the same order at every number.
    auto comparand = [&](const Series& side) -> std::optional<Series> {
      if (side.kind == Series::Kind::series || side.kind == Series::Kind::stepped) return side;
      if (side.value.isEmpty()) return constant(Decimal());
      if (const Decimal* number = side.value.asNumber()) return constant(number->settled());
      return std::nullopt;
    };
    auto a = comparand(left);
    auto b = comparand(right);
    auto at = [&](const Series& side, std::int64_t q) {
      return side.kind == Series::Kind::same ? side.value : CellValue::number(valueAt(side, q));
    };
    if (!a || !b) return same(binaryOperation(op, at(left, 0), at(right, 0)));
    // A stepped side turns where its steps pass the other side's value,
    // found by halving when it never turns back (c + d G against a
    // constant); any other comparison of one parts the run at its steps.
    const bool steps = a->kind == Series::Kind::stepped || b->kind == Series::Kind::stepped;
    const Series& stepper = a->kind == Series::Kind::stepped ? *a : *b;
    const std::optional<Series> difference = steps ? steppedSum(*a, *b, true, run) : sum(*a, *b, true, run);
    if (!difference) return settled(stepper, run);
    if (difference->kind == Series::Kind::same) return same(binaryOperation(op, at(left, 0), at(right, 0)));
    const bool turnsOnce = (difference->kind == Series::Kind::series && difference->degree == 1) ||
                           (difference->kind == Series::Kind::stepped && steady(*difference));
    if (!turnsOnce) return difference->kind == Series::Kind::stepped ? settled(stepper, run) : numbers(1);
    if (auto turn = signTurn(*difference, run)) {
      part(*turn);
      return unknown();
    }
    return same(binaryOperation(op, at(left, 0), at(right, 0)));
  }

  Series callOver(std::uint32_t index, const FormulaNode& node, const Run& run) {
    const FunctionSpec* spec = this->spec(index);
    if (!spec || !spec->accepts(node.argumentCount()) || spec->readsArrays) return unknown();
    std::vector<std::uint32_t> arguments;
    tree_.forEachArgument(node, [&](std::uint32_t argument) { arguments.push_back(argument); });
    if (spec->positional != PositionRead::none) {
      // A row or column number, at least 1 and below 10^7.
      if (variesAcross(index)) return numbers(7, 0);
      const Position& p = position(index);
      if (!p.linear) return unknown();
      const Decimal first = p.first + p.step * Decimal(run.base - line_start());
      return series({first, p.step * Decimal(run.stride)}, 1, run);
    }
    if (node.string() == "IF") return choice(arguments, run);
    if (spec->onNumbers == NumberFailures::unknown) return unknown();
    for (std::size_t i = 0; i < arguments.size(); ++i)
      if (spec->readsWhole(i) || tree_.node(arguments[i]).kind == FormulaNode::Kind::missing)
        return unknown();
    // Arguments are read in order: the first that is an error, or fails to
    // convert, is the result wherever the ones before it are numbers.
    std::vector<Series> values;
    for (std::uint32_t argument : arguments) {
      Series value = settled(element(argument, run), run);
      if (parting_.any() || value.kind == Series::Kind::unknown) return unknown();
      auto number = operand(value);
      if (!number) return same(number.error());
      values.push_back(*number);
    }
    const Series& x = values[0];
    switch (spec->onNumbers) {
      case NumberFailures::never:
        return sized(index, node.string(), x, run);
      case NumberFailures::places:
        return placed(index, x, values[1], run);
      case NumberFailures::divisor:
        return remainder(index, x, values[1], run);
      default:
        return unknown();
    }
  }

  // ABS and INT: exact on a series that keeps its sign or holds whole
  // numbers; INT of any other series of degree 1, or of one quotient of
  // one, by its steps.
  Series sized(std::uint32_t index, const std::string& name, const Series& x, const Run& run) {
    if (name == "ABS" && x.kind == Series::Kind::series && x.degree == 1) {
      if (auto turn = signTurn(x, run)) {
        part(*turn);
        return unknown();
      }
      return valueAt(x, 0).isNegative() ? scaled(x, Decimal(-1), run) : x;
    }
    if (name == "INT" && x.kind == Series::Kind::series &&
        std::all_of(x.c.begin(), x.c.end(), [](const Decimal& c) { return DecimalMath::isInteger(c); }))
      return x;
    if (name == "ABS") return numbers(x.bound, x.low);
    if (name == "INT") {
      if (auto cut = cutRatio(x, Decimal(1)))
        return stepped(index, Cut::floor, *cut, x.bound + 1, run, Decimal(1), x);
    }
    return numbers(x.bound + 1);
  }

  // ROUND and its kin with a count of places that does not vary, by their
  // steps; with one that varies, a number wherever the count is one.
  Series placed(std::uint32_t index, const Series& x, const Series& places, const Run& run) {
    if (!isConstant(places)) {
      if (places.kind != Series::Kind::unknown && places.kind != Series::Kind::same && places.bound <= 17 &&
          x.bound <= 30)
        return numbers(x.bound + 1);
      return unknown();
    }
    auto count = DecimalMath::toInt64(places.c[0]);
    if (!count || *count < -30 || *count > 30 || x.bound > 30) return unknown();
    const std::int64_t bound = std::max<std::int64_t>(x.bound, -*count) + 1;
    const Decimal unit = DecimalMath::powerOfTen(-*count);
    const std::string& name = tree_.node(index).string();
    const Cut cut = name == "ROUND" ? Cut::round : name == "ROUNDUP" ? Cut::up : Cut::down;
    if (auto ratio = cutRatio(x, unit)) return stepped(index, cut, *ratio, bound, run, unit, x);
    return numbers(bound);
  }

  // MOD by a divisor that does not vary: below it in magnitude; of a series
  // of degree 1, constant on each step of its period or a series between
  // two multiples of the divisor.
  Series remainder(std::uint32_t index, const Series& x, const Series& divisor, const Run& run) {
    if (!isConstant(divisor)) {
      if (divisor.kind == Series::Kind::series && divisor.degree == 1 && !divisor.low) {
        if (auto turn = signTurn(divisor, run)) part(*turn);
        return unknown();
      }
      if (!divisor.low || x.bound - *divisor.low >= Decimal::maxDigits - 1) return unknown();
      return numbers(divisor.bound);
    }
    const Decimal& d = divisor.c[0];
    if (d.isZero()) return same(CellValue::error(CellError::div0()));
    // Beyond a quotient of 38 digits MOD fails.
    if (x.bound - (order(d) - 1) >= Decimal::maxDigits - 1) return unknown();
    // MOD of a rounded quotient differs in its last digits from step to
    // step: only an exact series is cut by its steps.
    if (x.kind == Series::Kind::series) {
      if (auto cut = cutRatio(x, d)) return stepped(index, Cut::remainder, *cut, order(d), run, d, x);
    }
    return numbers(order(d));
  }

  // INT; ROUND, ROUNDUP and ROUNDDOWN; MOD.
  enum class Cut : std::uint8_t { floor, round, up, down, remainder };

  // The number x cuts, in units of `unit`, where x is a series of degree at
  // most 1 or one quotient of one.
  static std::optional<Ratio> cutRatio(const Series& x, const Decimal& unit) {
    if (x.kind == Series::Kind::series && x.degree <= 1) return ratio(x.c[0], x.c[1], unit);
    if (x.kind == Series::Kind::numbers && x.quotient) {
      const Decimal over = x.quotient->divisor * unit;
      if (over / unit != x.quotient->divisor) return std::nullopt;
      return ratio(x.quotient->numerator[0], x.quotient->numerator[1], over);
    }
    return std::nullopt;
  }

  // A step function (INT; ROUND, ROUNDUP, ROUNDDOWN, whose steps turn on the
  // sign; MOD) of a number x that is `y` in units of its step `unit`, over
  // a run, as a stepped series: u F(q) for the cuts, where F(q) is the
  // floor of y, of y + 1/2 (ROUND), or of -y (ceilings, with u negative),
  // or x - d floor(y) for MOD(x, d). F(q) = t + sigma G(q) brings each to
  // steps G that start at 0 and never fall, whatever the period, so that
  // no run is parted at its steps. Its values are checked against the
  // node's own at the first two positions of the run and at its last.
  Series stepped(std::uint32_t index, Cut cut, const Ratio& y, std::int64_t bound, const Run& run,
                 const Decimal& unit, const Series& x) {
    if (variesAcross(index)) return numbers(bound);
    const std::int64_t last = run.count - 1;
    // The decimal type rounds a quotient to 38 digits and a cut settles its
    // number to 34: far below the distance to the next step, 1 / e, while
    // the numbers stay below 10^29 units of e.
    const Ratio::Wide most = static_cast<Ratio::Wide>(1e15) * static_cast<Ratio::Wide>(1e14);
    if (magnitude(y.numeratorAt(0)) >= most || magnitude(y.numeratorAt(last)) >= most) return numbers(bound);
    auto signAt = [&](std::int64_t q) {
      const Ratio::Wide n = y.numeratorAt(q);
      return n == 0 ? 0 : n < 0 ? -1 : 1;
    };
    const int sign = signAt(0) != 0 ? signAt(0) : signAt(last);
    if (cut != Cut::floor && cut != Cut::remainder) {
      if (const int first = signAt(0); signAt(last) != first) {
        part(firstWhere(run, [&](std::int64_t q) { return signAt(q) != first; }));
        return unknown();
      }
    }
    // floor((alpha + beta q) / gamma) times m, plus x for MOD.
    Ratio::Wide alpha = y.a, beta = y.s, gamma = y.e;
    Decimal m = unit;
    if (cut == Cut::round) {
      // Half away from zero: floor(|y| + 1/2) with the sign of y.
      alpha = 2 * sign * y.a + y.e;
      beta = 2 * sign * y.s;
      gamma = 2 * y.e;
      m = sign < 0 ? -unit : unit;
    } else if (cut != Cut::floor && cut != Cut::remainder && (cut == Cut::up) == (sign > 0)) {
      // Away from zero above it, toward zero below it: a ceiling, -floor(-y).
      alpha = -y.a;
      beta = -y.s;
      m = -unit;
    }
    if (cut == Cut::remainder) m = -unit;
    const Ratio::Wide t = floorDivide(alpha, gamma);
    const Ratio::Wide rho = alpha - t * gamma;
    // floor((rho + beta q) / gamma) is G(q), or -G(q) for G's walk backwards.
    const Steps g = beta >= 0 ? Steps{beta, rho, gamma} : Steps{-beta, gamma - 1 - rho, gamma};
    const Decimal shift = wide(t);
    if (!exactProduct(m, shift)) return numbers(bound);
    Terms w{};
    w[0][0] = m * shift;
    w[0][1] = beta >= 0 ? m : -m;
    if (cut == Cut::remainder) {
      if (!fits(w[0][0]) || !fits(x.c[0])) return numbers(bound);
      w[0][0] += x.c[0];
      w[1][0] = x.c[1];
    }
    Series result = ::tavlo::stepped(w, g, run);
    if (result.kind != Series::Kind::same && result.kind != Series::Kind::series &&
        result.kind != Series::Kind::stepped)
      return numbers(bound);
    // Checked on the first run of each sign the node is cut on in a
    // formula: the runs parted from it, and the lines beside it, are cut
    // by the same arithmetic.
    const std::uint8_t signBit = static_cast<std::uint8_t>(1u << (sign + 1));
    if (!(checked_[index] & signBit)) {
      for (std::int64_t q : {std::int64_t{0}, std::int64_t{1}, last}) {
        const CellValue value = probe(index, run.at(q));
        const Decimal* number = value.asNumber();
        if (!number || *number != valueAt(result, q)) return numbers(bound);
      }
      checked_[index] |= signBit;
    }
    return result;
  }

  // The first q of a run at which `differs` holds, which it does at the
  // last and then at every later position.
  template <class Differs>
  static std::int64_t firstWhere(const Run& run, Differs differs) {
    std::int64_t keeps = 0, at = run.count - 1;
    while (at - keeps > 1) {
      const std::int64_t middle = keeps + (at - keeps) / 2;
      (differs(middle) ? at : keeps) = middle;
    }
    return at;
  }

  // The node at one position, found while telling a run: counted against
  // the bound on the formula's work past its used cells.
  CellValue probe(std::uint32_t index, std::int64_t k) {
    ++evaluations_;
    return one(index, k);
  }

  // A stepped series where an operation on it has no closed form: the run
  // parted at its steps, or numbers where that parts it into too many runs.
  Series settled(const Series& s, const Run& run) {
    if (s.kind != Series::Kind::stepped) return s;
    if (auto parting = partingAtSteps(s.steps, run)) {
      if (!parting_.any()) parting_ = *parting;
      return unknown();
    }
    return numbers(s.bound);
  }

  // IF with a condition that is one value takes one of its branches.
  Series choice(const std::vector<std::uint32_t>& arguments, const Run& run) {
    Series condition = settled(element(arguments[0], run), run);
    if (condition.kind != Series::Kind::same) return unknown();
    auto truth = truthValue(condition.value);
    if (!truth) return same(CellValue::error(truth.error()));
    const std::size_t chosen = *truth ? 1 : 2;
    if (chosen >= arguments.size()) return same(CellValue::boolean(*truth));
    if (tree_.node(arguments[chosen]).kind == FormulaNode::Kind::missing)
      return same(CellValue::number(Decimal()));
    return element(arguments[chosen], run);
  }
};

namespace {

// Σ q^j for q from 0 to n - 1, exactly.
Decimal powerSum(int j, std::int64_t n) {
  using Wide = unsigned __int128;
  const Wide m = static_cast<Wide>(n);
  Wide total = 0;
  switch (j) {
    case 0:
      total = m;
      break;
    case 1:
      total = m * (m - 1) / 2;
      break;
    case 2:
      total = (m - 1) * m * (2 * m - 1) / 6;
      break;
    default:
      total = (m * (m - 1) / 2) * (m * (m - 1) / 2);
      break;
  }
  return Decimal::make(false, total, 0);
}

}  // namespace

std::int64_t EvaluationContext::onePositionLimit() const {
  return FunctionArguments::maxGridCells;
}

RestAdded Evaluator::restProducts(std::span<const EvalValue> arguments, const RestLine& given,
                                  const std::function<void(const Decimal&)>& add, RestFailure& failure,
                                  RestReading& reading) const {
  RestLine line = given;
  if (line.count <= 0 || line.times <= 0) return RestAdded::added;
  // The arrays' elements, kept from line to line of the formula: what they
  // know of the tree stays, what they read on a line goes.
  struct Kept {
    bool alongRows = true;
    bool bothWays = false;
    std::vector<std::unique_ptr<RestElements>> arrays;
    // Lines told before: over which stretch, from which inputs, what they
    // added and the error they met.
    struct Line {
      bool alongRows = true;
      std::int64_t start = 0;
      std::int64_t count = 0;
      std::vector<EvalValue> inputs;
      std::vector<Decimal> parts;
      std::optional<std::pair<std::int64_t, CellError>> first;
      // Positions it read one by one, and whether what they added is among the parts.
      std::int64_t counted = 0;
      bool complete = true;
    };
    std::vector<Line> lines;
  };
  if (!reading.kept) reading.kept = std::make_shared<Kept>();
  Kept& kept = *static_cast<Kept*>(reading.kept.get());
  std::vector<std::unique_ptr<RestElements>>& arrays = kept.arrays;
  // Positions that differ both along the line and across the lines beside
  // it: only a product 0 at all of them can be told.
  bool bothWays = false;
  auto build = [&] {
    if (arrays.size() == arguments.size() && kept.alongRows == line.alongRows && kept.bothWays == bothWays) {
      for (auto& array : arrays)
        if (array) array->moveTo(line);
      return;
    }
    arrays.resize(arguments.size());
    kept.alongRows = line.alongRows;
    kept.bothWays = bothWays;
    for (std::size_t i = 0; i < arguments.size(); ++i)
      arrays[i] = arguments[i].isElementArray()
                      ? std::make_unique<RestElements>(*this, arguments[i].elementArray(), line, bothWays)
                      : nullptr;
  };
  build();
  // Lines side by side the other way stand for each other where nothing
  // differs across them; else the way is turned when nothing differs along
  // the line instead.
  if (line.times > 1) {
    bool across = false, along = false;
    for (const auto& array : arrays) {
      if (!array) continue;
      across = across || array->variesAlong(!line.alongRows);
      along = along || array->variesAlong(line.alongRows);
    }
    if (across) {
      if (along) {
        bothWays = true;
      } else {
        std::swap(line.count, line.times);
        line.alongRows = !line.alongRows;
      }
      build();
    }
  }
  // Any other argument is the same along the line: a range's cell there, blank past its cells.
  std::vector<CellValue> values(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arrays[i]) continue;
    if (arguments[i].isArea()) {
      const Area& area = arguments[i].area();
      const CellAddress origin = area.range.start();
      values[i] = context_->value(area.sheet, origin.row + static_cast<int>(line.row),
                                  origin.column + static_cast<int>(line.column));
    } else if (arguments[i].isValue()) {
      values[i] = arguments[i].value();
    }
  }
  const Decimal times(line.times);
  // The error of the earliest position whose product is one.
  std::optional<std::pair<std::int64_t, CellError>> first;
  auto failed = [&](std::int64_t k, const CellError& at) {
    if (!first || k < first->first) first = {k, at};
  };
  // Position by position: each factor from the parts of its formula that
  // differ. The runs to be read so are read together once all are known,
  // in the order of their positions along the line, the order in which
  // reading every position adds them.
  // What the line adds, kept for a line of the same inputs where the
  // formula has others.
  bool keyed = line.times == 1 && reading.lines > 1;
  std::vector<Decimal> added;
  auto give = [&](const Decimal& part) {
    add(part);
    if (keyed) added.push_back(part);
  };
  const std::int64_t countedBefore = reading.counted;
  std::vector<Run> singly;
  bool oneByOne = false;
  auto each = [&](const Run& run) {
    oneByOne = true;
    reading.counted += run.count;
    if (reading.read) singly.push_back(run);
  };
  auto readOne = [&](std::int64_t k) {
    ProductTerm term;
    for (std::size_t i = 0; i < arguments.size() && !term.error; ++i)
      term.multiply(arrays[i] ? arrays[i]->one(k) : values[i]);
    if (term.error) {
      failed(k, *term.error);
      return false;
    }
    give(line.times == 1 ? term.product : term.product * times);
    return true;
  };
  auto readSingly = [&] {
    if (singly.size() == 1) {
      const Run& run = singly.front();
      for (std::int64_t q = 0; q < run.count && readOne(run.at(q)); ++q) {
      }
      return;
    }
    std::vector<std::int64_t> positions;
    for (const Run& run : singly)
      for (std::int64_t q = 0; q < run.count; ++q) positions.push_back(run.at(q));
    std::sort(positions.begin(), positions.end());
    for (std::int64_t k : positions)
      if (!readOne(k)) return;
  };
  std::vector<Run> work{{line.alongRows ? line.row : line.column, 1, line.count}};
  int runs = 0;
  auto evaluations = [&] {
    std::int64_t total = 0;
    for (const auto& array : arrays)
      if (array) total += array->evaluations();
    return total;
  };
  // The evaluations the arrays had spent when the last run was told.
  std::int64_t evaluated = evaluations();
  // A line whose inputs and stretch are those of a line told before adds
  // what that one added, and counts what it read one by one.
  const std::int64_t start = line.alongRows ? line.row : line.column;
  std::vector<EvalValue> inputs;
  for (std::size_t i = 0; i < arguments.size() && keyed; ++i) {
    if (arrays[i]) {
      keyed = arrays[i]->lineInputs(inputs);
    } else {
      inputs.emplace_back(values[i]);
    }
  }
  if (keyed) {
    for (const Kept::Line& told : kept.lines) {
      if (told.alongRows != line.alongRows || told.start != start || told.count != line.count ||
          told.inputs != inputs || (reading.read && !told.complete))
        continue;
      reading.spent += runCost + evaluationCost * (evaluations() - evaluated);
      reading.counted += told.counted;
      if (reading.exceeded()) return RestAdded::refused;
      for (const Decimal& part : told.parts) add(part);
      first = told.first;
      keyed = false;
      work.clear();
      break;
    }
  }
  while (!work.empty()) {
    const Run run = work.back();
    work.pop_back();
    // The product over the run: an error at every position, 0 at every
    // one, a series (stepped or not), or to be read position by position.
    Series term = constant(Decimal(1));
    bool zero = false, unresolved = false, uncertain = false;
    std::optional<CellError> everywhere;
    Parting parting;
    // A product that has no closed form parts the run at the steps of a
    // stepped factor, or leaves it to be read position by position.
    auto multiply = [&](const Series& factor) {
      if (auto next = multiplied(term, factor, run)) {
        term = std::move(*next);
        return;
      }
      const Series& stepper = factor.kind == Series::Kind::stepped ? factor : term;
      if (auto atSteps = partingAtSteps(stepper.steps, run)) {
        parting = *atSteps;
      } else {
        uncertain = true;
      }
    };
    for (std::size_t i = 0; i < arguments.size() && !parting.any(); ++i) {
      const Series factor = arrays[i] ? arrays[i]->over(run, parting) : same(values[i]);
      if (parting.any()) break;
      switch (factor.kind) {
        case Series::Kind::same:
          if (const CellError* failure = factor.value.asError()) {
            if (!unresolved) everywhere = *failure;
            i = arguments.size();  // later factors cannot change the product
          } else if (const Decimal* number = factor.value.asNumber()) {
            if (!zero && !uncertain) multiply(constant(*number));
          } else {
            zero = true;
          }
          break;
        case Series::Kind::series:
        case Series::Kind::stepped:
          if (!zero && !uncertain) multiply(factor);
          break;
        case Series::Kind::numbers:
          uncertain = true;
          break;
        case Series::Kind::unknown:
          unresolved = true;
          break;
      }
      if (term.kind == Series::Kind::numbers) uncertain = true;
    }
    ++runs;
    // Each run told, and each evaluation spent telling it, counts against
    // the formula's bound as a position read does.
    const std::int64_t now = evaluations();
    reading.spent += runCost + evaluationCost * (now - evaluated);
    evaluated = now;
    if (reading.exceeded()) return RestAdded::refused;
    // Σ over the run of Σ c[j] q^j G(q)^k, one exact part per term; none
    // where a sum or a part is past the decimal type's digits.
    auto closed = [&]() -> std::optional<std::array<Decimal, 16>> {
      std::array<Decimal, 16> parts{};
      Terms w = termsOf(term);
      if (term.kind == Series::Kind::same) w[0][0] = *term.value.asNumber();
      const int degree = term.kind == Series::Kind::same ? 0 : term.degree;
      std::optional<FloorWalk::Sums> sums;
      if (term.kind == Series::Kind::stepped) {
        sums = FloorWalk::sums(term.steps, run.count, degree);
        if (!sums) return std::nullopt;
      }
      for (int j = 0; j <= degree; ++j) {
        for (int k = 0; j + k <= degree; ++k) {
          if (w[j][k].isZero()) continue;
          const Decimal total = k == 0 ? powerSum(j, run.count) : wide((*sums)[j][k]);
          if (w[j][k].digitCount() + total.digitCount() + times.digitCount() > Decimal::maxDigits)
            return std::nullopt;
          parts[4 * j + k] = w[j][k] * total * times;
        }
      }
      return parts;
    };
    std::optional<std::array<Decimal, 16>> parts;
    if (!parting.any() && !unresolved && !everywhere && !zero && !uncertain) {
      parts = closed();
      if (!parts && term.kind == Series::Kind::stepped && line.times == 1) {
        if (auto atSteps = partingAtSteps(term.steps, run)) parting = *atSteps;
      }
    }
    if (bothWays && (unresolved || (uncertain && !zero && !everywhere) || (parting.any() && runs > maxRuns)))
      return RestAdded::unknown;
    if (parting.any()) {
      if (runs > maxRuns) {
        each(run);
        if (reading.exceeded()) return RestAdded::refused;
        continue;
      }
      if (parting.at > 0) {
        work.push_back({run.at(parting.at), run.stride, run.count - parting.at});
        work.push_back({run.base, run.stride, parting.at});
      } else {
        for (std::int64_t step = parting.refine - 1; step >= 0; --step) {
          if (step >= run.count) continue;
          work.push_back({run.at(step), run.stride * parting.refine,
                          (run.count - step + parting.refine - 1) / parting.refine});
        }
      }
      continue;
    }
    if (unresolved) {
      each(run);
    } else if (everywhere) {
      failed(run.base, *everywhere);
    } else if (zero) {
      continue;
    } else if (uncertain) {
      each(run);
    } else if (!parts) {
      if (line.times > 1) return RestAdded::unknown;
      each(run);
    } else {
      for (const Decimal& part : *parts)
        if (!part.isZero()) give(part);
    }
    if (reading.exceeded()) return RestAdded::refused;
  }
  if (!singly.empty()) readSingly();
  if (keyed) {
    // While positions are only counted, what is read one by one is not added yet.
    if (kept.lines.size() >= 8) kept.lines.erase(kept.lines.begin());
    kept.lines.push_back({line.alongRows, start, line.count, std::move(inputs), std::move(added), first,
                          reading.counted - countedBefore, reading.read || !oneByOne});
  }
  if (first) {
    failure.error = first->second;
    failure.row = line.alongRows ? first->first : line.row;
    failure.column = line.alongRows ? line.column : first->first;
    return RestAdded::failed;
  }
  return RestAdded::added;
}

}  // namespace tavlo
