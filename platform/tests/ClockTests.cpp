/*
 * Tests the Clock functions: ISO 8601 text in UTC in both directions, the span of the 64-bit
 * nanosecond time point, breaking an instant into local and UTC calendar fields, and zero padding.
 * at() builds exact instants from calendar fields, so no expectation depends on the process's time
 * zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/Clock.h"

namespace tavlo::Clock::ClockTests {
namespace {

using namespace std::chrono;

TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return TimePoint{sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s}};
}

TEST(ClockTests, ISO8601UTCDropsFractionsTowardThePast) {
  EXPECT_EQ(iso8601UTC(at(2024, 3, 5, 10, 15, 30)), "2024-03-05T10:15:30Z");
  EXPECT_EQ(iso8601UTC(at(2024, 3, 5, 10, 15, 30) + milliseconds{999}), "2024-03-05T10:15:30Z");
  // An instant before the epoch with a fraction still prints its own second, so the fraction is
  // dropped toward the past rather than toward zero.
  EXPECT_EQ(iso8601UTC(at(1969, 12, 31, 23, 59, 59) + milliseconds{500}), "1969-12-31T23:59:59Z");
  EXPECT_EQ(iso8601UTC(at(2000, 2, 29, 0, 0, 0)), "2000-02-29T00:00:00Z");
}

TEST(ClockTests, ParseISO8601ReadsUTCAndOffsets) {
  EXPECT_EQ(parseISO8601("2024-03-05T10:15:30Z"), at(2024, 3, 5, 10, 15, 30));
  EXPECT_EQ(parseISO8601("2024-03-05T11:15:30+01:00"), at(2024, 3, 5, 10, 15, 30));
  EXPECT_EQ(parseISO8601("2024-03-05T05:45:30-04:30"), at(2024, 3, 5, 10, 15, 30));
}

TEST(ClockTests, ParseISO8601RefusesOtherForms) {
  for (const char* text : {
           "",
           "2024-03-05",
           "2024-03-05T10:15:30",
           "2024-03-05 10:15:30Z",
           "2024-03-05T10:15:30.5Z",
           "2024-03-05t10:15:30z",
           "2024-3-05T10:15:30Z",
           "2024-02-30T10:15:30Z",
           "2023-02-29T00:00:00Z",
           "2024-13-01T00:00:00Z",
           "2024-03-05T24:00:00Z",
           "2024-03-05T10:60:00Z",
           "2024-03-05T10:15:60Z",
           "2024-03-05T10:15:30+0100",
           "2024-03-05T10:15:30+01:60",
           "+024-03-05T10:15:30Z",
       }) {
    // Each refused form is streamed with its failure, so the output names the one that was
    // accepted.
    EXPECT_FALSE(parseISO8601(text)) << text;
  }
}

// A time point counts nanoseconds in 64 bits: an instant outside its span
// reads as none, never as another date.
TEST(ClockTests, ParseISO8601KeepsToTheClocksSpan) {
  // The first and third texts are the last and first whole seconds the span holds, and the second
  // names the last one through an offset. Each must survive a write and a reread.
  for (const char* text : {"2262-04-11T23:47:16Z", "2262-04-12T00:47:16+01:00", "1677-09-21T00:12:44Z"}) {
    const auto read = parseISO8601(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(parseISO8601(iso8601UTC(*read)), read) << text;
  }
  EXPECT_EQ(iso8601UTC(*parseISO8601("2262-04-12T00:47:16+01:00")), "2262-04-11T23:47:16Z");
  // One second past either end, far-off years, and an offset that moves an in-range local time
  // past the end must all read as none, never as a wrapped date.
  for (const char* text : {"2262-04-11T23:47:17Z", "1677-09-21T00:12:43Z", "2263-01-01T00:00:00Z",
                           "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2262-04-11T23:00:00-01:00"}) {
    EXPECT_FALSE(parseISO8601(text)) << text;
  }
  // timePoint itself refuses a seconds count whose nanosecond count would overflow.
  EXPECT_FALSE(timePoint(sys_seconds(seconds(std::numeric_limits<std::int64_t>::max()))));
}

TEST(ClockTests, LocalDateTimeFollowsTheTimeZone) {
  // TZ is saved here, and tzset rereads it after each change, so later tests keep the process's
  // own zone. The restore runs before utcDateTime, whose result must not depend on the zone.
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  ::setenv("TZ", "UTC-2", 1);  // POSIX sign: two hours east of UTC
  ::tzset();
  // Two hours east moves the late-evening instant past midnight, which changes the year, the month
  // and the day together.
  EXPECT_EQ(localDateTime(at(2024, 12, 31, 23, 30, 5)), (DateTime{2025, 1, 1, 1, 30, 5}));
  if (saved)
    ::setenv("TZ", previous.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(utcDateTime(at(2024, 12, 31, 23, 30, 5)), (DateTime{2024, 12, 31, 23, 30, 5}));
}

TEST(ClockTests, ZeroPadded) {
  EXPECT_EQ(zeroPadded(7, 2), "07");
  EXPECT_EQ(zeroPadded(12345, 4), "12345");
  EXPECT_EQ(zeroPadded(0, 4), "0000");
  // A negative value keeps its sign ahead of the padding, and the width counts only the digits.
  EXPECT_EQ(zeroPadded(-5, 3), "-005");
}

}  // namespace
}  // namespace tavlo::Clock::ClockTests
