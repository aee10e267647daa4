#pragma once
// Universally unique identifiers: random (version 4) ones for new things, and a
// strict reader for the text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero bits).
  constexpr UUID() noexcept = default;
  constexpr explicit UUID(const Bytes& bytes) noexcept : bytes_(bytes) {}

  // A new random version 4, variant 1 UUID from the kernel's random source.
  // Throws std::system_error when the kernel gives no random bytes.
  static UUID random();

  // Exactly 36 characters: hexadecimal digits (either case) in groups of
  // 8-4-4-4-12 joined by hyphens. Anything else (braces, spaces, missing or
  // extra characters) gives nothing.
  static std::optional<UUID> parse(std::string_view text) noexcept;

  // The 36-character text in upper case.
  std::string text() const;

  const Bytes& bytes() const noexcept { return bytes_; }

  friend constexpr bool operator==(const UUID&, const UUID&) noexcept = default;
  friend constexpr auto operator<=>(const UUID&, const UUID&) noexcept = default;

 private:
  Bytes bytes_{};
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::UUID> {
  std::size_t operator()(const tavlo::UUID& id) const noexcept;
};
