#pragma once
// The number type of the model: a base-10 floating value with up to 38
// significant digits, so that 0.1 + 0.2 is 0.3 and money adds up to the cent.
//
// A value is a sign, an integer coefficient below 10^38 and a power-of-ten
// exponent. Every value has exactly one stored form (no trailing zeros in the
// coefficient, zero is +0 with exponent 0), so equality and hashing are
// structural: 1.50 == 1.5 and both hash alike. One NaN stands for every
// result that is not a number (overflow, division by zero); it equals itself
// and sorts after every number, so containers of values stay well ordered.
//
// Arithmetic results are rounded to 38 significant digits, ties to even. The
// exponent of the leading digit ranges over -400..400, wide enough for every
// finite double; results above the range are NaN, results below it lose
// digits gradually and finally become 0. Arithmetic never allocates.

#include <array>
#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

// plain: to nearest, a tie away from zero; down: toward negative infinity;
// up: toward positive infinity; bankers: to nearest, a tie to the even digit.
enum class RoundingMode : std::uint8_t { plain, down, up, bankers };

// The integer types that convert to Decimal without loss.
template <typename T>
concept ExactInteger = std::integral<T> && !std::same_as<T, bool> && sizeof(T) <= 8;

class Decimal {
 public:
  using Coefficient = unsigned __int128;

  static constexpr int maxDigits = 38;
  // Bounds of the exponent of the leading digit of a normal value.
  static constexpr int maxExponent = 400;
  static constexpr int minExponent = -400;
  // The smallest stored exponent: below minExponent values keep fewer digits.
  static constexpr int tinyExponent = minExponent - maxDigits + 1;

  // Zero.
  constexpr Decimal() noexcept = default;

  // Any integer converts exactly (an unsigned 64-bit value has at most 20
  // digits), so the conversion is implicit: `x + 1`, `x == 0`.
  template <ExactInteger T>
  constexpr Decimal(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) {
        setFromUnsigned(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value), true);
        return;
      }
    }
    setFromUnsigned(static_cast<std::uint64_t>(value), false);
  }
  // A double has no exact decimal meaning here: use fromDouble.
  Decimal(double) = delete;
  Decimal(float) = delete;

  // sign * coefficient * 10^exponent, rounded to 38 digits (ties to even).
  static Decimal make(bool negative, Coefficient coefficient, std::int64_t exponent) noexcept;
  static constexpr Decimal nan() noexcept {
    Decimal d;
    d.bits_ = kNaNBit;
    return d;
  }

  // Exact text in: [sign] digits [. digits] [e|E [sign] digits], at least one
  // digit in the mantissa; "NaN" reads back the NaN. More than 38 significant
  // digits are rounded (ties to even); a value above the range reads as NaN,
  // below it as 0. None when the text does not follow the grammar.
  static std::optional<Decimal> fromString(std::string_view text) noexcept;
  // Canonical text, never with exponent notation: "0.000125",
  // "1200000000000000000000", "-3.5", "0"; the NaN is "NaN".
  std::string toString() const;
  void appendTo(std::string& out) const;

  // The double nearest to the value (correctly rounded); NaN for the NaN.
  double toDouble() const noexcept;
  // A finite double through its shortest round-trip text, so 0.1 becomes 0.1.
  // None for infinities and NaN.
  static std::optional<Decimal> fromDouble(double value) noexcept;

  bool isNaN() const noexcept { return (bits_ & kNaNBit) != 0; }
  bool isZero() const noexcept { return !isNaN() && coefficient() == 0; }
  // True for values below zero (never for zero or the NaN).
  bool isNegative() const noexcept { return (bits_ & kNegativeBit) != 0; }
  // -1, 0 or 1; 0 for the NaN.
  int signum() const noexcept { return isNegative() ? -1 : coefficient() != 0 ? 1 : 0; }

  // The coefficient (magnitude, no trailing zeros) and its power of ten:
  // value = ±coefficient() * 10^exponent(). Both 0 for zero and the NaN.
  Coefficient coefficient() const noexcept { return std::bit_cast<Coefficient>(coefficient_); }
  int exponent() const noexcept {
    // The top 14 bits, sign-extended.
    return static_cast<std::int16_t>(bits_) >> kFlagBits;
  }
  // The coefficient as a non-negative decimal with exponent 0.
  Decimal significand() const noexcept;
  // Number of digits of the coefficient (0 for zero and the NaN).
  int digitCount() const noexcept;

  Decimal operator-() const noexcept {
    Decimal d = *this;
    if (!d.isNaN() && !d.isZero()) d.bits_ ^= kNegativeBit;
    return d;
  }
  Decimal magnitude() const noexcept {
    Decimal d = *this;
    d.bits_ &= static_cast<std::uint16_t>(~kNegativeBit);
    return d;
  }

  friend Decimal operator+(const Decimal& a, const Decimal& b) noexcept;
  friend Decimal operator-(const Decimal& a, const Decimal& b) noexcept;
  friend Decimal operator*(const Decimal& a, const Decimal& b) noexcept;
  // Division by zero gives the NaN.
  friend Decimal operator/(const Decimal& a, const Decimal& b) noexcept;
  Decimal& operator+=(const Decimal& b) noexcept { return *this = *this + b; }
  Decimal& operator-=(const Decimal& b) noexcept { return *this = *this - b; }
  Decimal& operator*=(const Decimal& b) noexcept { return *this = *this * b; }
  Decimal& operator/=(const Decimal& b) noexcept { return *this = *this / b; }

  // value * 10^n, exact unless it leaves the exponent range.
  Decimal scaled(std::int64_t n) const noexcept;

  // Rounded to `scale` decimal places (scale 2: hundredths, -3: thousands).
  // A value with no more places is returned unchanged.
  Decimal rounded(std::int64_t scale, RoundingMode mode) const noexcept;

  // The value as formulas compare it. A result rounded at 38 digits can miss
  // an exact value by a residue in its last digits (a third added three
  // times is 0.99...9), so fractional digits past the 34th significant one
  // are rounded away (to nearest, ties away from zero). Integer digits never
  // are: integers, exact up to 38 digits, stay distinct. Values with at most
  // 34 digits are returned as they are.
  static constexpr int settledDigits = 34;
  Decimal settled() const noexcept;
  // The value as a cut to `scale` places reads it (0: INT, a quotient
  // floored, a position; 2: ROUNDDOWN(x, 2)): settled as above only where
  // the 34th significant digit lies below the cut and below the units, so
  // that what is rounded away is a fractional residue beneath the cut.
  // Where it does not (34 or more integer digits cut to a whole number, or
  // to tens or hundreds; a cut to many places) the digits past the 34th are
  // kept digits of the result, and rounding them to nearest first would
  // make INT or ROUNDDOWN give more than their argument, ROUNDUP less: the
  // value is returned as it is.
  Decimal settled(std::int64_t scale) const noexcept;

  // base^n by repeated squaring. `lost` is true when some step had to round
  // (more than 38 digits) or left the exponent range; `value` is then only an
  // approximation (or the NaN). For n < 0 the value is 1 / base^|n|,
  // correctly rounded, and `lost` still speaks of base^|n|. 0^0 is 1.
  struct Power;
  static Power power(const Decimal& base, std::int64_t n) noexcept;

  friend bool operator==(const Decimal& a, const Decimal& b) noexcept {
    return a.coefficient() == b.coefficient() && a.bits_ == b.bits_;
  }
  // Numeric order; the NaN equals itself and sorts after every number.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

  std::size_t hash() const noexcept;

  // Test failure messages show the canonical text (GoogleTest looks this up).
  friend void PrintTo(const Decimal& value, std::ostream* out);

 private:
  static constexpr int kFlagBits = 2;
  static constexpr std::uint16_t kNegativeBit = 1;
  static constexpr std::uint16_t kNaNBit = 2;

  constexpr void setFromUnsigned(std::uint64_t v, bool negative) noexcept {
    if (v == 0) return;
    int e = 0;
    while (v % 10 == 0) {
      v /= 10;
      ++e;
    }
    set(negative, v, e);
  }
  // Stores a canonical value: both parts written whole, each in one go.
  constexpr void set(bool negative, Coefficient c, int e) noexcept {
    if (std::is_constant_evaluated()) {
      coefficient_ = std::bit_cast<Words>(c);
    } else {
      std::memcpy(coefficient_.data(), &c, sizeof c);
    }
    bits_ =
        static_cast<std::uint16_t>((static_cast<unsigned>(e) << kFlagBits) | (negative ? kNegativeBit : 0));
  }
  friend struct DecimalAccess;

  // 18 bytes at 2-byte alignment: 16 for the coefficient, 2 for the exponent
  // (-437..400 fits the top 14 bits), the sign and the NaN flag. Cell.h relies
  // on it: a cell value then keeps its case tag, and a cell its style index,
  // in the 8 bytes that this leaves of 24.
  using Words = std::array<std::uint16_t, 8>;
  Words coefficient_{};
  std::uint16_t bits_ = 0;
};

struct Decimal::Power {
  Decimal value;
  bool lost = false;
};

// Cell.h relies on this size and alignment to fit a stored number cell in 32 bytes.
static_assert(sizeof(Decimal) == 18 && alignof(Decimal) == 2);

}  // namespace tavlo

template <>
struct std::hash<tavlo::Decimal> {
  std::size_t operator()(const tavlo::Decimal& d) const noexcept { return d.hash(); }
};
