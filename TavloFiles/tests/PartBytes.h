#pragma once
// Part contents as the writers hand them out (bytes) and as tests write them (text).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

inline std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace tavlo
