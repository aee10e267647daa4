#include "core/formats/ValueFormatter.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "core/formats/DateSerial.h"
#include "core/formats/FormatCodeCache.h"
#include "core/model/DecimalMath.h"

namespace tavlo::ValueFormatter {
namespace {

using TK = FormatToken::Kind;
using Tokens = std::vector<FormatToken>;

constexpr std::string_view kNotADate = "########";

// Appends n in decimal, padded on the left with zeros to at least `width` digits.
void appendNumber(std::string& out, std::int64_t n, int width = 1) {
  char buffer[24];
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
  (void)ec;
  if (n < 0) out.push_back('-');
  for (auto digits = end - buffer; digits < width; ++digits) out.push_back('0');
  out.append(buffer, end);
}

bool isDigitToken(const FormatToken& t) {
  return t.kind == TK::digit;
}

// The layout of the digit placeholders in tokens [0, end).
struct Placeholders {
  std::size_t point;  // position of the first decimal point, or `end`
  int integers = 0;   // digit tokens before it
  int fractions = 0;  // digit tokens after it
};

Placeholders layout(const Tokens& tokens, std::size_t end) {
  Placeholders p{end};
  for (std::size_t k = 0; k < end; ++k) {
    if (tokens[k].kind == TK::decimalPoint && p.point == end) p.point = k;
    if (isDigitToken(tokens[k])) (p.point == end ? p.integers : p.fractions) += 1;
  }
  return p;
}

// What a placeholder shows when no digit is left for it.
void appendPad(std::string& out, DigitPlaceholder placeholder) {
  if (placeholder == DigitPlaceholder::zero) out.push_back('0');
  if (placeholder == DigitPlaceholder::question) out.push_back(' ');
}

// The text of integer placeholder j (0 = leftmost) of n, given the integer digits.
void appendIntegerPlaceholder(std::string& out, std::string_view digits, int j, int n, DigitPlaceholder p) {
  const std::size_t len = digits.size();
  if (j == 0) {
    const std::size_t others = static_cast<std::size_t>(n - 1);
    if (len > others) {
      out.append(digits.substr(0, len - others));
    } else {
      appendPad(out, p);
    }
    return;
  }
  const std::size_t fromRight = static_cast<std::size_t>(n - 1 - j);
  if (fromRight < len) {
    out.push_back(digits[len - 1 - fromRight]);
  } else {
    appendPad(out, p);
  }
}

// Leading non-digits (spaces of "?") stay in front; the rest gets "," every three from the right.
void appendGrouped(std::string& out, std::string_view joined) {
  std::size_t lead = 0;
  while (lead < joined.size() && (joined[lead] < '0' || joined[lead] > '9')) ++lead;
  out.append(joined.substr(0, lead));
  std::string_view rest = joined.substr(lead);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i > 0 && (rest.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(rest[i]);
  }
}

// Fills the digit placeholders of tokens [0, end) with the magnitude x.
void fillPlaceholders(std::string& out, const Decimal& x, const Tokens& tokens, std::size_t end,
                      bool groupsThousands) {
  const Placeholders p = layout(tokens, end);
  const Decimal rounded = DecimalMath::round(x, p.fractions, RoundingMode::plain);
  const std::string plain = DecimalMath::plainString(rounded);
  std::string_view text = plain;
  std::string_view integerDigits = text.substr(0, text.find('.'));
  std::string_view fractionDigits =
      integerDigits.size() < text.size() ? text.substr(integerDigits.size() + 1) : std::string_view{};
  if (integerDigits == "0") integerDigits = {};

  // Fraction positions past `shownThrough` are trailing zeros under "#" or "?".
  int shownThrough = -1;
  {
    int m = p.fractions;
    for (std::size_t k = end; k-- > p.point;) {
      if (!isDigitToken(tokens[k])) continue;
      --m;
      const char digit = static_cast<std::size_t>(m) < fractionDigits.size() ? fractionDigits[m] : '0';
      if (digit != '0' || tokens[k].placeholder == DigitPlaceholder::zero) {
        shownThrough = m;
        break;
      }
    }
  }

  std::string grouped;
  if (groupsThousands && p.integers > 0) {
    int j = 0;
    for (std::size_t k = 0; k < p.point; ++k) {
      if (isDigitToken(tokens[k]))
        appendIntegerPlaceholder(grouped, integerDigits, j++, p.integers, tokens[k].placeholder);
    }
  }

  int integerIndex = 0, fractionIndex = 0;
  bool pointSeen = false;
  for (std::size_t k = 0; k < end; ++k) {
    const FormatToken& t = tokens[k];
    switch (t.kind) {
      case TK::literal:
        out.append(t.literalText);
        break;
      case TK::digit:
        if (k < p.point) {
          if (!groupsThousands) {
            appendIntegerPlaceholder(out, integerDigits, integerIndex, p.integers, t.placeholder);
          } else if (integerIndex == 0) {
            appendGrouped(out, grouped);
          }
          ++integerIndex;
        } else {
          const int m = fractionIndex++;
          if (m <= shownThrough) {
            out.push_back(static_cast<std::size_t>(m) < fractionDigits.size() ? fractionDigits[m] : '0');
          } else if (t.placeholder == DigitPlaceholder::question) {
            out.push_back(' ');
          }
        }
        break;
      case TK::decimalPoint:
        if (!pointSeen && p.integers == 0) out.append(integerDigits);
        pointSeen = true;
        out.push_back('.');
        break;
      case TK::percent:
        out.push_back('%');
        break;
      case TK::general:
        appendGeneral(out, x, 15);
        break;
      default:
        break;  // commas act through grouping and scaling only
    }
  }
}

// A fraction section ("# ?/?", "?/8", "# ??/16"): the digit placeholders
// right before a literal "/" are the numerator; the placeholders after it, or
// the digits written after it, the denominator; earlier placeholders the
// integer part, and the literals between that and the numerator the spacer.
struct Fraction {
  std::size_t firstInteger;       // the first integer placeholder; integerEnd when there is none
  std::size_t integerEnd;         // one past the last integer placeholder
  std::size_t numerator;          // the first numerator placeholder
  std::size_t slash;              // the literal that starts with "/"
  std::size_t denominator;        // the first denominator placeholder
  std::size_t denominatorEnd;     // one past the last denominator token
  std::int64_t fixedDenominator;  // a denominator written as digits ("/8"); 0 without one
  std::string_view afterDigits;   // the rest of the slash literal after those digits

  bool hasInteger() const { return firstInteger < integerEnd; }
};

bool anyPlaceholder(const Tokens& tokens, std::size_t from, std::size_t to, DigitPlaceholder p) {
  for (std::size_t k = from; k < to; ++k) {
    if (isDigitToken(tokens[k]) && tokens[k].placeholder == p) return true;
  }
  return false;
}

// Whether a numerator or denominator placeholder is `p`.
bool fractionHas(const Tokens& tokens, const Fraction& f, DigitPlaceholder p) {
  return anyPlaceholder(tokens, f.numerator, f.slash, p) ||
         anyPlaceholder(tokens, f.denominator, f.denominatorEnd, p);
}

bool startsSlash(const Tokens& tokens, std::size_t k) {
  return k > 0 && isDigitToken(tokens[k - 1]) && tokens[k].kind == TK::literal &&
         tokens[k].literalText.starts_with('/');
}

// None for a code that is not a fraction, or has a decimal point or an exponent.
std::optional<Fraction> fractionLayout(const Tokens& tokens) {
  std::size_t slash = 0;
  for (; slash < tokens.size() && !startsSlash(tokens, slash); ++slash) {
    if (tokens[slash].kind == TK::decimalPoint || tokens[slash].kind == TK::exponent) return std::nullopt;
  }
  if (slash == tokens.size()) return std::nullopt;
  Fraction f{};
  f.slash = slash;
  const std::string_view rest = std::string_view(tokens[slash].literalText).substr(1);
  const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  f.afterDigits = rest.substr(digits);
  f.denominatorEnd = slash + 1;
  if (digits == 0) {
    while (f.denominatorEnd < tokens.size() && isDigitToken(tokens[f.denominatorEnd])) ++f.denominatorEnd;
    if (f.denominatorEnd == slash + 1 || !f.afterDigits.empty()) return std::nullopt;
    f.denominator = slash + 1;
  } else {
    // "/100" scans as the literal "/1" and two "0" placeholders: the zeros are digits of the denominator.
    std::string written(rest.substr(0, digits));
    while (f.afterDigits.empty() && f.denominatorEnd < tokens.size() &&
           isDigitToken(tokens[f.denominatorEnd]) &&
           tokens[f.denominatorEnd].placeholder == DigitPlaceholder::zero) {
      written.push_back('0');
      ++f.denominatorEnd;
    }
    if (written.size() > 9) return std::nullopt;
    std::from_chars(written.data(), written.data() + written.size(), f.fixedDenominator);
    f.denominator = f.denominatorEnd;
  }
  f.numerator = slash;
  while (f.numerator > 0 && isDigitToken(tokens[f.numerator - 1])) --f.numerator;
  f.firstInteger = f.integerEnd = f.numerator;
  for (std::size_t k = f.numerator; k-- > 0;) {
    if (!isDigitToken(tokens[k])) continue;
    if (f.integerEnd == f.numerator) f.integerEnd = k + 1;
    f.firstInteger = k;
  }
  return f;
}

// The closest n/d to x (0 <= x < 1) with d at most `maxDenominator`: the last
// convergent of x's continued fraction within the bound, or the best
// semiconvergent past it, on x's first fifteen decimals taken exactly.
std::pair<std::int64_t, std::int64_t> closestFraction(const Decimal& x, std::int64_t maxDenominator) {
  constexpr std::int64_t scale = 1'000'000'000'000'000;
  const std::int64_t p =
      DecimalMath::toInt64(DecimalMath::round(x * Decimal(scale), 0, RoundingMode::plain)).value_or(0);
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  std::int64_t n = p, d = scale;
  while (d != 0) {
    const std::int64_t a = n / d;
    const std::int64_t q2 = q0 + a * q1;
    if (q2 > maxDenominator) break;
    std::tie(p0, q0, p1, q1) = std::make_tuple(p1, q1, p0 + a * p1, q2);
    std::tie(n, d) = std::make_pair(d, n - a * d);
  }
  if (d == 0) return {p1, q1};
  const std::int64_t k = (maxDenominator - q0) / q1;
  const std::int64_t p2 = p0 + k * p1, q2 = q0 + k * q1;
  // |x - p1/q1| <= |x - p2/q2|, compared without dividing.
  using Wide = __int128;
  const auto distance = [&](std::int64_t num, std::int64_t den, std::int64_t other) {
    const Wide difference = (Wide(p) * den - Wide(num) * scale) * other;
    return difference < 0 ? -difference : difference;
  };
  if (distance(p1, q1, q2) <= distance(p2, q2, q1)) return {p1, q1};
  return {p2, q2};
}

// A value as whole + n/d, the fraction rounded into the code's denominator.
struct FractionValue {
  Decimal whole;
  std::int64_t n = 0;
  std::int64_t d = 1;
};

FractionValue fractionValue(const Decimal& x, const Fraction& f) {
  FractionValue v{DecimalMath::floor(x)};
  const Decimal part = x - v.whole;
  if (f.fixedDenominator == 0) {
    std::int64_t maxDenominator = 1;
    const auto count = std::min<std::size_t>(f.denominatorEnd - f.denominator, 9);
    for (std::size_t i = 0; i < count; ++i) maxDenominator *= 10;
    std::tie(v.n, v.d) = closestFraction(part, maxDenominator - 1);
  } else {
    v.d = f.fixedDenominator;
    // The nearest numerator; an exact half goes down, as other programs show it.
    const Decimal scaled = part * Decimal(v.d);
    const Decimal below = DecimalMath::floor(scaled);
    v.n = DecimalMath::toInt64(below).value_or(0) + ((scaled - below) * Decimal(2) > Decimal(1) ? 1 : 0);
  }
  if (v.n == v.d) {
    v.whole = v.whole + Decimal(1);
    v.n = 0;
  }
  return v;
}

// The literals (and percent signs) of the tokens from `from` on.
void appendLiterals(std::string& out, const Tokens& tokens, std::size_t from) {
  for (std::size_t k = from; k < tokens.size(); ++k) {
    if (tokens[k].kind == TK::literal) out.append(tokens[k].literalText);
    if (tokens[k].kind == TK::percent) out.push_back('%');
  }
}

// One space per character of the text while `spaces`, else nothing.
void appendBlank(std::string& out, std::string_view text, bool spaces) {
  if (!spaces) return;
  for (const unsigned char c : text) {
    if ((c & 0xC0) != 0x80) out.push_back(' ');
  }
}

// A whole number under a fraction code whose placeholders hold no "0": the
// fraction is blanked, to spaces (for the "?" and every literal) when it has
// a "?" to keep the column's width, else to nothing.
void appendBlankFraction(std::string& out, const Tokens& tokens, const Fraction& f) {
  const bool spaces = fractionHas(tokens, f, DigitPlaceholder::question);
  for (std::size_t k = f.integerEnd; k < f.denominator; ++k) {
    const FormatToken& t = tokens[k];
    if (t.kind == TK::literal) {
      appendBlank(out, k == f.slash ? std::string_view("/") : std::string_view(t.literalText), spaces);
    } else if (isDigitToken(t) && t.placeholder == DigitPlaceholder::question) {
      out.push_back(' ');
    }
  }
  for (std::size_t k = f.denominator; k < f.denominatorEnd; ++k) {
    if (tokens[k].placeholder == DigitPlaceholder::question) out.push_back(' ');
  }
  out.append(f.afterDigits);
}

// The integer part; a value that rounds to nothing shows it as 0.
void appendInteger(std::string& out, const FractionValue& v, const Tokens& tokens, const Fraction& f,
                   bool groupsThousands) {
  if (v.whole.isZero() && v.n == 0) {
    fillPlaceholders(out, v.whole, tokens, f.firstInteger, false);  // the literals before it
    out.push_back('0');
  } else {
    fillPlaceholders(out, v.whole, tokens, f.integerEnd, groupsThousands);
  }
}

// The literals between the integer part and the numerator. An integer of "#"
// alone that shows nothing takes them with it, except before a "?"
// numerator, which keeps their width in spaces.
void appendSpacer(std::string& out, const FractionValue& v, const Tokens& tokens, const Fraction& f) {
  const bool integerShowsNothing =
      v.whole.isZero() && !anyPlaceholder(tokens, f.firstInteger, f.integerEnd, DigitPlaceholder::zero) &&
      !anyPlaceholder(tokens, f.firstInteger, f.integerEnd, DigitPlaceholder::question);
  const bool spaces = anyPlaceholder(tokens, f.numerator, f.slash, DigitPlaceholder::question);
  for (std::size_t k = f.integerEnd; k < f.numerator; ++k) {
    if (tokens[k].kind != TK::literal) continue;
    if (integerShowsNothing) {
      appendBlank(out, tokens[k].literalText, spaces);
    } else {
      out.append(tokens[k].literalText);
    }
  }
}

// Numerator digits fill their placeholders as integer digits do; missing
// denominator digits show as zeros in front for "0" and spaces behind for "?".
void appendNumeratorAndDenominator(std::string& out, std::string_view numerator, std::int64_t d,
                                   const Tokens& tokens, const Fraction& f) {
  const int numeratorCount = static_cast<int>(f.slash - f.numerator);
  for (int j = 0; j < numeratorCount; ++j)
    appendIntegerPlaceholder(out, numerator, j, numeratorCount, tokens[f.numerator + j].placeholder);
  out.push_back('/');
  const std::string digits = std::to_string(d);
  if (f.fixedDenominator != 0) {
    out.append(digits);
    out.append(f.afterDigits);
    return;
  }
  std::string behind;
  for (std::size_t k = f.denominator; k + digits.size() < f.denominatorEnd; ++k) {
    if (tokens[k].placeholder == DigitPlaceholder::zero) out.push_back('0');
    if (tokens[k].placeholder == DigitPlaceholder::question) behind.push_back(' ');
  }
  out.append(digits);
  out.append(behind);
}

void renderFraction(std::string& out, const Decimal& x, const Tokens& tokens, const Fraction& f,
                    bool groupsThousands, bool showsMinus) {
  const FractionValue v = fractionValue(x, f);
  // A value that rounds to nothing shows no sign.
  if (showsMinus && !(v.whole.isZero() && v.n == 0)) out.push_back('-');
  if (!f.hasInteger()) {
    fillPlaceholders(out, v.whole, tokens, f.numerator, false);  // the literals before it
    const std::string numerator = DecimalMath::plainString(v.whole * Decimal(v.d) + Decimal(v.n));
    appendNumeratorAndDenominator(out, numerator, v.d, tokens, f);
  } else if (v.n == 0 && !fractionHas(tokens, f, DigitPlaceholder::zero)) {
    appendInteger(out, v, tokens, f, groupsThousands);
    appendBlankFraction(out, tokens, f);
  } else {
    appendInteger(out, v, tokens, f, groupsThousands);
    appendSpacer(out, v, tokens, f);
    appendNumeratorAndDenominator(out, std::to_string(v.n), v.d, tokens, f);
  }
  appendLiterals(out, tokens, f.denominatorEnd);
}

void renderScientific(std::string& out, const Decimal& x, const Tokens& tokens, std::size_t k) {
  const Placeholders p = layout(tokens, k);
  const int g = std::max(p.integers, 1);
  std::int64_t q = 0;
  Decimal m;
  if (!x.isZero()) {
    const std::int64_t e = DecimalMath::exponent10(x);
    q = g * (e >= 0 ? e / g : -((-e + g - 1) / g));
    m = x / DecimalMath::powerOfTen(q);
    if (DecimalMath::round(m, p.fractions, RoundingMode::plain) >= DecimalMath::powerOfTen(g)) {
      q += g;
      m = x / DecimalMath::powerOfTen(q);
    }
  }
  int exponentDigits = 0;
  for (std::size_t i = k + 1; i < tokens.size(); ++i) {
    if (isDigitToken(tokens[i]) && tokens[i].placeholder == DigitPlaceholder::zero) ++exponentDigits;
  }
  fillPlaceholders(out, m, tokens, k, false);
  out.push_back('E');
  if (q < 0) {
    out.push_back('-');
  } else if (tokens[k].showsPlus) {
    out.push_back('+');
  }
  appendNumber(out, q < 0 ? -q : q, std::max(exponentDigits, 1));
}

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> kChineseWeekdays = {"日", "一", "二", "三", "四", "五", "六"};

struct TimeOfDay {
  std::int64_t days;  // the serial day, after rounding up to midnight
  std::int64_t hour, minute, second, subsecond;
  bool twelveHour;
};

void appendDatePart(std::string& out, const DatePart& part, const CivilDate& date, const TimeOfDay& time,
                    DateSystem system) {
  using K = DatePart::Kind;
  const int n = part.count;
  const std::size_t weekday = static_cast<std::size_t>(DateSerial::weekday(time.days, system) - 1);
  const std::size_t month =
      static_cast<std::size_t>(date.month >= 1 && date.month <= 12 ? date.month - 1 : 0);
  switch (part.kind) {
    case K::year:
      if (n == 2) {
        appendNumber(out, date.year % 100, 2);
      } else {
        appendNumber(out, date.year);
      }
      break;
    case K::month:
      if (n <= 2) {
        appendNumber(out, date.month, n);
      } else if (n == 3) {
        out.append(kMonths[month].substr(0, 3));
      } else if (n == 4) {
        out.append(kMonths[month]);
      } else {
        out.append(kMonths[month].substr(0, 1));
      }
      break;
    case K::day:
      if (n <= 2) {
        appendNumber(out, date.day, n);
      } else {
        out.append(n == 3 ? kWeekdays[weekday].substr(0, 3) : kWeekdays[weekday]);
      }
      break;
    case K::chineseWeekday:
      if (n >= 4) out.append("星期");
      out.append(kChineseWeekdays[weekday]);
      break;
    case K::hour: {
      std::int64_t h = time.hour;
      if (time.twelveHour) {
        h %= 12;
        if (h == 0) h = 12;
      }
      appendNumber(out, h, n >= 2 ? 2 : 1);
      break;
    }
    case K::minute:
      appendNumber(out, time.minute, n >= 2 ? 2 : 1);
      break;
    case K::second:
      appendNumber(out, time.second, n >= 2 ? 2 : 1);
      break;
    case K::subsecond:
      out.push_back('.');
      appendNumber(out, time.subsecond, n);
      break;
    case K::elapsedHours:
      appendNumber(out, time.days * 24 + time.hour, n);
      break;
    case K::elapsedMinutes:
      appendNumber(out, (time.days * 24 + time.hour) * 60 + time.minute, n);
      break;
    case K::elapsedSeconds:
      appendNumber(out, ((time.days * 24 + time.hour) * 60 + time.minute) * 60 + time.second, n);
      break;
    case K::ampm: {
      const bool morning = time.hour < 12;
      switch (part.style) {
        case AMPMStyle::upper:
          out.append(morning ? "AM" : "PM");
          break;
        case AMPMStyle::letter:
          out.push_back(morning ? 'A' : 'P');
          break;
        case AMPMStyle::chinese:
          out.append(morning ? "上午" : "下午");
          break;
      }
      break;
    }
  }
}

const Decimal& generalLow() {
  static const Decimal value = DecimalMath::powerOfTen(-9);
  return value;
}
const Decimal& generalHigh() {
  static const Decimal value = DecimalMath::powerOfTen(15);
  return value;
}

}  // namespace

void appendGeneral(std::string& out, const Decimal& value, int significantDigits) {
  if (value.isZero()) {
    out.push_back('0');
    return;
  }
  const Decimal r = DecimalMath::roundSignificant(value, significantDigits);
  const Decimal magnitude = r.magnitude();
  if (magnitude >= generalLow() && magnitude < generalHigh()) {
    out.append(DecimalMath::plainString(r));
    return;
  }
  const std::int64_t e = DecimalMath::exponent10(magnitude);
  out.append(DecimalMath::plainString(r / DecimalMath::powerOfTen(e)));
  out.push_back('E');
  out.push_back(e < 0 ? '-' : '+');
  appendNumber(out, e < 0 ? -e : e, 2);
}

std::string general(const Decimal& value, int significantDigits) {
  std::string out;
  appendGeneral(out, value, significantDigits);
  return out;
}

void renderNumber(std::string& out, const Decimal& value, const FormatSection& section, bool showsMinus) {
  Decimal x = value.magnitude();
  // Scaling by powers of ten only moves the exponent: one exact multiplication.
  const int shift = 2 * section.percentCount - 3 * section.thousandsScale;
  if (shift != 0) x = x * DecimalMath::powerOfTen(shift);
  const Tokens& tokens = section.tokens;
  if (const auto fraction = fractionLayout(tokens)) {
    renderFraction(out, x, tokens, *fraction, section.groupsThousands, showsMinus);
    return;
  }
  if (showsMinus) out.push_back('-');
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind == TK::exponent) {
      renderScientific(out, x, tokens, k);
      return;
    }
  }
  fillPlaceholders(out, x, tokens, tokens.size(), section.groupsThousands);
}

void renderDate(std::string& out, const Decimal& value, const FormatSection& section, DateSystem system) {
  if (value.isNegative() || value.isNaN()) {
    out.append(kNotADate);
    return;
  }
  int f = 0;
  bool twelveHour = false;
  for (const FormatToken& t : section.tokens) {
    if (t.isDate(DatePart::Kind::subsecond) && f == 0) f = t.datePart.count;
    if (t.isDate(DatePart::Kind::ampm)) twelveHour = true;
  }
  // 10^15 * 86400 units per day would overflow 64 bits.
  if (f >= 15) {
    out.append(kNotADate);
    return;
  }
  std::int64_t unitsPerSecond = 1;
  for (int i = 0; i < f; ++i) unitsPerSecond *= 10;
  const std::int64_t unitsPerDay = unitsPerSecond * 86400;

  const Decimal dayValue = DecimalMath::floor(value);
  std::optional<std::int64_t> days = DecimalMath::toInt64(dayValue);
  if (!days) {
    out.append(kNotADate);
    return;
  }
  const Decimal scaled =
      DecimalMath::round((value - dayValue) * Decimal(unitsPerDay), 0, RoundingMode::plain);
  std::int64_t units = DecimalMath::toInt64(scaled).value_or(0);
  if (units >= unitsPerDay) {
    units -= unitsPerDay;
    if (*days == INT64_MAX) {
      out.append(kNotADate);
      return;
    }
    *days += 1;
  }
  const auto date = DateSerial::civilDate(*days, system);
  if (!date || date->year > 9999) {
    out.append(kNotADate);
    return;
  }
  const std::int64_t seconds = units / unitsPerSecond;
  const TimeOfDay time{*days,        seconds / 3600,         (seconds % 3600) / 60,
                       seconds % 60, units % unitsPerSecond, twelveHour};
  for (const FormatToken& t : section.tokens) {
    switch (t.kind) {
      case TK::literal:
        out.append(t.literalText);
        break;
      case TK::date:
        appendDatePart(out, t.datePart, *date, time, system);
        break;
      case TK::decimalPoint:
        out.push_back('.');
        break;
      default:
        break;
    }
  }
}

void renderText(std::string& out, std::string_view text, const FormatSection& section) {
  for (const FormatToken& t : section.tokens) {
    if (t.kind == TK::literal) out.append(t.literalText);
    if (t.kind == TK::text) out.append(text);
  }
}

FormattedValue formatNumber(const Decimal& value, const FormatCode& code, DateSystem dateSystem) {
  const auto [section, showsMinus] = code.numberSection(value);
  FormattedValue result{{}, section->color};
  std::string& out = result.text;
  switch (section->kind) {
    case FormatSection::Kind::general:
    case FormatSection::Kind::number:
      renderNumber(out, value, *section, showsMinus);
      break;
    case FormatSection::Kind::date:
      renderDate(out, value, *section, dateSystem);
      break;
    case FormatSection::Kind::text:
      if (showsMinus) out.push_back('-');
      appendGeneral(out, value.magnitude(), 15);
      break;
    case FormatSection::Kind::literal:
      renderText(out, {}, *section);
      break;
  }
  return result;
}

namespace {

// Booleans, errors and empty cells look at no code.
std::optional<FormattedValue> fixedText(const CellValue& value) {
  switch (value.kind()) {
    case CellValue::Kind::empty:
      return FormattedValue{};
    case CellValue::Kind::boolean:
      return FormattedValue{*value.asBoolean() ? "TRUE" : "FALSE", std::nullopt};
    case CellValue::Kind::error:
      return FormattedValue{value.asError()->code(), std::nullopt};
    default:
      return std::nullopt;
  }
}

}  // namespace

FormattedValue format(const CellValue& value, const FormatCode& code, DateSystem dateSystem) {
  if (auto fixed = fixedText(value)) return *std::move(fixed);
  if (const Decimal* number = value.asNumber()) return formatNumber(*number, code, dateSystem);
  const std::string& text = *value.asText();
  const FormatSection* section = code.textSection();
  if (section == nullptr) return {text, std::nullopt};
  FormattedValue result{{}, section->color};
  renderText(result.text, text, *section);
  return result;
}

FormattedValue format(const CellValue& value, std::string_view code, DateSystem dateSystem) {
  if (auto fixed = fixedText(value)) return *std::move(fixed);
  return format(value, *FormatCodeCache::shared().sections(code), dateSystem);
}

bool isDateFormat(std::string_view code) {
  return FormatCodeCache::shared().sections(code)->sections.front().kind == FormatSection::Kind::date;
}

int percentCount(std::string_view code) {
  const FormatSection& first = FormatCodeCache::shared().sections(code)->sections.front();
  return first.kind == FormatSection::Kind::number ? first.percentCount : 0;
}

}  // namespace tavlo::ValueFormatter
