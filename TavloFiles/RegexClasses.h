#pragma once
// The character classes of the text scanners that stand in for regular
// expressions, with the meaning ICU's regular expressions give them, on UTF-8.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavlo::RegexClasses {

// The byte length of the character at `at` when it matches `\s` (Unicode
// White_Space), else 0.
std::size_t spaceAt(std::string_view text, std::size_t at);
// The byte length of the character at `at` when it matches `\w` (alphabetic,
// marks, decimal digits, connector punctuation, ZWJ/ZWNJ), else 0.
std::size_t wordAt(std::string_view text, std::size_t at);
// The byte length of the character at `at` when it is Alphabetic, else 0.
std::size_t alphabeticAt(std::string_view text, std::size_t at);
// The position after any run of `\s` starting at `at`.
std::size_t skipSpaces(std::string_view text, std::size_t at);

inline bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline int hexValue(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace tavlo::RegexClasses
