#pragma once
// A day of the proleptic Gregorian calendar (year 0 exists and is a leap year).
// It checks nothing: the date arithmetic counts invalid fields on linearly.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>

namespace tavlo {

struct CivilDate {
  std::int64_t year = 1970;
  std::int64_t month = 1;
  std::int64_t day = 1;

  // Today's date in the local time zone (Gregorian, whatever calendar the desktop shows).
  static CivilDate today();
  // The local Gregorian date at the given instant; 1970-01-01 when the C library
  // cannot break the instant down.
  static CivilDate today(std::time_t instant);

  // "%04d-%02d-%02d": "0033-02-05"; a negative year keeps its sign.
  std::string description() const;

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// For test failure messages: the description.
void PrintTo(const CivilDate& date, std::ostream* out);

}  // namespace tavlo

template <>
struct std::hash<tavlo::CivilDate> {
  std::size_t operator()(const tavlo::CivilDate& d) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(d.year);
    h = h * 31 + std::hash<std::int64_t>{}(d.month);
    return h * 31 + std::hash<std::int64_t>{}(d.day);
  }
};
