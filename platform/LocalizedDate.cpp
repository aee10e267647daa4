#include "platform/LocalizedDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace tavlo {

std::string LocalizedDate::abbreviatedDateShortTime(Clock::TimePoint time, std::string_view locale) {
  const icu::Locale where =
      locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(std::string(locale).c_str());
  // A skeleton, not the medium date style: that style is numeric in many
  // locales ("14.12.2026"), while the abbreviated date names the month in
  // short ("14. Dez. 2026"); "j" is the locale's own hour cycle.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString("yMMMdjmm"), where, status));
  if (U_FAILURE(status)) format.reset();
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
