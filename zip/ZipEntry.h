#pragma once
// One entry of a zip archive's central directory.

#include <cstdint>
#include <string>

#include "zip/DOSDateTime.h"

namespace tavlo {

// The compression method word of an entry: 0 stored, 8 deflated, anything else
// kept as read (and refused on extraction).
struct ZipMethod {
  std::uint16_t word = 0;

  static constexpr ZipMethod stored() { return {0}; }
  static constexpr ZipMethod deflated() { return {8}; }
  static constexpr ZipMethod other(std::uint16_t word) { return {word}; }
  bool isStored() const { return word == 0; }
  bool isDeflated() const { return word == 8; }

  bool operator==(const ZipMethod&) const = default;
};

struct ZipEntry {
  std::string name;  // UTF-8, invalid sequences repaired with U+FFFD
  ZipMethod method;
  std::uint32_t crc32 = 0;
  std::int64_t compressedSize = 0;
  std::int64_t uncompressedSize = 0;
  DOSDateTime modified;
  std::int64_t localHeaderOffset = 0;

  bool isDirectory() const { return !name.empty() && name.back() == '/'; }

  bool operator==(const ZipEntry&) const = default;
};

}  // namespace tavlo
