#pragma once
// Wall-clock time: the current instant, its calendar reading in the local time
// zone, and the ISO 8601 internet form in UTC ("2024-03-05T10:15:30Z"). No text
// here depends on the user's locale.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::Clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint now() noexcept;

// A reading of the Gregorian calendar and a 24-hour clock.
struct DateTime {
  int year = 1970;
  int month = 1;  // 1...12
  int day = 1;    // 1...31
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The reading in the process's current time zone (TZ, else the system's zone),
// whole seconds (a fraction is dropped toward the past).
DateTime localDateTime(TimePoint time);
// The reading in UTC, whole seconds.
DateTime utcDateTime(TimePoint time);

// The instant at whole seconds `seconds` since 1970 UTC, or nothing when the
// clock cannot hold it: a time point counts nanoseconds in 64 bits, so it
// spans only the years 1677 to 2262, where a calendar text may name 0 to 9999.
std::optional<TimePoint> timePoint(std::chrono::sys_seconds seconds) noexcept;

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds (a fraction is dropped toward the past).
std::string iso8601UTC(TimePoint time);

// Reads exactly "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+HH:mm" /
// "-HH:mm" (as an internet date-time without fractional seconds); every field
// must be in range for its calendar, and the instant within the clock's span
// (timePoint). Anything else gives nothing.
std::optional<TimePoint> parseISO8601(std::string_view text) noexcept;

// `value` in decimal, with leading zeros up to `width` digits (a minus sign first
// when negative).
std::string zeroPadded(long long value, int width);

}  // namespace tavlo::Clock
