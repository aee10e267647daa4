#include "TavloFiles/XMLTokens.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tavlo::XMLTokens {

std::size_t MarkerEnd::find(std::string_view data, std::size_t from) {
  // Only a '>' may end one: the bytes before it are passed over at once.
  while (from < data.size()) {
    const void* found = std::memchr(data.data() + from, '>', data.size() - from);
    const std::size_t to = found ? std::size_t(static_cast<const char*>(found) - data.data()) : data.size();
    if (to - from >= 2) {
      recent_[0] = data[to - 2];
      recent_[1] = data[to - 1];
    } else if (to - from == 1) {
      recent_[0] = recent_[1];
      recent_[1] = data[from];
    }
    if (to == data.size()) return npos;
    const bool closes =
        recent_[1] == marker_[marker_.size() - 2] && (marker_.size() == 2 || recent_[0] == marker_[0]);
    recent_[0] = recent_[1];
    recent_[1] = '>';
    if (closes) return to + 1;
    from = to + 1;
  }
  return npos;
}

void LineCounter::count(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      if (!afterCR_) ++lines_;
      afterCR_ = false;
    } else if (c == '\r') {
      ++lines_;
      afterCR_ = true;
    } else {
      afterCR_ = false;
    }
  }
}

std::size_t whitespaceEnd(std::string_view data, std::size_t from, std::size_t end) {
  constexpr std::uint64_t spaces = 0x2020202020202020ull;
  while (from < end) {
    while (from + 8 <= end) {
      std::uint64_t word;
      std::memcpy(&word, data.data() + from, 8);
      if (word != spaces) break;
      from += 8;
    }
    if (from < end && isSpace(data[from])) {
      ++from;
    } else {
      break;
    }
  }
  return from;
}

}  // namespace tavlo::XMLTokens
