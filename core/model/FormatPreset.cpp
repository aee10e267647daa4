#include "core/model/FormatPreset.h"

namespace tavlo::FormatPresets {

namespace {

struct Entry {
  std::string_view raw;
  std::string_view code;
};

// In the order of the enumeration.
constexpr Entry kEntries[] = {
    {"general", "General"},
    {"number", "#,##0.00"},
    {"cny", "\"¥\"#,##0.00_);[Red](\"¥\"#,##0.00)"},
    {"cny_int", "\"¥\"#,##0_);[Red](\"¥\"#,##0)"},
    // "!." is a literal point between digits and the trailing comma divides by
    // 1000, so 489000 shows as 48.9万.
    {"wan", "0!.0,\"万\""},
    {"wan_exact", "0!.0000\"万\""},
    {"percent", "0.00%"},
    {"date_cn", "yyyy\"年\"m\"月\"d\"日\""},
    {"date", "yyyy/m/d"},
};

const Entry& entry(FormatPreset preset) {
  return kEntries[static_cast<int>(preset)];
}

}  // namespace

std::string_view rawValue(FormatPreset preset) {
  return entry(preset).raw;
}

std::optional<FormatPreset> fromRawValue(std::string_view text) {
  for (FormatPreset preset : allCases) {
    if (entry(preset).raw == text) return preset;
  }
  return std::nullopt;
}

std::string_view code(FormatPreset preset) {
  return entry(preset).code;
}

}  // namespace tavlo::FormatPresets
