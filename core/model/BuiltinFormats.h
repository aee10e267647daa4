#pragma once
// The number-format codes that every reader knows by id (ids below 164 that a
// file does not define itself), in their Chinese (zh-CN) variants, and the few
// codes that a new number format is matched against before a custom id is made.

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::BuiltinFormats {

// The code of a built-in id; none for 23 to 26, 63 to 66, and ids outside 0 to 81.
std::optional<std::string_view> code(int id);

// The id of one of the nine codes that map back ("General", "0", "0.00", "#,##0",
// "#,##0.00", "0%", "0.00%", "0.00E+00", "@"), matched exactly; none otherwise.
std::optional<int> id(std::string_view code);

}  // namespace tavlo::BuiltinFormats
