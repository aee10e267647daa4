#include "platform/Decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <ostream>

#include "platform/Hash.h"
#include "platform/NumberText.h"

namespace tavlo {

namespace {

using u128 = unsigned __int128;
using u64 = std::uint64_t;

constexpr std::array<u128, 39> makePow10() {
  std::array<u128, 39> table{};
  u128 v = 1;
  for (auto& entry : table) {
    entry = v;
    v *= 10;
  }
  return table;
}
constexpr std::array<u128, 39> kPow10 = makePow10();
constexpr u128 kLimit = kPow10[38];  // coefficients stay below this
constexpr u64 kPow19 = 10'000'000'000'000'000'000ull;

constexpr int bitLength(u128 v) {
  u64 hi = static_cast<u64>(v >> 64);
  if (hi != 0) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<u64>(v));
}

// Number of decimal digits of v (0 for 0).
constexpr int digits128(u128 v) {
  if (v == 0) return 0;
  int t = (bitLength(v) * 1233) >> 12;
  return t + (v >= kPow10[t] ? 1 : 0);
}

// Unsigned 256-bit integer, just enough for exact intermediate results:
// a product of two coefficients, an aligned sum, a scaled dividend.
struct U256 {
  u128 hi = 0;
  u128 lo = 0;

  constexpr bool isZero() const { return hi == 0 && lo == 0; }
  friend bool operator==(const U256&, const U256&) = default;
  friend constexpr std::strong_ordering operator<=>(const U256& a, const U256& b) {
    if (a.hi != b.hi) return a.hi < b.hi ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.lo != b.lo) return a.lo < b.lo ? std::strong_ordering::less : std::strong_ordering::greater;
    return std::strong_ordering::equal;
  }
};

constexpr U256 mul128(u128 a, u128 b) {
  u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
  u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
  u128 p00 = static_cast<u128>(a0) * b0;
  u128 p01 = static_cast<u128>(a0) * b1;
  u128 p10 = static_cast<u128>(a1) * b0;
  u128 p11 = static_cast<u128>(a1) * b1;
  u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  U256 r;
  r.lo = (mid << 64) | static_cast<u64>(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// a * m; the caller knows the product fits.
constexpr U256 mulSmall(const U256& a, u128 m) {
  U256 r = mul128(a.lo, m);
  r.hi += a.hi * m;
  return r;
}

// a * 10^n; the caller knows the product fits.
U256 mulPow10(U256 a, int n) {
  while (n > 38) {
    a = mulSmall(a, kPow10[38]);
    n -= 38;
  }
  return n > 0 ? mulSmall(a, kPow10[n]) : a;
}

U256 add(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo + b.lo;
  r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
  return r;
}

// a - b for a >= b.
U256 sub(const U256& a, const U256& b) {
  U256 r;
  r.lo = a.lo - b.lo;
  r.hi = a.hi - b.hi - (a.lo < b.lo ? 1 : 0);
  return r;
}

constexpr std::array<U256, 78> makePow10Wide() {
  std::array<U256, 78> table{};
  table[0] = U256{0, 1};
  for (std::size_t i = 1; i < table.size(); ++i) table[i] = mulSmall(table[i - 1], 10);
  return table;
}
// Built at compile time: other files' static initialisers may already compute.
constexpr std::array<U256, 78> kPow10Wide = makePow10Wide();

int digits256(const U256& v) {
  if (v.hi == 0) return digits128(v.lo);
  int bits = 128 + bitLength(v.hi);
  int t = (bits * 1233) >> 12;
  return t + (v >= kPow10Wide[t] ? 1 : 0);
}

// (hi:lo) / d for hi < d: the quotient fits 64 bits, which the generic
// 128-bit division cannot assume.
inline u64 div128by64(u64 hi, u64 lo, u64 d, u64& rem) {
#if defined(__x86_64__)
  u64 q;
  asm("divq %4" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), "rm"(d));
  return q;
#else
  u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<u64>(n % d);
  return static_cast<u64>(n / d);
#endif
}

// Divides a by d (d != 0, fits 64 bits); returns the remainder.
u64 divSmall(U256& a, u64 d) {
  u64 limbs[4] = {static_cast<u64>(a.hi >> 64), static_cast<u64>(a.hi), static_cast<u64>(a.lo >> 64),
                  static_cast<u64>(a.lo)};
  u64 rem = 0;
  for (u64& limb : limbs) {
    if (rem == 0 && limb < d) {
      rem = limb;
      limb = 0;
      continue;
    }
    limb = div128by64(rem, limb, d, rem);
  }
  a.hi = (static_cast<u128>(limbs[0]) << 64) | limbs[1];
  a.lo = (static_cast<u128>(limbs[2]) << 64) | limbs[3];
  return rem;
}

// Divides a by d (d >= 2^64) with Knuth's algorithm D on 64-bit limbs;
// returns the remainder.
u128 divLarge(U256& a, u128 d) {
  // Normalise so the divisor's top bit is set.
  int shift = std::countl_zero(static_cast<u64>(d >> 64));
  u128 dn = d << shift;
  u64 v1 = static_cast<u64>(dn >> 64), v0 = static_cast<u64>(dn);
  u64 u[5];
  u64 in[4] = {static_cast<u64>(a.lo), static_cast<u64>(a.lo >> 64), static_cast<u64>(a.hi),
               static_cast<u64>(a.hi >> 64)};
  if (shift == 0) {
    for (int i = 0; i < 4; ++i) u[i] = in[i];
    u[4] = 0;
  } else {
    u[0] = in[0] << shift;
    for (int i = 1; i < 4; ++i) u[i] = (in[i] << shift) | (in[i - 1] >> (64 - shift));
    u[4] = in[3] >> (64 - shift);
  }
  u64 q[3] = {0, 0, 0};
  for (int j = 2; j >= 0; --j) {
    u128 num = (static_cast<u128>(u[j + 2]) << 64) | u[j + 1];
    u128 qhat = num / v1;
    u128 rhat = num % v1;
    while (qhat >> 64 != 0 || qhat * v0 > ((rhat << 64) | u[j])) {
      --qhat;
      rhat += v1;
      if (rhat >> 64 != 0) break;
    }
    // Multiply and subtract qhat * (v1 v0) from u[j..j+2].
    u128 p0 = qhat * v0;
    u128 p1 = qhat * v1 + (p0 >> 64);
    u64 s0 = static_cast<u64>(p0), s1 = static_cast<u64>(p1), s2 = static_cast<u64>(p1 >> 64);
    u64 borrow = 0;
    u64 t0 = u[j] - s0;
    borrow = u[j] < s0;
    u64 t1 = u[j + 1] - s1 - borrow;
    borrow = (u[j + 1] < s1) || (u[j + 1] - s1 < borrow);
    u64 t2 = u[j + 2] - s2 - borrow;
    bool negative = (u[j + 2] < s2) || (u[j + 2] - s2 < borrow);
    u[j] = t0;
    u[j + 1] = t1;
    u[j + 2] = t2;
    if (negative) {
      // qhat was one too large: add the divisor back.
      --qhat;
      u128 sum0 = static_cast<u128>(u[j]) + v0;
      u[j] = static_cast<u64>(sum0);
      u128 sum1 = static_cast<u128>(u[j + 1]) + v1 + static_cast<u64>(sum0 >> 64);
      u[j + 1] = static_cast<u64>(sum1);
      u[j + 2] += static_cast<u64>(sum1 >> 64);
    }
    q[j] = static_cast<u64>(qhat);
  }
  a.hi = q[2];
  a.lo = (static_cast<u128>(q[1]) << 64) | q[0];
  u128 rem = (static_cast<u128>(u[1]) << 64) | u[0];
  return rem >> shift | (shift == 0 ? 0 : static_cast<u128>(u[2]) << (128 - shift));
}

// Where the discarded part of a value lies between two neighbouring results.
enum class Tail { zero, belowHalf, half, aboveHalf };

// Divides c by 10^n (1 <= n <= 77) and tells where the remainder, together
// with a non-zero amount below c when `sticky`, lies against half of 10^n.
Tail splitAt(U256& c, int n, bool sticky) {
  while (n > 19) {
    // Only the top 19 dropped digits are compared with half; the rest is sticky.
    int part = std::min(n - 19, 19);
    sticky |= divSmall(c, static_cast<u64>(kPow10[part])) != 0;
    n -= part;
  }
  u64 rem = divSmall(c, static_cast<u64>(kPow10[n]));
  u64 half = static_cast<u64>(kPow10[n - 1]) * 5;
  if (rem > half || (rem == half && sticky)) return Tail::aboveHalf;
  if (rem == half) return Tail::half;
  return (rem != 0 || sticky) ? Tail::belowHalf : Tail::zero;
}

bool roundsUp(Tail tail, bool negative, bool odd, RoundingMode mode) {
  switch (mode) {
    case RoundingMode::bankers:
      return tail == Tail::aboveHalf || (tail == Tail::half && odd);
    case RoundingMode::plain:
      return tail == Tail::aboveHalf || tail == Tail::half;
    case RoundingMode::down:
      return negative && tail != Tail::zero;
    case RoundingMode::up:
      return !negative && tail != Tail::zero;
  }
  return false;
}

// Strips the trailing zeros of c (non-zero) into the exponent.
void stripZeros(u128& c, std::int64_t& e) {
  if (c >> 64 == 0) {
    u64 v = static_cast<u64>(c);
    if (v % 100000000 == 0) {
      v /= 100000000;
      e += 8;
      if (v % 100000000 == 0) {
        v /= 100000000;
        e += 8;
      }
    }
    while (v % 10 == 0) {
      v /= 10;
      ++e;
    }
    c = v;
    return;
  }
  // 2^64 leaves 6 modulo 10: a cheap look at the last digit first.
  u64 hi = static_cast<u64>(c >> 64), lo = static_cast<u64>(c);
  if ((hi % 10 * 6 + lo % 10) % 10 != 0) return;
  for (int step : {16, 8, 4, 2, 1}) {
    while (c % kPow10[step] == 0) {
      c /= kPow10[step];
      e += step;
      if (c >> 64 == 0) {
        stripZeros(c, e);
        return;
      }
    }
  }
}

struct Rounding {
  RoundingMode mode = RoundingMode::bankers;
  std::int64_t minDrop = 0;  // digits to drop at least (rounding to a scale)
  bool* inexact = nullptr;   // set when the result differs from the exact value
};

}  // namespace

struct DecimalAccess {
  static Decimal raw(bool negative, u128 c, int e) {
    Decimal d;
    d.set(negative, c, e);
    return d;
  }

  // The one place where exact results become stored values: ±c * 10^e plus,
  // `lower`, where an amount below c's last digit lies. Rounds to 38 digits
  // (and to the smallest exponent), strips trailing zeros, checks the range.
  static Decimal finish(bool negative, U256 c, std::int64_t e, Tail lower, const Rounding& rounding) {
    const bool sticky = lower != Tail::zero;
    int d = digits256(c);
    std::int64_t drop =
        std::max<std::int64_t>({d - Decimal::maxDigits, Decimal::tinyExponent - e, rounding.minDrop});
    u128 q;
    Tail tail = Tail::zero;
    if (drop <= 0) {
      q = c.lo;
      tail = lower;
    } else if (drop > d) {
      // Everything is below half of the last kept digit.
      q = 0;
      tail = (c.isZero() && !sticky) ? Tail::zero : Tail::belowHalf;
      e += drop;
    } else {
      tail = splitAt(c, static_cast<int>(drop), sticky);
      q = c.lo;
      e += drop;
    }
    if (tail != Tail::zero) {
      if (rounding.inexact) *rounding.inexact = true;
      if (roundsUp(tail, negative, (q & 1) != 0, rounding.mode)) {
        ++q;
        if (q == kLimit) {
          q = kPow10[37];
          ++e;
        }
      }
    }
    if (q == 0) return Decimal();
    stripZeros(q, e);
    if (e + digits128(q) - 1 > Decimal::maxExponent) {
      if (rounding.inexact) *rounding.inexact = true;
      return Decimal::nan();
    }
    return raw(negative, q, static_cast<int>(e));
  }

  static Decimal sum(const Decimal& a, const Decimal& b, bool subtract, bool* inexact) {
    if (a.isNaN() || b.isNaN()) return Decimal::nan();
    bool bNegative = b.isNegative() != subtract;
    if (b.isZero()) return a;
    if (a.isZero()) return raw(bNegative, b.coefficient(), b.exponent());
    // x has the larger exponent.
    bool xNeg = a.isNegative(), yNeg = bNegative;
    u128 xc = a.coefficient(), yc = b.coefficient();
    std::int64_t xe = a.exponent(), ye = b.exponent();
    if (xe < ye) {
      std::swap(xNeg, yNeg);
      std::swap(xc, yc);
      std::swap(xe, ye);
    }
    std::int64_t gap = xe - ye;
    if (gap <= 19 && (xc >> 64) == 0 && (yc >> 64) == 0) {
      // Common case (short coefficients, few places apart): the exact result
      // fits 128 bits and mostly needs no rounding.
      u128 big = xc * static_cast<u64>(kPow10[gap]);
      bool negative = xNeg;
      u128 s;
      if (xNeg == yNeg) {
        s = big + yc;
      } else if (big >= yc) {
        s = big - yc;
      } else {
        s = yc - big;
        negative = yNeg;
      }
      if (s == 0) return Decimal();
      std::int64_t e = ye;
      if (s < kLimit) {
        stripZeros(s, e);
        if (e + digits128(s) - 1 <= Decimal::maxExponent) return raw(negative, s, static_cast<int>(e));
      }
    }
    Rounding rounding{RoundingMode::bankers, 0, inexact};
    if (gap > 39) {
      // Give x all 38 digits; if y still lies wholly below x's last digit by
      // more than a place, only its sign and being non-zero matter, and a
      // one in the 39th place below x stands in for it.
      int k = Decimal::maxDigits - digits128(xc);
      xc *= kPow10[k];
      xe -= k;
      gap -= k;
      if (gap > 39) {
        U256 big = mulPow10(U256{0, xc}, 39);
        U256 one{0, 1};
        U256 s = xNeg == yNeg ? add(big, one) : sub(big, one);
        return finish(xNeg, s, xe - 39, Tail::zero, rounding);
      }
    }
    U256 big = mulPow10(U256{0, xc}, static_cast<int>(gap));
    U256 small{0, yc};
    if (xNeg == yNeg) return finish(xNeg, add(big, small), ye, Tail::zero, rounding);
    auto order = big <=> small;
    if (order == 0) return Decimal();
    if (order > 0) return finish(xNeg, sub(big, small), ye, Tail::zero, rounding);
    return finish(yNeg, sub(small, big), ye, Tail::zero, rounding);
  }

  static Decimal product(const Decimal& a, const Decimal& b, bool* inexact) {
    if (a.isNaN() || b.isNaN()) return Decimal::nan();
    if (a.isZero() || b.isZero()) return Decimal();
    bool negative = a.isNegative() != b.isNegative();
    std::int64_t e = static_cast<std::int64_t>(a.exponent()) + b.exponent();
    const u128 ac = a.coefficient(), bc = b.coefficient();
    if (((ac | bc) >> 64) == 0) {
      u128 p = static_cast<u128>(static_cast<u64>(ac)) * static_cast<u64>(bc);
      std::int64_t pe = e;
      if (p < kLimit) {
        stripZeros(p, pe);
        if (pe >= Decimal::tinyExponent && pe + digits128(p) - 1 <= Decimal::maxExponent)
          return raw(negative, p, static_cast<int>(pe));
      }
    }
    return finish(negative, mul128(ac, bc), e, Tail::zero, Rounding{RoundingMode::bankers, 0, inexact});
  }

  static Decimal quotient(const Decimal& a, const Decimal& b) {
    if (a.isNaN() || b.isNaN() || b.isZero()) return Decimal::nan();
    if (a.isZero()) return Decimal();
    bool negative = a.isNegative() != b.isNegative();
    u128 ac = a.coefficient(), bc = b.coefficient();
    // Scale the dividend so the quotient has exactly 38 digits; the remainder
    // against the divisor then says how to round. One digit fewer when the
    // dividend's digits, lined up with the divisor's, are the larger.
    int da = digits128(ac), db = digits128(bc);
    bool larger = ac * kPow10[Decimal::maxDigits - da] >= bc * kPow10[Decimal::maxDigits - db];
    int s = Decimal::maxDigits - da + db - (larger ? 1 : 0);
    U256 n = mulPow10(U256{0, ac}, s);
    u128 r = bc >> 64 == 0 ? divSmall(n, static_cast<u64>(bc)) : divLarge(n, bc);
    Tail lower = r == 0        ? Tail::zero
                 : r < bc - r  ? Tail::belowHalf
                 : r == bc - r ? Tail::half
                               : Tail::aboveHalf;
    std::int64_t e = static_cast<std::int64_t>(a.exponent()) - b.exponent() - s;
    return finish(negative, n, e, lower, Rounding{});
  }
};

Decimal Decimal::make(bool negative, Coefficient coefficient, std::int64_t exponent) noexcept {
  // Far outside the range the result is NaN or 0 whatever the exact exponent.
  exponent = std::clamp<std::int64_t>(exponent, -100000, 100000);
  return DecimalAccess::finish(negative, U256{0, coefficient}, exponent, Tail::zero, Rounding{});
}

Decimal operator+(const Decimal& a, const Decimal& b) noexcept {
  return DecimalAccess::sum(a, b, false, nullptr);
}
Decimal operator-(const Decimal& a, const Decimal& b) noexcept {
  return DecimalAccess::sum(a, b, true, nullptr);
}
Decimal operator*(const Decimal& a, const Decimal& b) noexcept {
  return DecimalAccess::product(a, b, nullptr);
}
Decimal operator/(const Decimal& a, const Decimal& b) noexcept {
  return DecimalAccess::quotient(a, b);
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept {
  if (a.isNaN() || b.isNaN()) return a.isNaN() <=> b.isNaN();
  int sa = a.signum(), sb = b.signum();
  if (sa != sb || sa == 0) return sa <=> sb;
  if (a.exponent() == b.exponent()) {
    // Lined up already, as integers mostly are.
    std::strong_ordering magnitude = a.coefficient() <=> b.coefficient();
    return sa > 0 ? magnitude : 0 <=> magnitude;
  }
  int da = a.digitCount(), db = b.digitCount();
  int la = a.exponent() + da, lb = b.exponent() + db;
  std::strong_ordering magnitude = la <=> lb;
  if (magnitude == 0) {
    // Same leading place: line the coefficients up (the gap is below 38).
    u128 ca = a.coefficient(), cb = b.coefficient();
    if (a.exponent() > b.exponent()) {
      ca *= kPow10[a.exponent() - b.exponent()];
    } else {
      cb *= kPow10[b.exponent() - a.exponent()];
    }
    magnitude = ca <=> cb;
  }
  return sa > 0 ? magnitude : 0 <=> magnitude;
}

int Decimal::digitCount() const noexcept {
  return digits128(coefficient());
}

Decimal Decimal::significand() const noexcept {
  if (isNaN()) return Decimal();
  return DecimalAccess::raw(false, coefficient(), 0);
}

Decimal Decimal::scaled(std::int64_t n) const noexcept {
  if (isNaN() || isZero() || n == 0) return *this;
  n = std::clamp<std::int64_t>(n, -4000, 4000);
  return DecimalAccess::finish(isNegative(), U256{0, coefficient()}, exponent() + n, Tail::zero, Rounding{});
}

Decimal Decimal::rounded(std::int64_t scale, RoundingMode mode) const noexcept {
  if (isNaN() || isZero()) return *this;
  scale = std::clamp<std::int64_t>(scale, -4000, 4000);
  if (exponent() >= -scale) return *this;
  return DecimalAccess::finish(isNegative(), U256{0, coefficient()}, exponent(), Tail::zero,
                               Rounding{mode, -scale - exponent(), nullptr});
}

Decimal Decimal::settled() const noexcept {
  // Zero and the NaN have coefficient 0.
  if (exponent() >= 0 || coefficient() < kPow10[settledDigits]) return *this;
  const int dropped = std::min(digitCount() - settledDigits, -exponent());
  return rounded(-exponent() - dropped, RoundingMode::plain);
}

Decimal Decimal::settled(std::int64_t scale) const noexcept {
  if (exponent() >= 0 || coefficient() < kPow10[settledDigits]) return *this;
  // The places of the 34th significant digit. Integer digits are never
  // residue: a cut to tens or hundreds settles no more than one to units.
  const std::int64_t settledScale = settledDigits - (exponent() + digitCount());
  if (settledScale <= std::max<std::int64_t>(scale, 0)) return *this;
  return rounded(settledScale, RoundingMode::plain);
}

Decimal::Power Decimal::power(const Decimal& base, std::int64_t n) noexcept {
  Power result{Decimal(1), false};
  if (base.isNaN()) return Power{nan(), true};
  u64 m = n < 0 ? static_cast<u64>(0) - static_cast<u64>(n) : static_cast<u64>(n);
  // Left to right: every intermediate is base^k with k <= |n|, so an exact
  // power never passes through a rounded step.
  for (int bit = 63 - std::countl_zero(m | 1); bit >= 0 && m != 0; --bit) {
    result.value = DecimalAccess::product(result.value, result.value, &result.lost);
    if ((m >> bit) & 1) result.value = DecimalAccess::product(result.value, base, &result.lost);
    if (result.value.isNaN()) return Power{nan(), true};
  }
  if (n < 0) result.value = Decimal(1) / result.value;
  return result;
}

std::size_t Decimal::hash() const noexcept {
  std::size_t seed = 0;
  const u128 c = coefficient();
  hashCombine(seed, static_cast<u64>(c));
  hashCombine(seed, static_cast<u64>(c >> 64));
  hashCombine(seed, static_cast<std::uint64_t>(static_cast<std::uint16_t>(exponent())) |
                        (static_cast<std::uint64_t>(isNegative()) << 16) |
                        (static_cast<std::uint64_t>(isNaN()) << 17));
  return seed;
}

namespace {

// Writes the digits of c (non-zero) and returns how many.
int writeDigits(u128 c, char* out) {
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* p = end;
  while (c >> 64 != 0) {
    u64 low = static_cast<u64>(c % kPow19);
    c /= kPow19;
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + low % 10);
      low /= 10;
    }
  }
  u64 v = static_cast<u64>(c);
  while (v != 0) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int n = static_cast<int>(end - p);
  std::copy(p, end, out);
  return n;
}

}  // namespace

void Decimal::appendTo(std::string& out) const {
  if (isNaN()) {
    out += "NaN";
    return;
  }
  if (isZero()) {
    out += '0';
    return;
  }
  char digits[40];
  int n = writeDigits(coefficient(), digits);
  if (isNegative()) out += '-';
  if (exponent() >= 0) {
    out.append(digits, n);
    out.append(static_cast<std::size_t>(exponent()), '0');
    return;
  }
  int places = -exponent();
  if (n > places) {
    out.append(digits, n - places);
    out += '.';
    out.append(digits + (n - places), places);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(places - n), '0');
    out.append(digits, n);
  }
}

void PrintTo(const Decimal& value, std::ostream* out) {
  *out << value.toString();
}

std::string Decimal::toString() const {
  std::string out;
  appendTo(out);
  return out;
}

namespace {

// The form most texts take (a file's cell values): at most 19 significant
// digits and no exponent, read in 64 bits. None for any other text, which the
// full reader then reads; the result is the one the full reader gives.
std::optional<Decimal> fromShortText(std::string_view text) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  u64 c = 0;
  int digits = 0;           // significant digits in c
  std::int64_t places = 0;  // digits after the point, leading zeros included
  bool point = false, anyDigit = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= '0' && ch <= '9') {
      anyDigit = true;
      if (point) ++places;
      if (c == 0 && ch == '0') continue;  // a leading zero
      if (++digits > 19) return std::nullopt;
      c = c * 10 + static_cast<u64>(ch - '0');
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!anyDigit) return std::nullopt;
  if (c == 0) return Decimal();
  if (places > -Decimal::tinyExponent)
    return DecimalAccess::finish(negative, U256{0, c}, -places, Tail::zero, Rounding{});
  // What finish does for a value in range that needs no rounding.
  u128 q = c;
  std::int64_t e = -places;
  stripZeros(q, e);
  return DecimalAccess::raw(negative, q, static_cast<int>(e));
}

}  // namespace

std::optional<Decimal> Decimal::fromString(std::string_view text) noexcept {
  if (const auto value = fromShortText(text)) return value;
  if (text == "NaN") return nan();
  std::size_t i = 0, size = text.size();
  bool negative = false;
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  u128 c = 0;
  int kept = 0;              // significant digits in c
  std::int64_t shift = 0;    // power of ten to apply to c
  int firstDropped = -1;     // first digit beyond 38, rounds the rest
  bool droppedRest = false;  // a non-zero digit after that
  bool anyDigit = false;
  auto take = [&](char ch, bool fraction) {
    anyDigit = true;
    int digit = ch - '0';
    if (kept == 0 && digit == 0) {
      if (fraction) --shift;
      return;
    }
    if (kept < maxDigits) {
      c = c * 10 + static_cast<unsigned>(digit);
      ++kept;
      if (fraction) --shift;
    } else {
      if (firstDropped < 0) {
        firstDropped = digit;
      } else if (digit != 0) {
        droppedRest = true;
      }
      if (!fraction) ++shift;
    }
  };
  while (i < size && text[i] >= '0' && text[i] <= '9') take(text[i++], false);
  if (i < size && text[i] == '.') {
    ++i;
    while (i < size && text[i] >= '0' && text[i] <= '9') take(text[i++], true);
  }
  if (!anyDigit) return std::nullopt;
  if (i < size && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    if (i == size) return std::nullopt;
    std::int64_t value = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Saturate far outside any range; the result is then NaN or 0 anyway.
      if (value < 1'000'000'000) value = value * 10 + (text[i] - '0');
    }
    shift += expNegative ? -value : value;
  }
  if (i != size) return std::nullopt;
  if (c == 0) return Decimal();
  if (firstDropped < 0) return DecimalAccess::finish(negative, U256{0, c}, shift, Tail::zero, Rounding{});
  U256 wide = mulSmall(U256{0, c}, 10);
  wide = add(wide, U256{0, static_cast<u128>(firstDropped)});
  return DecimalAccess::finish(negative, wide, shift - 1, droppedRest ? Tail::belowHalf : Tail::zero,
                               Rounding{});
}

double Decimal::toDouble() const noexcept {
  if (isNaN()) return std::numeric_limits<double>::quiet_NaN();
  if (isZero()) return 0.0;
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const u128 coefficient = this->coefficient();
  if (coefficient < (u128{1} << 53) && exponent() >= -22 && exponent() <= 22) {
    // Both operands are exact doubles, so one correctly rounded operation.
    double c = static_cast<double>(static_cast<u64>(coefficient));
    double v = exponent() >= 0 ? c * kExact[exponent()] : c / kExact[-exponent()];
    return isNegative() ? -v : v;
  }
  char text[64];
  char* p = text;
  if (isNegative()) *p++ = '-';
  p += writeDigits(coefficient, p);
  *p++ = 'e';
  int e = exponent();
  if (e < 0) {
    *p++ = '-';
    e = -e;
  }
  char expDigits[8];
  int n = 0;
  do {
    expDigits[n++] = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e != 0);
  while (n > 0) *p++ = expDigits[--n];
  auto value = NumberText::parseDouble(std::string_view(text, static_cast<std::size_t>(p - text)));
  return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

std::optional<Decimal> Decimal::fromDouble(double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  if (value == 0) return Decimal();
  return fromString(NumberText::shortest(value));
}

}  // namespace tavlo
