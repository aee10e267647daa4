#pragma once
// The epoch a workbook's date serials count from: the 1900 system (serial 1 is
// 1900-01-01, with the fictitious 1900-02-29 as serial 60) or the 1904 system
// (serial 0 is 1904-01-01).

#include <cstdint>

namespace tavlo {

enum class DateSystem : std::uint8_t { from1900, from1904 };

}  // namespace tavlo
