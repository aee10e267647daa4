#pragma once
// A whole zip archive held in memory: its central directory is read when it is
// opened, entries are inflated (and CRC-checked) only when asked for. Names are
// looked up in memory only; nothing is ever extracted to a path.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "zip/ZipEntry.h"
#include "zip/ZipError.h"

namespace tavlo {

// Guards against archives built to exhaust memory. Every size an entry
// declares comes from the file, so nothing is allocated on its word alone.
struct ZipLimits {
  // The most bytes that all entries of one archive may inflate to together,
  // counted over the sizes they declare when the archive is opened.
  std::int64_t inflateBudget = std::int64_t(4) << 30;
};

class ZipArchive {
 public:
  // Reads the end record and the central directory; throws ZipError.
  explicit ZipArchive(std::vector<std::uint8_t> data, ZipLimits limits = {});
  explicit ZipArchive(std::span<const std::uint8_t> data, ZipLimits limits = {})
      : ZipArchive(std::vector<std::uint8_t>(data.begin(), data.end()), limits) {}

  // The central-directory entries in directory order.
  const std::vector<ZipEntry>& entries() const { return state_->entries; }
  // The whole archive.
  std::span<const std::uint8_t> bytes() const { return state_->bytes; }

  // The first entry with exactly this name (case-sensitive), or null.
  const ZipEntry* entry(std::string_view name) const;

  // The entry's uncompressed bytes, CRC-checked.
  std::vector<std::uint8_t> contents(const ZipEntry& entry) const;
  // None when no entry has the name, else `contents`.
  std::optional<std::vector<std::uint8_t>> contents(std::string_view entryName) const;

  // The entry's uncompressed bytes in pieces, CRC-checked at the end: for parts
  // too large to hold whole. The sink has seen everything when it returns.
  void contentsInChunks(const ZipEntry& entry,
                        const std::function<void(std::span<const std::uint8_t>)>& sink) const;

  // The entry's data exactly as stored after its local header, for
  // ZipWriter::addCopy. A view into `bytes()`.
  std::span<const std::uint8_t> compressedData(const ZipEntry& entry) const;

  // Whether the entry was inflated whole and matched its CRC, by `contents` or
  // `contentsInChunks` on this archive or a copy: extracting it again can only
  // succeed, so a check that it is sound need not inflate it again.
  bool isKnownSound(const ZipEntry& entry) const;
  // Counts the entry as sound when `other` knows its `otherEntry` to be and
  // both store the same bytes with the same method, CRC and sizes (they
  // inflate alike); returns whether the entry now counts as sound.
  bool takeSoundness(const ZipEntry& entry, const ZipArchive& other, const ZipEntry& otherEntry) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  // What locates and checks an entry's stored bytes; the name plays no part.
  using Extraction = std::tuple<std::int64_t, std::uint16_t, std::uint32_t, std::int64_t, std::int64_t>;
  static Extraction extractionOf(const ZipEntry& entry);
  // Shared and immutable but for what is learnt about the bytes, so copying an
  // archive is cheap and thread-safe.
  struct State {
    std::vector<std::uint8_t> bytes;
    std::vector<ZipEntry> entries;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> indexByName;
    mutable std::mutex soundMutex;
    mutable std::set<Extraction> sound;
  };
  void checkInflatable(const ZipEntry& entry) const;
  void markSound(const ZipEntry& entry) const;

  std::shared_ptr<const State> state_;
};

}  // namespace tavlo
