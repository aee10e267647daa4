/*
 * Assembles a zip archive in two growing buffers: `append` writes each entry's local header and
 * data to the body and its central-directory record to the directory, and `finished` joins body,
 * directory and an end record. Every add runs checkName and checkSizes first, and both throw
 * before any byte is written, so a refused add leaves the writer as it was. Data reaches `append`
 * in three ways: deflated on the caller's thread by addFile, made ready elsewhere by prepare or
 * Preparing and stored by addPrepared, or taken unchanged from another archive by addCopy. When
 * RawDeflate::deflate gives no value, the plain contents are stored instead.
 */
#include "zip/ZipWriter.h"

#include <optional>

#include "zip/CRC32.h"
#include "zip/RawDeflate.h"

namespace tavlo {

namespace {

// Sizes and offsets are 32-bit fields, and a value of 0xFFFFFFFF there is refused by the reader as
// zip64, so every size and offset written stays at or below this.
constexpr std::int64_t largestOffset = 0xFFFFFFFE;

// Little-endian, as every zip field is: 0x1234 becomes the bytes 0x34, 0x12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value));
  out.push_back(std::uint8_t(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Sets flag bit 11 (0x0800, name in UTF-8) only when some byte is 0x80 or above; a pure ASCII name
// leaves the flags at 0.
std::uint16_t nameFlags(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return 0x0800;
  }
  return 0;
}

// 30 fixed bytes of local header plus the name; no extra field is ever written, so nothing else
// follows.
std::int64_t headerLength(std::string_view name) {
  return 30 + std::int64_t(name.size());
}

}  // namespace

void ZipWriter::checkName(std::string_view name) const {
  if (names_.contains(name)) throw ZipError::duplicateEntry(std::string(name));
  // After 0xFFFE entries every further add is refused here, which also keeps count_ within the
  // 16-bit fields of the end record.
  if (count_ >= maximumEntries) throw ZipError::unsupported("zip64");
  // The name length is a 16-bit field.
  if (name.size() > 0xFFFF) throw ZipError::unsupported("entry name longer than 65535 bytes");
}

void ZipWriter::checkSizes(std::string_view name, std::int64_t dataLength,
                           std::int64_t uncompressedSize) const {
  // The entry's header and data must end by the last offset the reader
  // accepts, since the directory (or the next entry) starts right after them.
  if (std::int64_t(body_.size()) + headerLength(name) + dataLength > largestOffset ||
      uncompressedSize > largestOffset || dataLength > largestOffset) {
    throw ZipError::unsupported("zip64");
  }
}

void ZipWriter::addFile(std::string_view name, std::span<const std::uint8_t> contents, Packing packing,
                        DOSDateTime modified) {
  checkName(name);
  const std::int64_t uncompressed = std::int64_t(contents.size());
  // Checked before deflating so that oversized contents are refused without first being
  // compressed.
  if (uncompressed > largestOffset) throw ZipError::unsupported("zip64");
  std::optional<std::vector<std::uint8_t>> compressed;
  // Store skips deflating; for deflate a missing result falls back to storing the contents as they
  // are.
  if (packing == Packing::deflate) compressed = RawDeflate::deflate(contents);
  const std::span<const std::uint8_t> data =
      compressed ? std::span<const std::uint8_t>(*compressed) : contents;
  checkSizes(name, std::int64_t(data.size()), uncompressed);

  Record record;
  record.method = compressed ? 8 : 0;
  // The CRC is always over the uncompressed contents, whichever bytes end up stored.
  record.crc32 = CRC32::checksum(contents);
  record.uncompressedSize = uncompressed;
  record.modified = modified;
  append(name, record, data);
}

ZipWriter::PreparedFile ZipWriter::prepare(std::vector<std::uint8_t> contents, Packing packing) {
  PreparedFile file;
  file.crc32 = CRC32::checksum(contents);
  file.uncompressedSize = std::int64_t(contents.size());
  std::optional<std::vector<std::uint8_t>> compressed;
  if (packing == Packing::deflate) compressed = RawDeflate::deflate(contents);
  file.deflated = compressed.has_value();
  file.data = compressed ? std::move(*compressed) : std::move(contents);
  return file;
}

void ZipWriter::Preparing::append(std::span<const std::uint8_t> piece) {
  // size_ counts every byte received, whether it is held, staged or already deflated.
  size_ += std::int64_t(piece.size());
  // E.g. with 60,000 bytes held, a 10,000-byte piece makes 70,000, over keptWhole (65,536): the
  // 60,000 are deflated and the new piece becomes the staged bytes.
  if (kept_.size() + piece.size() <= keptWhole) {
    kept_.insert(kept_.end(), piece.begin(), piece.end());
    return;
  }
  // Past keptWhole the held bytes are a staging area: pieces of a few bytes
  // each (a part's children) would cost a checksum and a deflate call apiece.
  streaming_ = true;
  deflate(kept_);
  kept_.clear();
  // A piece that alone exceeds keptWhole would overflow the staging area, so it goes straight to
  // the deflater.
  if (piece.size() <= keptWhole) {
    kept_.insert(kept_.end(), piece.begin(), piece.end());
  } else {
    deflate(piece);
  }
}

// CRC and deflater see the same bytes in the same order, so the final CRC matches the deflated
// stream's content.
void ZipWriter::Preparing::deflate(std::span<const std::uint8_t> bytes) {
  crc32_ = CRC32::update(crc32_, bytes);
  deflater_.feed(bytes);
}

ZipWriter::PreparedFile ZipWriter::Preparing::finished() && {
  // Contents that never passed keptWhole go through `prepare`, which may store them; the streaming
  // path is always deflated.
  if (!streaming_) return prepare(std::move(kept_), Packing::deflate);
  // The bytes still staged must be fed before finish, or they would be missing from the stream and
  // the CRC.
  deflate(kept_);
  PreparedFile file;
  file.crc32 = crc32_;
  file.uncompressedSize = size_;
  file.data = deflater_.finish();
  file.deflated = true;
  return file;
}

void ZipWriter::addPrepared(std::string_view name, const PreparedFile& file, DOSDateTime modified) {
  checkName(name);
  // Same limits as addFile; the fields of `file` are taken as they are, with no recheck of CRC or
  // size against data.
  if (file.uncompressedSize > largestOffset) throw ZipError::unsupported("zip64");
  checkSizes(name, std::int64_t(file.data.size()), file.uncompressedSize);
  Record record;
  record.method = file.deflated ? 8 : 0;
  record.crc32 = file.crc32;
  record.uncompressedSize = file.uncompressedSize;
  record.modified = modified;
  append(name, record, file.data);
}

void ZipWriter::addCopy(const ZipEntry& entry, std::span<const std::uint8_t> compressed) {
  checkName(entry.name);
  // The compressed size is the span's length rather than entry.compressedSize; localHeaderOffset
  // is not used, as `append` places the entry itself.
  checkSizes(entry.name, std::int64_t(compressed.size()), entry.uncompressedSize);
  Record record;
  // The method word is copied verbatim, including words the reader would refuse on extraction.
  record.method = entry.method.word;
  record.crc32 = entry.crc32;
  record.uncompressedSize = entry.uncompressedSize;
  record.modified = entry.modified;
  // 0x10 is the MS-DOS directory attribute, set for names ending in '/', as addDirectory does.
  record.externalAttributes = entry.isDirectory() ? 0x10 : 0;
  append(entry.name, record, compressed);
}

void ZipWriter::addDirectory(std::string_view name, DOSDateTime modified) {
  std::string fullName(name);
  // An empty name becomes "/".
  if (fullName.empty() || fullName.back() != '/') fullName += '/';
  checkName(fullName);
  checkSizes(fullName, 0, 0);
  Record record;
  record.modified = modified;
  record.externalAttributes = 0x10;
  append(fullName, record, {});
}

void ZipWriter::append(std::string_view name, const Record& record, std::span<const std::uint8_t> data) {
  // Taken before the header is written; it fits 32 bits because checkSizes kept every earlier
  // entry's end within largestOffset.
  const auto offset = std::uint32_t(body_.size());
  const std::uint16_t flags = nameFlags(name);
  const auto nameBytes = reinterpret_cast<const std::uint8_t*>(name.data());

  // Local header: signature, version needed 2.0, flags, method, time, date, CRC, compressed and
  // uncompressed sizes, name length and an extra length of 0.
  put32(body_, 0x04034B50);
  put16(body_, 20);
  put16(body_, flags);
  put16(body_, record.method);
  put16(body_, record.modified.time);
  put16(body_, record.modified.date);
  put32(body_, record.crc32);
  put32(body_, std::uint32_t(data.size()));
  put32(body_, std::uint32_t(record.uncompressedSize));
  put16(body_, std::uint16_t(name.size()));
  put16(body_, 0);
  body_.insert(body_.end(), nameBytes, nameBytes + name.size());
  body_.insert(body_.end(), data.begin(), data.end());

  // Central record: the same fields, preceded by version made by and version needed, then extra,
  // comment, disk and internal-attribute words of 0, the external attributes and the offset of the
  // local header.
  put32(directory_, 0x02014B50);
  put16(directory_, 20);
  put16(directory_, 20);
  put16(directory_, flags);
  put16(directory_, record.method);
  put16(directory_, record.modified.time);
  put16(directory_, record.modified.date);
  put32(directory_, record.crc32);
  put32(directory_, std::uint32_t(data.size()));
  put32(directory_, std::uint32_t(record.uncompressedSize));
  put16(directory_, std::uint16_t(name.size()));
  put16(directory_, 0);
  put16(directory_, 0);
  put16(directory_, 0);
  put16(directory_, 0);
  put32(directory_, record.externalAttributes);
  put32(directory_, offset);
  directory_.insert(directory_.end(), nameBytes, nameBytes + name.size());

  // Recorded only after both records are written, so checkName later sees exactly the names
  // appended.
  names_.emplace(name);
  ++count_;
}

namespace {

// End record: both disk numbers 0, the entry count twice (this disk and total), directory size,
// directory offset and a comment length of 0. The directory offset is the body size because the
// directory follows the body directly.
void appendEndRecord(std::vector<std::uint8_t>& archive, std::int64_t count, std::size_t directorySize,
                     std::size_t bodySize) {
  put32(archive, 0x06054B50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, std::uint16_t(count));
  put16(archive, std::uint16_t(count));
  put32(archive, std::uint32_t(directorySize));
  put32(archive, std::uint32_t(bodySize));
  put16(archive, 0);
}

}  // namespace

std::vector<std::uint8_t> ZipWriter::finished() const& {
  std::vector<std::uint8_t> archive;
  // 22 is the length of the end record with no comment.
  archive.reserve(body_.size() + directory_.size() + 22);
  archive.insert(archive.end(), body_.begin(), body_.end());
  archive.insert(archive.end(), directory_.begin(), directory_.end());
  appendEndRecord(archive, count_, directory_.size(), body_.size());
  return archive;
}

std::vector<std::uint8_t> ZipWriter::finished() && {
  const std::size_t bodySize = body_.size();
  // The body buffer is taken over rather than copied, and the directory is appended to it.
  std::vector<std::uint8_t> archive = std::move(body_);
  archive.insert(archive.end(), directory_.begin(), directory_.end());
  appendEndRecord(archive, count_, directory_.size(), bodySize);
  // A moved-from vector's state is unspecified; clearing everything leaves an empty writer that
  // could start again.
  body_.clear();
  directory_.clear();
  names_.clear();
  count_ = 0;
  return archive;
}

}  // namespace tavlo
