#include "core/model/BuiltinFormats.h"

#include <array>
#include <utility>

namespace tavlo::BuiltinFormats {

namespace {

// Indexed by id; an empty code marks an id without a built-in format.
constexpr std::array<std::string_view, 82> kCodes = {
    "General",
    "0",
    "0.00",
    "#,##0",
    "#,##0.00",
    "\"¥\"#,##0;\"¥\"\\-#,##0",
    "\"¥\"#,##0;[Red]\"¥\"\\-#,##0",
    "\"¥\"#,##0.00;\"¥\"\\-#,##0.00",
    "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00",
    "0%",
    "0.00%",  // 10
    "0.00E+00",
    "# ?/?",
    "# ?"
    "?/??",
    "yyyy/m/d",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm AM/PM",
    "h:mm:ss AM/PM",
    "h:mm",  // 20
    "h:mm:ss",
    "yyyy/m/d h:mm",
    "",
    "",
    "",
    "",
    "yyyy\"年\"m\"月\"",
    "m\"月\"d\"日\"",
    "m\"月\"d\"日\"",
    "m-d-yy",  // 30
    "yyyy\"年\"m\"月\"d\"日\"",
    "h\"时\"mm\"分\"",
    "h\"时\"mm\"分\"ss\"秒\"",
    "上午/下午h\"时\"mm\"分\"",
    "上午/下午h\"时\"mm\"分\"ss\"秒\"",
    "yyyy\"年\"m\"月\"",
    "#,##0 ;(#,##0)",
    "#,##0 ;[Red](#,##0)",
    "#,##0.00;(#,##0.00)",
    "#,##0.00;[Red](#,##0.00)",  // 40
    "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
    "_(\"¥\"* #,##0_);_(\"¥\"* \\(#,##0\\);_(\"¥\"* \"-\"_);_(@_)",
    "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
    "_(\"¥\"* #,##0.00_);_(\"¥\"* \\(#,##0.00\\);_(\"¥\"* \"-\"??_);_(@_)",
    "mm:ss",
    "[h]:mm:ss",
    "mmss.0",
    "##0.0E+0",
    "@",
    "yyyy\"年\"m\"月\"",  // 50
    "m\"月\"d\"日\"",
    "yyyy\"年\"m\"月\"",
    "m\"月\"d\"日\"",
    "m\"月\"d\"日\"",
    "上午/下午h\"时\"mm\"分\"",
    "上午/下午h\"时\"mm\"分\"ss\"秒\"",
    "yyyy\"年\"m\"月\"",
    "m\"月\"d\"日\"",
    "0",
    "0.00",  // 60
    "#,##0",
    "#,##0.00",
    "",
    "",
    "",
    "",
    "0%",
    "0.00%",
    "# ?/?",
    "# ?"
    "?/??",  // 70
    "d/m/yyyy",
    "d-mmm-yy",
    "d-mmm",
    "mmm-yy",
    "h:mm",
    "h:mm:ss",
    "d/m/yyyy h:mm",
    "mm:ss",
    "[h]:mm:ss",
    "mm:ss.0",  // 80
    "d/m/yyyy",
};

// Searched in order by exact byte comparison. A code that the table also holds at a later id, such
// as "0" at 59, maps back to the id listed here.
constexpr std::pair<std::string_view, int> kReverse[] = {
    {"General", 0}, {"0", 1},      {"0.00", 2},      {"#,##0", 3}, {"#,##0.00", 4},
    {"0%", 9},      {"0.00%", 10}, {"0.00E+00", 11}, {"@", 49},
};

}  // namespace

std::optional<std::string_view> code(int id) {
  // The range is checked before indexing, so a negative or too-large id never reads outside the
  // array.
  if (id < 0 || static_cast<std::size_t>(id) >= kCodes.size() || kCodes[id].empty()) return std::nullopt;
  return kCodes[id];
}

std::optional<int> id(std::string_view code) {
  for (const auto& [text, number] : kReverse) {
    if (text == code) return number;
  }
  return std::nullopt;
}

}  // namespace tavlo::BuiltinFormats
