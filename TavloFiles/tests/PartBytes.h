#pragma once
// Part contents as the writers hand them out (bytes) and as tests write them (text).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace tavlo {

inline std::string textOf(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}
inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Code units as UTF-16 bytes, lone surrogates included.
inline std::string unitBytes(std::u16string_view units, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : units) {
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A part's UTF-8 text in UTF-16, in every form a reader tells from its first
// bytes: either byte order, with a byte-order mark and, for a text that begins
// with '<', without.
struct WideForm {
  std::string name;
  std::string bytes;
};
inline std::vector<WideForm> wideForms(std::string_view text) {
  const std::string little = *Text::encodeUTF16LE(text), big = *Text::encodeUTF16BE(text);
  std::vector<WideForm> forms = {{"UTF-16LE with a mark", "\xFF\xFE" + little},
                                 {"UTF-16BE with a mark", "\xFE\xFF" + big}};
  if (text.starts_with('<')) {
    forms.push_back({"UTF-16LE", little});
    forms.push_back({"UTF-16BE", big});
  }
  return forms;
}

}  // namespace tavlo
