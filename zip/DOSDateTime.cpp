/*
 * Packs calendar fields into the two DOS words, with absent fields taken as 1980-01-01 00:00:00,
 * and derives those fields from a UTC moment.
 */
#include "zip/DOSDateTime.h"

#include <algorithm>

namespace tavlo {

DOSDateTime DOSDateTime::fromFields(std::optional<int> year, std::optional<int> month, std::optional<int> day,
                                    std::optional<int> hour, std::optional<int> minute,
                                    std::optional<int> second) {
  const int years = std::clamp(year.value_or(1980) - 1980, 0, 127);
  // For 2024-03-15 10:30:45 the date is 44·512+3·32+15 = 22639 and the time is 10·2048+30·32+22 =
  // 21462.
  const int dateWord = years * 512 + month.value_or(1) * 32 + day.value_or(1);
  const int timeWord = hour.value_or(0) * 2048 + minute.value_or(0) * 32 + second.value_or(0) / 2;
  return {static_cast<std::uint16_t>(timeWord), static_cast<std::uint16_t>(dateWord)};
}

DOSDateTime DOSDateTime::fromUTC(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(moment);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day civil{days};
  // The seconds since that day's midnight, split into hours, minutes and seconds.
  const hh_mm_ss clock{seconds - days};
  return fromFields(int(civil.year()), int(unsigned(civil.month())), int(unsigned(civil.day())),
                    int(clock.hours().count()), int(clock.minutes().count()), int(clock.seconds().count()));
}

}  // namespace tavlo
