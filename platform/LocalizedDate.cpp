#include "platform/LocalizedDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tavlo {

std::string LocalizedDate::abbreviatedDateShortTime(Clock::TimePoint time, std::string_view locale) {
  const icu::Locale where =
      locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(std::string(locale).c_str());
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
  // Without locale data the reading of the clock is still worth showing.
  if (!format) return Clock::iso8601UTC(time);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  icu::UnicodeString text;
  format->format(static_cast<UDate>(milliseconds.count()), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace tavlo
