#pragma once
// Builds a new zip archive in memory. Entries are compressed only when that
// makes them smaller; an entry of another archive can be copied with its
// compressed bytes. Every archive written here reads back with ZipArchive.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip/DOSDateTime.h"
#include "zip/RawDeflate.h"
#include "zip/ZipEntry.h"
#include "zip/ZipError.h"

namespace tavlo {

class ZipWriter {
 public:
  enum class Packing { store, deflate };

  // The reader refuses an entry count of 0xFFFF as zip64, so the writer stops
  // one short of it.
  static constexpr std::int64_t maximumEntries = 0xFFFE;

  // An entry's data made ready (compressed when that helps, CRC computed) away
  // from the writer: several can be prepared on other threads at once.
  struct PreparedFile {
    std::vector<std::uint8_t> data;  // as stored in the archive
    bool deflated = false;
    std::uint32_t crc32 = 0;
    std::int64_t uncompressedSize = 0;
  };
  static PreparedFile prepare(std::vector<std::uint8_t> contents, Packing packing);

  // The same for contents that arrive in pieces and are never held whole:
  // up to `keptWhole` bytes are held and prepared as `prepare` does; past
  // that they are deflated as they come, gathered into stretches of up to
  // `keptWhole` bytes, however they come out, at worst a little larger.
  class Preparing {
   public:
    void append(std::span<const std::uint8_t> piece);
    PreparedFile finished() &&;

   private:
    static constexpr std::size_t keptWhole = std::size_t(1) << 16;
    void deflate(std::span<const std::uint8_t> bytes);
    RawDeflate::Deflater deflater_;
    // Until they pass keptWhole; then the bytes not deflated yet.
    std::vector<std::uint8_t> kept_;
    bool streaming_ = false;
    std::uint32_t crc32_ = 0;
    std::int64_t size_ = 0;
  };

  ZipWriter() = default;

  // Room for an archive body of about this many bytes, so that a large
  // archive is assembled in one buffer without regrowing.
  void reserve(std::size_t bodyBytes) { body_.reserve(bodyBytes); }

  // Each add throws ZipError and appends nothing when it fails.
  void addFile(std::string_view name, std::span<const std::uint8_t> contents, Packing packing,
               DOSDateTime modified);
  void addFile(std::string_view name, std::string_view contents, Packing packing, DOSDateTime modified) {
    addFile(name, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()), packing,
            modified);
  }
  void addPrepared(std::string_view name, const PreparedFile& file, DOSDateTime modified);
  // An entry of another archive with the bytes ZipArchive::compressedData gave for it.
  void addCopy(const ZipEntry& entry, std::span<const std::uint8_t> compressed);
  // "/" is appended to the name unless it ends with one.
  void addDirectory(std::string_view name, DOSDateTime modified);

  // The complete archive; the writer is unchanged and may go on.
  std::vector<std::uint8_t> finished() const&;
  // The same without copying the body: for a writer that is done.
  std::vector<std::uint8_t> finished() &&;

  const std::vector<std::uint8_t>& body() const { return body_; }
  const std::vector<std::uint8_t>& directory() const { return directory_; }
  const std::set<std::string, std::less<>>& names() const { return names_; }
  std::int64_t count() const { return count_; }

 private:
  struct Record {
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::int64_t uncompressedSize = 0;
    DOSDateTime modified;
    std::uint32_t externalAttributes = 0;
  };
  void checkName(std::string_view name) const;
  void checkSizes(std::string_view name, std::int64_t dataLength, std::int64_t uncompressedSize) const;
  void append(std::string_view name, const Record& record, std::span<const std::uint8_t> data);

  std::vector<std::uint8_t> body_;
  std::vector<std::uint8_t> directory_;
  std::set<std::string, std::less<>> names_;
  std::int64_t count_ = 0;
};

}  // namespace tavlo
