/*
 * Creates version 4 UUIDs from kernel random bytes, reads the strict 36-character hyphenated text
 * into 16 bytes, writes it back in upper case, and hashes a UUID for unordered containers. parse
 * and text share one layout. Hyphens sit at text positions 8, 13, 18 and 23, which is where byte
 * indexes 4, 6, 8 and 10 begin a new group.
 */
#include "platform/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/Hash.h"

namespace tavlo {

namespace {

constexpr std::size_t textLength = 36;

constexpr bool isHyphenPosition(std::size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

UUID UUID::random() {
  Bytes bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps filling from where it
  // stopped. EINTR retries, and any other error throws.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "no random bytes for a UUID");
    }
    filled += static_cast<std::size_t>(got);
  }
  // Masking keeps the low bits random while fixing the high ones: byte 6 gets 4 in its high
  // nibble, and byte 8 gets 10 in its top two bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 1 (RFC 4122)
  return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) noexcept {
  if (text.size() != textLength) return std::nullopt;
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < textLength; ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexDigitValue(text[i]);
    if (value < 0) return std::nullopt;
    std::uint8_t& byte = bytes[nibble / 2];
    // Each byte takes two digits. An even nibble writes the high half over the zero, and an odd
    // nibble ORs in the low half, so "A5" gives 0xA0 and then 0xA5. Hyphens are skipped, so 32
    // nibbles fill all 16 bytes.
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
    ++nibble;
  }
  return UUID(bytes);
}

std::string UUID::text() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(textLength);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 0x0F];
  }
  return out;
}

}  // namespace tavlo

std::size_t std::hash<tavlo::UUID>::operator()(const tavlo::UUID& id) const noexcept {
  std::size_t seed = 0;
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t word = 0;
    // Each half is packed big-endian into one 64-bit word, so the hash combines two words rather
    // than sixteen bytes.
    for (std::size_t i = 0; i < 8; ++i) word = (word << 8) | id.bytes()[half * 8 + i];
    tavlo::hashCombine(seed, word);
  }
  return seed;
}
