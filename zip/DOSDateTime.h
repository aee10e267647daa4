#pragma once
// The two 16-bit words in which a zip entry records its modification time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tavlo {

struct DOSDateTime {
  std::uint16_t time = 0;  // hour × 2048 + minute × 32 + second ÷ 2
  std::uint16_t date = 0;  // (year − 1980) × 512 + month × 32 + day

  constexpr DOSDateTime() = default;
  constexpr DOSDateTime(std::uint16_t time, std::uint16_t date) : time(time), date(date) {}

  // From calendar fields; absent ones count as 1980, January, the 1st, 00:00:00.
  // Years are clamped into 1980...2107 and seconds halved.
  static DOSDateTime fromFields(std::optional<int> year, std::optional<int> month, std::optional<int> day,
                                std::optional<int> hour, std::optional<int> minute,
                                std::optional<int> second);
  // A moment as seen on the UTC calendar.
  static DOSDateTime fromUTC(std::chrono::system_clock::time_point moment);

  // 1 January 1980, 00:00:00: the stamp of every entry the package writer makes.
  static constexpr DOSDateTime earliest() { return {0, 0x0021}; }

  bool operator==(const DOSDateTime&) const = default;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::DOSDateTime> {
  std::size_t operator()(const tavlo::DOSDateTime& value) const noexcept {
    return std::hash<std::uint32_t>()((std::uint32_t(value.date) << 16) | value.time);
  }
};
