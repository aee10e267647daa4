#include "core/formats/ValueFormatter.h"

#include <array>
#include <charconv>
#include <cstdint>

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
  if (showsMinus) out.push_back('-');
  const Tokens& tokens = section.tokens;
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
