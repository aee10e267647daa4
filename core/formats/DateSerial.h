#pragma once
// Calendar arithmetic behind every date: civil days to and from day counts
// since 1970-01-01, and to and from the serials of a workbook's date system.
// Day counts and serials are 64-bit; values whose counts would overflow are
// clamped instead of wrapping, so no input can fail.

#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/CivilDate.h"
#include "core/model/DateSystem.h"

namespace tavlo {

class Decimal;

namespace DateSerial {

// Days since 1970-01-01 (negative before). Month 13 or day 0/32 count on linearly.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
// The civil day of a count of days since 1970-01-01.
CivilDate civilFromDays(std::int64_t days);

// The 1900 system leaves serial 60 to the fictitious 1900-02-29; days before
// 1900 give 0 (1899-12-31) and negative serials.
std::int64_t serial(const CivilDate& date, DateSystem system);
// None for a negative serial; the 1900 system gives 1900-01-00 for 0 and
// 1900-02-29 for 60.
std::optional<CivilDate> civilDate(std::int64_t serial, DateSystem system);

// 1 (Sunday) to 7 (Saturday). In the 1900 system serials 1 to 59 follow the
// serial count (serial 1 is a Sunday), not the real calendar.
int weekday(std::int64_t serial, DateSystem system);

bool isLeapYear(std::int64_t year);
// 30 for April, June, September, November; 28/29 for February; 31 otherwise,
// also for month numbers outside 1 to 12.
int daysInMonth(std::int64_t year, std::int64_t month);

// "yyyy-mm-dd", "hh:mm:ss" (below one day) or "yyyy-mm-dd hh:mm:ss", to the
// nearest second. None for a negative serial, one without a calendar day, or
// one too large to count in seconds.
std::optional<std::string> isoText(const Decimal& serial, DateSystem system);

}  // namespace DateSerial
}  // namespace tavlo
