/*
 * Classifies the UTF-8 character at a byte offset for the hand-written scanners, returning its
 * byte length or 0. Space and word test ASCII bytes inline; otherwise the character is decoded
 * with ICU's U8_NEXT and tested against ICU properties.
 */
#include "TavloFiles/RegexClasses.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tavlo::RegexClasses {

namespace {

template <typename Predicate>
std::size_t matchAt(std::string_view text, std::size_t at, Predicate predicate) {
  if (at >= text.size()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t next = std::int32_t(at);
  UChar32 c;
  // U8_NEXT moves `next` past the character and sets a negative code point for a malformed
  // sequence, which then matches no class.
  U8_NEXT(bytes, next, std::int32_t(text.size()), c);
  if (c < 0 || !predicate(c)) return 0;
  return std::size_t(next) - at;
}

}  // namespace

std::size_t spaceAt(std::string_view text, std::size_t at) {
  if (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // ASCII white space is the space and 0x09 through 0x0D: tab, line feed, vertical tab, form
    // feed and carriage return.
    if (byte < 0x80) return (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) ? 1 : 0;
  }
  return matchAt(text, at, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::size_t wordAt(std::string_view text, std::size_t at) {
  if (at < text.size()) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') ? 1 : 0;
    }
  }
  return matchAt(text, at, [](UChar32 c) {
    // Zero-width non-joiner and joiner count as word characters even though they are neither
    // letters nor marks.
    if (c == 0x200C || c == 0x200D) return true;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = U_GET_GC_MASK(c);
    return (category & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
  });
}

std::size_t alphabeticAt(std::string_view text, std::size_t at) {
  return matchAt(text, at, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; });
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
  while (const std::size_t length = spaceAt(text, at)) at += length;
  return at;
}

}  // namespace tavlo::RegexClasses
