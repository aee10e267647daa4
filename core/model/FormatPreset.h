#pragma once
// The number formats that the format menu and the AI's format tool offer by
// name: yuan amounts, amounts in units of 10,000 (万), percentages and dates.

#include <array>
#include <optional>
#include <string_view>

namespace tavlo {

enum class FormatPreset { general, number, cny, cnyInteger, wan, wanExact, percent, dateChinese, date };

namespace FormatPresets {

inline constexpr std::array<FormatPreset, 9> allCases = {
    FormatPreset::general,    FormatPreset::number,      FormatPreset::cny,
    FormatPreset::cnyInteger, FormatPreset::wan,         FormatPreset::wanExact,
    FormatPreset::percent,    FormatPreset::dateChinese, FormatPreset::date,
};

// "general", "number", "cny", "cny_int", "wan", "wan_exact", "percent", "date_cn", "date".
std::string_view rawValue(FormatPreset preset);
// The preset whose raw value is exactly the text; none otherwise.
std::optional<FormatPreset> fromRawValue(std::string_view text);
// The number-format code the preset applies.
std::string_view code(FormatPreset preset);

}  // namespace FormatPresets

}  // namespace tavlo
