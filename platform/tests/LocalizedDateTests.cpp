#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/LocalizedDate.h"

namespace tavlo::LocalizedDateTests {
namespace {

TEST(LocalizedDateTests, AbbreviatedDateAndShortTimeFollowTheLocale) {
  // ICU reads the zone once, at its first use, which is this one.
  ::setenv("TZ", "UTC", 1);
  const auto time =
      *Clock::timePoint(std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{15} +
                        std::chrono::minutes{4} + std::chrono::seconds{59});
  const std::string us = LocalizedDate::abbreviatedDateShortTime(time, "en_US");
  EXPECT_EQ(us.substr(0, 13), "Dec 14, 2026,") << us;
  EXPECT_NE(us.find("3:04"), std::string::npos) << us;
  EXPECT_NE(us.find("PM"), std::string::npos) << us;
  // Abbreviated is the month's short name in every locale, not the numeric
  // medium style some locales have ("14.12.2026").
  const std::string german = LocalizedDate::abbreviatedDateShortTime(time, "de_DE");
  EXPECT_NE(german.find("14. Dez. 2026"), std::string::npos) << german;
  EXPECT_NE(german.find("15:04"), std::string::npos) << german;
  const std::string japanese = LocalizedDate::abbreviatedDateShortTime(time, "ja_JP");
  EXPECT_NE(japanese.find("2026年12月14日"), std::string::npos) << japanese;
}

}  // namespace
}  // namespace tavlo::LocalizedDateTests
