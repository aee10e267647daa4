#include "zip/CRC32.h"

#include <libdeflate.h>

namespace tavlo::CRC32 {

std::uint32_t checksum(const void* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return 0;
  return libdeflate_crc32(0, bytes, count);
}

std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace tavlo::CRC32
