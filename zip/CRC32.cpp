/*
 * Computes the ZIP CRC-32 with ISA-L's reflected gzip routine, seeded with 0 for a fresh checksum
 * or with a running value to continue one.
 */
#include "zip/CRC32.h"

#include <isa-l/crc.h>

namespace tavlo::CRC32 {

std::uint32_t checksum(const void* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0) return 0;
  return crc32_gzip_refl(0, static_cast<const unsigned char*>(bytes), count);
}

std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return crc;
  return crc32_gzip_refl(crc, bytes.data(), bytes.size());
}

}  // namespace tavlo::CRC32
