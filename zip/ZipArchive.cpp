/*
 * Opens a zip archive held in memory. It finds the end record, walks the central directory into
 * entries indexed by name, and refuses zip64, encrypted entries and entries whose possible output
 * passes the inflate budget. An entry's data is found through its local header and is either
 * copied (stored) or inflated, whole or in chunks, then checked against its CRC-32. Entries that
 * pass are recorded in a mutex-guarded set held through the archive's shared state, keyed by their
 * extraction fields. That set lets soundness pass to a byte-identical entry of another archive
 * without inflating it again.
 */
#include "zip/ZipArchive.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "zip/CRC32.h"
#include "zip/RawDeflate.h"

namespace tavlo {

namespace {

constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064B50;
// The end record's fixed part; a comment of up to longestComment bytes may follow it.
constexpr std::int64_t endRecordSize = 22;
constexpr std::int64_t longestComment = 65535;

// Every fixed-size field is read through here: a field that does not lie
// wholly inside the archive is `truncated`.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint16_t u16(std::int64_t at) const {
    check(at, 2);
    // Zip fields are little-endian: the byte at `at` is the low one.
    return std::uint16_t(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t u32(std::int64_t at) const {
    check(at, 4);
    return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8 |
           std::uint32_t(bytes_[at + 2]) << 16 | std::uint32_t(bytes_[at + 3]) << 24;
  }
  std::span<const std::uint8_t> slice(std::int64_t at, std::int64_t count) const {
    check(at, count);
    return bytes_.subspan(std::size_t(at), std::size_t(count));
  }

 private:
  // Written as at > size − count, not at + count > size, so a large count cannot overflow the sum;
  // with size 100, at 98 and count 4 it throws, since 98 > 96.
  void check(std::int64_t at, std::int64_t count) const {
    if (at < 0 || count < 0 || at > std::int64_t(bytes_.size()) - count) throw ZipError::truncated();
  }
  std::span<const std::uint8_t> bytes_;
};

// Keeps each well-formed UTF-8 sequence as it is and replaces each ill-formed one with U+FFFD, so
// a name in another encoding still yields valid UTF-8.
std::string decodeName(std::span<const std::uint8_t> bytes) {
  std::string name;
  name.reserve(bytes.size());
  const auto* data = bytes.data();
  const std::int32_t length = std::int32_t(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      name += "\xEF\xBF\xBD";
    } else {
      name.append(reinterpret_cast<const char*>(data + start), std::size_t(i - start));
    }
  }
  return name;
}

// Scans backward from the last place a 22-byte record fits, so the signature nearest the end wins;
// for a 100000-byte archive the scan stops at 100000 − 65557 = 34443.
std::int64_t findEndRecord(const Reader& reader, std::int64_t size) {
  if (size < endRecordSize) throw ZipError::notAZip();
  const std::int64_t lowest = std::max<std::int64_t>(0, size - (endRecordSize + longestComment));
  for (std::int64_t p = size - endRecordSize; p >= lowest; --p) {
    if (reader.u32(p) != endSignature) continue;
    // A signature inside a comment whose length runs past the end is no record.
    if (p + endRecordSize + reader.u16(p + 20) <= size) return p;
  }
  throw ZipError::notAZip();
}

}  // namespace

ZipArchive::ZipArchive(std::vector<std::uint8_t> data, ZipLimits limits) {
  auto state = std::make_shared<State>();
  state->bytes = std::move(data);
  const Reader reader(state->bytes);
  const std::int64_t size = std::int64_t(state->bytes.size());

  const std::int64_t end = findEndRecord(reader, size);
  // A zip64 locator sits exactly 20 bytes before the end record.
  if (end >= 20 && reader.u32(end - 20) == zip64LocatorSignature) throw ZipError::unsupported("zip64");
  const std::uint16_t total = reader.u16(end + 10);
  const std::uint32_t directoryOffset = reader.u32(end + 16);
  // All-ones values mark counts or offsets moved into zip64 records.
  if (total == 0xFFFF || directoryOffset == 0xFFFFFFFF) throw ZipError::unsupported("zip64");

  state->entries.reserve(total);
  std::int64_t at = directoryOffset;
  std::int64_t declaredTotal = 0;
  for (std::uint16_t index = 0; index < total; ++index) {
    // A directory offset that points past the data throws truncated from the reader before this
    // check.
    if (reader.u32(at) != centralSignature) {
      throw ZipError::corrupt("bad central directory entry at " + std::to_string(at));
    }
    // Central header layout: flags at 8, method at 10, time and date at 12 and 14, CRC at 16,
    // sizes at 20 and 24, the three lengths at 28 to 32, local offset at 42, and the name from 46.
    const std::uint16_t flags = reader.u16(at + 8);
    const std::uint16_t method = reader.u16(at + 10);
    const std::uint32_t compressed = reader.u32(at + 20);
    const std::uint32_t uncompressed = reader.u32(at + 24);
    const std::uint16_t nameLength = reader.u16(at + 28);
    const std::uint16_t extraLength = reader.u16(at + 30);
    const std::uint16_t commentLength = reader.u16(at + 32);
    const std::uint32_t localOffset = reader.u32(at + 42);

    ZipEntry entry;
    entry.name = decodeName(reader.slice(at + 46, nameLength));
    // Bit 0 marks encryption; the name is decoded first so that the error can name the entry.
    if (flags & 1) throw ZipError::unsupported("encrypted entry " + entry.name);
    if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || localOffset == 0xFFFFFFFF) {
      throw ZipError::unsupported("zip64");
    }
    entry.crc32 = reader.u32(at + 16);
    entry.modified = DOSDateTime(reader.u16(at + 12), reader.u16(at + 14));
    entry.method = ZipMethod{method};
    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.localHeaderOffset = localOffset;

    // What the entries can make us allocate, counted before anything is
    // inflated. An entry that claims more than its data can produce is
    // refused on its own when extracted, so it counts only what is possible.
    if (entry.method.isDeflated() || entry.method.isStored()) {
      // An entry claiming 4 GB from 10 compressed bytes counts only 1032·10+1024 = 11344 bytes
      // here.
      declaredTotal += std::min(entry.uncompressedSize, RawDeflate::maximumInflatedSize(compressed));
      if (declaredTotal > limits.inflateBudget) {
        throw ZipError::unsupported("entries would inflate to more than " +
                                    std::to_string(limits.inflateBudget) + " bytes");
      }
    }
    state->entries.push_back(std::move(entry));
    // The next header follows this one's 46 fixed bytes and its name, extra and comment fields.
    at += 46 + std::int64_t(nameLength) + extraLength + commentLength;
  }

  state->indexByName.reserve(state->entries.size());
  for (std::size_t i = 0; i < state->entries.size(); ++i) {
    // try_emplace keeps the first entry of a given name; a later duplicate stays in entries but is
    // never found by name.
    state->indexByName.try_emplace(state->entries[i].name, i);
  }
  state_ = std::move(state);
}

// Returns nullptr when no entry has the name; otherwise points into the entry list of the shared
// state.
const ZipEntry* ZipArchive::entry(std::string_view name) const {
  const auto found = state_->indexByName.find(name);
  return found == state_->indexByName.end() ? nullptr : &state_->entries[found->second];
}

std::span<const std::uint8_t> ZipArchive::compressedData(const ZipEntry& entry) const {
  const Reader reader(state_->bytes);
  // The local header stores the name length at 26 and the extra length at 28, and its data follows
  // 30 fixed bytes.
  if (reader.u32(entry.localHeaderOffset) != localSignature) {
    throw ZipError::corrupt("missing local header for " + entry.name);
  }
  // The local name and extra lengths may differ from the central ones.
  const std::int64_t start = entry.localHeaderOffset + 30 + reader.u16(entry.localHeaderOffset + 26) +
                             reader.u16(entry.localHeaderOffset + 28);
  // Data that runs past the archive's end throws truncated.
  return reader.slice(start, entry.compressedSize);
}

void ZipArchive::checkInflatable(const ZipEntry& entry) const {
  if (entry.method.isStored()) {
    if (entry.compressedSize != entry.uncompressedSize) {
      throw ZipError::corrupt("stored entry " + entry.name + " has mismatched sizes");
    }
  } else if (entry.method.isDeflated()) {
    // No data at all is reported as such, whatever size it claims; nothing is
    // allocated for it.
    if (entry.compressedSize == 0 && entry.uncompressedSize > 0)
      throw ZipError::corrupt("empty deflate stream");
    // For example, 10 compressed bytes may declare at most 11344 bytes.
    if (entry.uncompressedSize > RawDeflate::maximumInflatedSize(entry.compressedSize)) {
      throw ZipError::corrupt("entry " + entry.name + " declares " + std::to_string(entry.uncompressedSize) +
                              " bytes, more than " + std::to_string(entry.compressedSize) +
                              " compressed bytes can hold");
    }
  } else {
    throw ZipError::unsupported("compression method " + std::to_string(entry.method.word) + " in " +
                                entry.name);
  }
}

// The data is located before the method is checked, so a missing local header is reported first.
// Stored data is copied, and deflated data must inflate to exactly the declared size before the
// CRC is compared.
std::vector<std::uint8_t> ZipArchive::contents(const ZipEntry& entry) const {
  const auto data = compressedData(entry);
  checkInflatable(entry);
  std::vector<std::uint8_t> result = entry.method.isStored()
                                         ? std::vector<std::uint8_t>(data.begin(), data.end())
                                         : RawDeflate::inflate(data, entry.uncompressedSize);
  if (CRC32::checksum(result) != entry.crc32) throw ZipError::corrupt("CRC mismatch in " + entry.name);
  markSound(entry);
  return result;
}

std::optional<std::vector<std::uint8_t>> ZipArchive::contents(std::string_view entryName) const {
  const ZipEntry* found = entry(entryName);
  if (found == nullptr) return std::nullopt;
  return contents(*found);
}

void ZipArchive::contentsInChunks(const ZipEntry& entry,
                                  const std::function<void(std::span<const std::uint8_t>)>& sink) const {
  const auto data = compressedData(entry);
  checkInflatable(entry);
  // Starting update from 0 gives the same value as checksum over all the bytes at once.
  std::uint32_t crc = 0;
  const auto checkedSink = [&](std::span<const std::uint8_t> piece) {
    crc = CRC32::update(crc, piece);
    sink(piece);
  };
  if (entry.method.isStored()) {
    // Stored data goes to the sink in 1 MiB slices, the last one shorter.
    constexpr std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      checkedSink(data.subspan(at, std::min(piece, data.size() - at)));
    }
  } else {
    RawDeflate::inflateChunks(data, entry.uncompressedSize, checkedSink);
  }
  // The CRC is known only after the sink has received every piece, so a sink must be ready to
  // discard what it got when this throws.
  if (crc != entry.crc32) throw ZipError::corrupt("CRC mismatch in " + entry.name);
  markSound(entry);
}

// The key leaves out the name: entries with the same offset, method, CRC and sizes share one
// soundness record.
ZipArchive::Extraction ZipArchive::extractionOf(const ZipEntry& entry) {
  return {entry.localHeaderOffset, entry.method.word, entry.crc32, entry.compressedSize,
          entry.uncompressedSize};
}

// Const, yet it records into the shared state under its mutex, so extractions on several threads
// may mark entries at once.
void ZipArchive::markSound(const ZipEntry& entry) const {
  const std::lock_guard lock(state_->soundMutex);
  state_->sound.insert(extractionOf(entry));
}

bool ZipArchive::isKnownSound(const ZipEntry& entry) const {
  const std::lock_guard lock(state_->soundMutex);
  return state_->sound.contains(extractionOf(entry));
}

// Passes soundness on only when the other entry is known sound, method, CRC and sizes match, and
// the compressed bytes are identical. A ZipError raised while locating either entry's data gives
// false rather than a throw.
bool ZipArchive::takeSoundness(const ZipEntry& entry, const ZipArchive& other,
                               const ZipEntry& otherEntry) const {
  if (isKnownSound(entry)) return true;
  if (!other.isKnownSound(otherEntry) || entry.method != otherEntry.method ||
      entry.crc32 != otherEntry.crc32 || entry.compressedSize != otherEntry.compressedSize ||
      entry.uncompressedSize != otherEntry.uncompressedSize) {
    return false;
  }
  try {
    const auto mine = compressedData(entry);
    const auto theirs = other.compressedData(otherEntry);
    // The four-iterator std::equal also returns false when the lengths differ.
    if (!std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end())) return false;
  } catch (const ZipError&) {
    return false;
  }
  markSound(entry);
  return true;
}

}  // namespace tavlo
