/*
 * Gives today's local date through localtime_r, falling back to 1970-01-01 when the instant cannot
 * be broken down, and prints dates zero-padded.
 */
#include "core/formats/CivilDate.h"

#include <fmt/format.h>

#include <ostream>

namespace tavlo {

CivilDate CivilDate::today() {
  return today(std::time(nullptr));
}

CivilDate CivilDate::today(std::time_t instant) {
  std::tm parts{};
  if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &parts) == nullptr) {
    return CivilDate{1970, 1, 1};
  }
  // tm_year counts from 1900 and tm_mon from 0.
  return CivilDate{std::int64_t{parts.tm_year} + 1900, std::int64_t{parts.tm_mon} + 1, parts.tm_mday};
}

std::string CivilDate::description() const {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

void PrintTo(const CivilDate& date, std::ostream* out) {
  *out << date.description();
}

}  // namespace tavlo
