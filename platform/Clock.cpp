/*
 * Converts between system_clock instants, calendar readings and the ISO 8601 text form.
 * utcDateTime does the calendar arithmetic with chrono's civil types, while localDateTime asks
 * localtime_r and falls back to UTC when that fails. iso8601UTC builds its text from utcDateTime
 * and zeroPadded; parseISO8601 validates each field and passes its result through timePoint, so a
 * year beyond the clock's span gives nothing.
 */
#include "platform/Clock.h"

#include <ctime>

namespace tavlo::Clock {

namespace {

using namespace std::chrono;

DateTime fromTm(const std::tm& tm) {
  // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 2 reads as March
  // 2024.
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The digits text[start...start+count) as a number, or -1 when any is not a digit.
int digitsAt(std::string_view text, std::size_t start, std::size_t count) noexcept {
  // No bounds check: the only caller has already fixed the text's length.
  int value = 0;
  for (std::size_t i = start; i < start + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<TimePoint> timePoint(sys_seconds seconds) noexcept {
  // Compared in seconds, so the bounds check itself cannot overflow.
  const auto earliest = ceil<std::chrono::seconds>(TimePoint::min());
  // Rounding each bound inward keeps it inside the clock, so the cast below cannot overflow.
  const auto latest = floor<std::chrono::seconds>(TimePoint::max());
  if (seconds < earliest || seconds > latest) return std::nullopt;
  return time_point_cast<TimePoint::duration>(seconds);
}

TimePoint now() noexcept {
  return system_clock::now();
}

DateTime localDateTime(TimePoint time) {
  // floor, not truncation, so 0.5 s before 1970 reads as 23:59:59 on the last day of 1969.
  std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(time));
  std::tm tm{};
  // localtime_r fails on a time_t it cannot convert.
  if (::localtime_r(&seconds, &tm) == nullptr) return utcDateTime(time);
  return fromTm(tm);
}

DateTime utcDateTime(TimePoint time) {
  auto seconds = floor<std::chrono::seconds>(time);
  // Flooring to days keeps the time of day non-negative before 1970: -1 s gives day -1 and
  // 23:59:59.
  auto days = floor<std::chrono::days>(seconds);
  year_month_day date{days};
  hh_mm_ss clock{seconds - days};
  return DateTime{static_cast<int>(date.year()),
                  static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day())),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count())};
}

std::string zeroPadded(long long value, int width) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the magnitude of the most negative value representable.
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  // Width counts digits only; zeroPadded(-5, 2) gives "-05".
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

std::string iso8601UTC(TimePoint time) {
  DateTime t = utcDateTime(time);
  return zeroPadded(t.year, 4) + "-" + zeroPadded(t.month, 2) + "-" + zeroPadded(t.day, 2) + "T" +
         zeroPadded(t.hour, 2) + ":" + zeroPadded(t.minute, 2) + ":" + zeroPadded(t.second, 2) + "Z";
}

std::optional<TimePoint> parseISO8601(std::string_view text) noexcept {
  // yyyy-MM-ddTHH:mm:ss is 19 characters, then "Z" or "+HH:mm".
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  int h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  // A leap second (ss = 60) is rejected.
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() rejects days past the month's end, such as 2023-02-29.
  if (!date.ok()) return std::nullopt;

  int offsetMinutes = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    char sign = text[19];
    if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
    int oh = digitsAt(text, 20, 2), om = digitsAt(text, 23, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    // "+02:00" gives 120 minutes, subtracted below: 12:00+02:00 becomes 10:00 UTC.
    offsetMinutes = (oh * 60 + om) * (sign == '-' ? -1 : 1);
  }
  sys_seconds local = sys_days{date} + hours{h} + minutes{mi} + seconds{s};
  return timePoint(local - minutes{offsetMinutes});
}

}  // namespace tavlo::Clock
