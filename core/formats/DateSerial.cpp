#include "core/formats/DateSerial.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "core/model/DecimalMath.h"
#include "platform/Decimal.h"

namespace tavlo::DateSerial {
namespace {

using Wide = __int128;

constexpr std::int64_t kDaysBefore1970From0000_03_01 = 719468;
constexpr std::int64_t kDaysPerEra = 146097;
// Days since 1970-01-01 of 1900-03-01, the first day the 1900 system counts correctly.
constexpr std::int64_t kFirstTrueDay1900 = -25508;
constexpr std::int64_t kOffset1900 = 25569;
constexpr std::int64_t kOffset1904 = 24107;

// Day counts that do not fit 64 bits are outside the domain; clamping keeps
// every conversion total without undefined overflow.
std::int64_t clamped(Wide value) {
  constexpr Wide lo = std::numeric_limits<std::int64_t>::min();
  constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value < lo ? lo : value > hi ? hi : value);
}

template <class Int>
Int floorDiv(Int a, std::type_identity_t<Int> b) {
  return a >= 0 ? a / b : (a - (b - 1)) / b;
}
Wide floorMod(Wide a, Wide b) {
  return a - floorDiv(a, b) * b;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  Wide y = Wide{year} - (month <= 2 ? 1 : 0);
  Wide era = floorDiv(y, 400);
  Wide yearOfEra = y - era * 400;
  Wide monthFromMarch = month > 2 ? Wide{month} - 3 : Wide{month} + 9;
  Wide dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  Wide dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return clamped(era * kDaysPerEra + dayOfEra - kDaysBefore1970From0000_03_01);
}

namespace {

// The civil date `days` after 1970-01-01, computed in `Int`, which must hold
// every intermediate: the wide type for any count, 64 bits for the counts of
// real dates, where the wide divisions would cost most of the conversion.
template <class Int>
CivilDate civilIn(std::int64_t days) {
  Int z = Int{days} + kDaysBefore1970From0000_03_01;
  Int era = floorDiv(z, kDaysPerEra);
  Int dayOfEra = z - era * kDaysPerEra;
  Int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  Int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  Int monthFromMarch = (5 * dayOfYear + 2) / 153;
  Int day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  Int month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  Int year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{clamped(year), static_cast<std::int64_t>(month), static_cast<std::int64_t>(day)};
}

}  // namespace

CivilDate civilFromDays(std::int64_t days) {
  // Within a million million days every step fits 64 bits with room to spare.
  constexpr std::int64_t narrow = 1'000'000'000'000;
  if (days > -narrow && days < narrow) return civilIn<std::int64_t>(days);
  return civilIn<Wide>(days);
}

std::int64_t serial(const CivilDate& date, DateSystem system) {
  Wide days = daysFromCivil(date.year, date.month, date.day);
  if (system == DateSystem::from1904) return clamped(days + kOffset1904);
  return clamped(days < kFirstTrueDay1900 ? days + kOffset1900 - 1 : days + kOffset1900);
}

std::optional<CivilDate> civilDate(std::int64_t serial, DateSystem system) {
  if (serial < 0) return std::nullopt;
  if (system == DateSystem::from1904) return civilFromDays(serial - kOffset1904);
  if (serial == 0) return CivilDate{1900, 1, 0};
  if (serial == 60) return CivilDate{1900, 2, 29};
  return civilFromDays(serial < 60 ? serial - (kOffset1900 - 1) : serial - kOffset1900);
}

int weekday(std::int64_t serial, DateSystem system) {
  Wide shifted = system == DateSystem::from1904 ? Wide{serial} - 24103 : Wide{serial} + 6;
  return static_cast<int>(floorMod(shifted, 7)) + 1;
}

bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(std::int64_t year, std::int64_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return isLeapYear(year) ? 29 : 28;
    default:
      return 31;
  }
}

std::optional<std::string> isoText(const Decimal& serial, DateSystem system) {
  if (serial.isNegative() || serial.isNaN()) return std::nullopt;
  // std::round breaks ties away from zero.
  const double seconds = std::round(DecimalMath::toDouble(serial * Decimal(86400)));
  if (!(seconds < 9223372036854775808.0)) return std::nullopt;  // beyond 64-bit seconds
  const auto total = static_cast<std::int64_t>(seconds);
  const std::int64_t timeOfDay = total % 86400;
  const std::string time =
      fmt::format("{:02}:{:02}:{:02}", timeOfDay / 3600, timeOfDay % 3600 / 60, timeOfDay % 60);
  if (total < 86400) return time;
  const auto date = civilDate(total / 86400, system);
  if (!date || date->day < 1) return std::nullopt;
  std::string text = date->description();
  if (timeOfDay != 0) {
    text.push_back(' ');
    text.append(time);
  }
  return text;
}

}  // namespace tavlo::DateSerial
