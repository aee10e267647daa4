#pragma once
// Dates written for the user in the conventions of their locale (month names,
// order, 12- or 24-hour clock), in the local time zone. Only for display:
// nothing that is stored or compared goes through here.

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tavlo::LocalizedDate {

// The abbreviated date and the short time ("Dec 14, 2026, 3:04 PM" in US
// English, "14. Dez. 2026, 15:04" in German) in `locale` (an ICU locale id such as "de_DE"; empty: the user's
// locale from the environment) and the process's time zone.
std::string abbreviatedDateShortTime(Clock::TimePoint time, std::string_view locale = {});

}  // namespace tavlo::LocalizedDate
