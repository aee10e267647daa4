/*
 * Tests DateSerial's conversions between civil dates and day serials in the 1900 and 1904 systems,
 * along with its weekday, month-length, leap-year and ISO-text helpers. It also covers CivilDate's
 * text form, ordering, hashing and local today. daysFromCivil and civilFromDays count days
 * linearly from 1970-01-01, while serial and civilDate map days through each system's numbering,
 * which in the 1900 system includes the extra day 60. The final test walks every day from
 * 1900-03-01 to 9999-12-31, checks round trips in both systems, and compares a hash of one text
 * line per day, plus sampled lines, with a fixture file.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/formats/DateSerial.h"
#include "core/tests/DecimalText.h"

namespace tavlo::DateSerialTests {
namespace {

constexpr auto k1900 = DateSystem::from1900;
constexpr auto k1904 = DateSystem::from1904;

// From 1900-03-01 onward a 1900 serial is one higher than a plain day count because of the
// fictitious 1900-02-29. Earlier days get no such step, so 1899-12-31 is 0 and 1899-12-30 is −1. A
// 1904 serial is 1462 below the 1900 serial of the same day.
TEST(DateSerial, SerialsOfKnownDays) {
  struct Case {
    CivilDate date;
    std::int64_t serial1900;
  } cases[] = {
      {{1900, 1, 1}, 1},
      {{1900, 2, 28}, 59},
      {{1900, 3, 1}, 61},
      {{1899, 12, 31}, 0},
      {{1900, 2, 29}, 61},  // counts on to 1900-03-01; only reading serial 60 gives
                            // the fictitious day
      {{2025, 12, 1}, 45992},
      {{1970, 1, 1}, 25569},
      {{1899, 12, 30}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateSerial::serial(c.date, k1900), c.serial1900) << c.date.description();
  }
  EXPECT_EQ(DateSerial::serial({1904, 1, 1}, k1904), 0);
  EXPECT_EQ(DateSerial::serial({1970, 1, 1}, k1904), 24107);
  EXPECT_EQ(DateSerial::serial({2025, 12, 1}, k1904), 45992 - 1462);
}

// civilDate returns no date for a negative serial in either system, and 1900 serial 0 becomes the
// day-0 date 1900-01-00.
TEST(DateSerial, DatesOfSerials) {
  EXPECT_EQ(DateSerial::civilDate(0, k1900), (CivilDate{1900, 1, 0}));
  EXPECT_EQ(DateSerial::civilDate(1, k1900), (CivilDate{1900, 1, 1}));
  EXPECT_EQ(DateSerial::civilDate(59, k1900), (CivilDate{1900, 2, 28}));
  EXPECT_EQ(DateSerial::civilDate(60, k1900), (CivilDate{1900, 2, 29}));
  EXPECT_EQ(DateSerial::civilDate(61, k1900), (CivilDate{1900, 3, 1}));
  EXPECT_EQ(DateSerial::civilDate(0, k1904), (CivilDate{1904, 1, 1}));
  EXPECT_EQ(DateSerial::civilDate(-1, k1900), std::nullopt);
  EXPECT_EQ(DateSerial::civilDate(-1, k1904), std::nullopt);
}

// Out-of-range months and days roll into neighbouring months and years. Counting follows the
// Gregorian rules back through year 0, which is a leap year.
TEST(DateSerial, LinearCountingOfOutOfRangeFields) {
  const auto days = DateSerial::daysFromCivil;
  EXPECT_EQ(days(2024, 13, 1), days(2025, 1, 1));
  EXPECT_EQ(days(2024, 3, 0), days(2024, 2, 29));
  EXPECT_EQ(days(2023, 1, 32), days(2023, 2, 1));
  EXPECT_EQ(days(2024, 0, 1), days(2023, 12, 1));
  EXPECT_EQ(days(1970, 1, 1), 0);
  EXPECT_EQ(days(0, 3, 1), -719468);
  EXPECT_EQ(DateSerial::civilFromDays(-719468), (CivilDate{0, 3, 1}));
  EXPECT_EQ(DateSerial::civilFromDays(-719469), (CivilDate{0, 2, 29}));  // year 0 is a leap year
}

// Inputs at the int64 limits saturate at max or min instead of wrapping, and weekday stays within
// 1 to 7 for these inputs.
TEST(DateSerial, ExtremeValuesNeverOverflow) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(DateSerial::daysFromCivil(max, max, max), max);
  EXPECT_EQ(DateSerial::daysFromCivil(min, min, min), min);
  EXPECT_EQ(DateSerial::serial({max, 12, 31}, k1900), max);
  for (std::int64_t s : {max, min, std::int64_t{0}}) {
    (void)DateSerial::civilFromDays(s);
    (void)DateSerial::civilDate(s, k1900);
    (void)DateSerial::civilDate(s, k1904);
    EXPECT_GE(DateSerial::weekday(s, k1900), 1);
    EXPECT_LE(DateSerial::weekday(s, k1904), 7);
  }
}

// Weekdays run from 1 for Sunday to 7 for Saturday, and negative serials still map into that
// range.
TEST(DateSerial, Weekdays) {
  EXPECT_EQ(DateSerial::weekday(1, k1900), 1);      // 1900-01-01 counts as a Sunday
  EXPECT_EQ(DateSerial::weekday(61, k1900), 5);     // 1900-03-01, a Thursday
  EXPECT_EQ(DateSerial::weekday(45992, k1900), 2);  // 2025-12-01, a Monday
  EXPECT_EQ(DateSerial::weekday(0, k1904), 6);      // 1904-01-01, a Friday
  for (std::int64_t s = -20; s < 0; ++s) {
    EXPECT_GE(DateSerial::weekday(s, k1900), 1);
    EXPECT_LE(DateSerial::weekday(s, k1904), 7);
  }
}

// Months 13 and 0 report 31 days, the lengths of the following January and the preceding December.
// A century year is a leap year only when it is divisible by 400.
TEST(DateSerial, MonthLengthsAndLeapYears) {
  EXPECT_EQ(DateSerial::daysInMonth(2000, 2), 29);
  EXPECT_EQ(DateSerial::daysInMonth(1900, 2), 28);
  EXPECT_EQ(DateSerial::daysInMonth(2024, 2), 29);
  EXPECT_EQ(DateSerial::daysInMonth(2023, 4), 30);
  EXPECT_EQ(DateSerial::daysInMonth(2023, 13), 31);
  EXPECT_EQ(DateSerial::daysInMonth(2023, 0), 31);
  EXPECT_TRUE(DateSerial::isLeapYear(0));
  EXPECT_TRUE(DateSerial::isLeapYear(-4));
  EXPECT_FALSE(DateSerial::isLeapYear(2100));
}

// A whole serial prints as a date, a value below 1 prints only the time, and anything else prints
// both. The time is rounded to whole seconds, so 45992.9999999 carries into the next day. Negative
// serials and values too large for 64-bit seconds give no text.
TEST(DateSerial, IsoText) {
  struct Case {
    const char* serial;
    std::optional<std::string> text;
    DateSystem system;
  } cases[] = {
      {"45992", "2025-12-01", k1900},
      {"45992.5", "2025-12-01 12:00:00", k1900},
      {"45992.770833333333", "2025-12-01 18:30:00", k1900},
      {"0.25", "06:00:00", k1900},
      {"0.5", "12:00:00", k1900},
      {"0", "00:00:00", k1900},
      {"45992.9999999", "2025-12-02", k1900},  // rounds up to the next midnight
      {"1", "1900-01-01", k1900},
      {"60", "1900-02-29", k1900},
      {"1", "1904-01-02", k1904},
      {"-1", std::nullopt, k1900},
      {"-0.1", std::nullopt, k1904},
      {"1e30", std::nullopt, k1900},  // beyond 64-bit seconds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateSerial::isoText(dec(c.serial), c.system), c.text) << c.serial;
  }
}

// Years shorter than four digits are zero-padded and longer ones are printed in full. Ordering
// compares the year, then the month, then the day.
TEST(CivilDate, DescriptionAndOrder) {
  EXPECT_EQ((CivilDate{33, 2, 5}).description(), "0033-02-05");
  EXPECT_EQ((CivilDate{2025, 12, 1}).description(), "2025-12-01");
  EXPECT_EQ((CivilDate{12345, 1, 1}).description(), "12345-01-01");
  EXPECT_LT((CivilDate{2024, 12, 31}), (CivilDate{2025, 1, 1}));
  EXPECT_LT((CivilDate{2025, 1, 31}), (CivilDate{2025, 2, 1}));
  EXPECT_LT((CivilDate{2025, 2, 1}), (CivilDate{2025, 2, 2}));
  EXPECT_EQ(std::hash<CivilDate>{}({2025, 2, 1}), std::hash<CivilDate>{}({2025, 2, 1}));
}

// today() converts an instant in the local time zone, so the test switches TZ and calls tzset to
// make each change take effect. Afterwards it restores the previous TZ, or removes it if none was
// set, so later tests see the original zone.
TEST(CivilDate, TodayIsTheLocalDate) {
  // 2025-12-01 23:30 UTC is already 2025-12-02 in Shanghai (UTC+8).
  const std::time_t instant = 1764631800;
  const char* saved = std::getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  EXPECT_EQ(CivilDate::today(instant), (CivilDate{2025, 12, 2}));
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(CivilDate::today(instant), (CivilDate{2025, 12, 1}));
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Without an argument, today() reads the current time, so only a lower bound on the year can be
  // checked.
  const CivilDate now = CivilDate::today();
  EXPECT_GE(now.year, 2024);
}

// Every day from 1900-03-01 to 9999-12-31 against Python's datetime: the
// fixture holds a checksum over one line per day plus a readable sample.
void appendNumber(std::string& out, std::int64_t n, int width) {
  // 24 bytes hold any int64 in decimal, so to_chars has enough room.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;
  // Pads with leading zeros up to width; a width of 1 never pads.
  for (auto length = end - buffer; length < width; ++length) out += '0';
  out.append(buffer, end);
}

// Writes one fixture line: the 1900 serial, the 1904 serial, the zero-padded ISO date and the
// weekday, separated by spaces.
void appendLine(std::string& out, std::int64_t s1900, std::int64_t s1904, const CivilDate& d, int weekday) {
  appendNumber(out, s1900, 1);
  out += ' ';
  appendNumber(out, s1904, 1);
  out += ' ';
  appendNumber(out, d.year, 4);
  out += '-';
  appendNumber(out, d.month, 2);
  out += '-';
  appendNumber(out, d.day, 2);
  out += ' ';
  appendNumber(out, weekday, 1);
  out += '\n';
}

TEST(DateSerial, AgreesWithPythonForEveryDay) {
  // The fixture's first line holds the day count and the checksum as 16 hex digits; everything
  // after it is the sampled lines, verbatim.
  std::ifstream file(std::string(TAVLO_SOURCE_DIR) + "/core/tests/fixtures/date_serials.txt");
  ASSERT_TRUE(file) << "missing fixture";
  std::string header;
  std::getline(file, header);
  std::istringstream fields(header);
  std::int64_t expectedCount = 0;
  std::string expectedChecksum;
  fields >> expectedCount >> expectedChecksum;

  // Starts at 1900-03-01 because earlier 1900 serials include the fictitious day.
  const std::int64_t first = DateSerial::serial({1900, 3, 1}, k1900);
  const std::int64_t last = DateSerial::serial({9999, 12, 31}, k1900);
  std::uint64_t checksum = 0xCBF29CE484222325ull;
  std::string line;
  std::string samples;
  std::int64_t count = 0;
  for (std::int64_t s = first; s <= last; ++s, ++count) {
    const CivilDate d = *DateSerial::civilDate(s, k1900);
    // Each day must round-trip through its 1900 serial. The 1904 round trip is checked only for
    // non-negative serials, since civilDate refuses negative ones.
    ASSERT_EQ(DateSerial::serial(d, k1900), s);
    const std::int64_t s1904 = DateSerial::serial(d, k1904);
    if (s1904 >= 0) {
      ASSERT_EQ(DateSerial::civilDate(s1904, k1904), d) << s1904;
    }
    line.clear();
    appendLine(line, s, s1904, d, DateSerial::weekday(s, k1900));
    // Hashes each line byte by byte, xor then multiply, across all days in order, so a change in
    // any line changes the final value.
    for (unsigned char c : line) checksum = (checksum ^ c) * 0x100000001B3ull;
    // Keeps every 9973rd line, plus the last one, as a readable sample.
    if (count % 9973 == 0 || s == last) samples += line;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
  EXPECT_EQ(count, expectedCount);
  EXPECT_EQ(hex, expectedChecksum);

  std::string fixtureSamples((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(samples, fixtureSamples);
}

}  // namespace
}  // namespace tavlo::DateSerialTests
