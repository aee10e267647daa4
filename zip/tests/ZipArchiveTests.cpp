/*
 * Tests the zip layer from both ends: archives are built with ZipWriter, damaged at known byte
 * offsets of their headers and opened or extracted with ZipArchive, checking which ZipError each
 * fault yields. Helpers patch little-endian fields in place and find the central directory through
 * the 22-byte end record the writer emits. Further tests compare RawDeflate's chunked, threaded
 * and counted inflaters against whole inflation, follow how soundness is recorded and shared
 * between archives, and read fixture files for oversized declarations and for a package written by
 * another program.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include "zip/CRC32.h"
#include "zip/RawDeflate.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::ZipArchiveTests {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes readFixture(const std::string& name) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/zip/tests/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Overwrites in place at `at`, unlike the writer's put16, which appends.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = std::uint8_t(value);
  bytes[at + 1] = std::uint8_t(value >> 8);
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  put16(bytes, at, value & 0xFFFF);
  put16(bytes, at + 2, value >> 16);
}

// Offset of the central directory of an archive the writer made.
std::size_t directoryOffset(const Bytes& archive) {
  // Valid only while the archive has no comment: the end record is then its last 22 bytes, and
  // bytes 16 to 19 of it hold the directory offset.
  const std::size_t end = archive.size() - 22;
  return archive[end + 16] | archive[end + 17] << 8 | archive[end + 18] << 16 | archive[end + 19] << 24;
}

constexpr std::string_view helloText = "hello hello hello hello hello hello hello hello hello hello";

Bytes twoEntryArchive() {
  ZipWriter writer;
  writer.addFile("a.txt", std::string_view(helloText), ZipWriter::Packing::deflate, DOSDateTime::earliest());
  writer.addFile("b.txt", std::string_view("plain"), ZipWriter::Packing::store, DOSDateTime::earliest());
  return writer.finished();
}

// The value returned after ADD_FAILURE only gives the function a result; the failure has already
// been recorded.
ZipError openError(Bytes bytes, ZipLimits limits = {}) {
  try {
    ZipArchive archive(std::move(bytes), limits);
  } catch (const ZipError& error) {
    return error;
  }
  ADD_FAILURE() << "archive opened";
  return ZipError::notAZip();
}

ZipError extractError(const ZipArchive& archive, const ZipEntry& entry) {
  try {
    archive.contents(entry);
  } catch (const ZipError& error) {
    return error;
  }
  ADD_FAILURE() << "entry extracted";
  return ZipError::notAZip();
}

TEST(CRC32, KnownValues) {
  // Zero bytes give a CRC of 0, and the second expectation checks the widely used check value for
  // "123456789".
  EXPECT_EQ(CRC32::checksum(nullptr, 0), 0u);
  EXPECT_EQ(CRC32::checksum(bytesOf("123456789")), 0xCBF43926u);
  const Bytes text = bytesOf("The quick brown fox jumps over the lazy dog");
  // Feeding the text in two pieces through `update` must equal one `checksum` call over all of it.
  EXPECT_EQ(CRC32::update(CRC32::update(0, std::span(text).first(10)), std::span(text).subspan(10)),
            CRC32::checksum(text));
}

TEST(DOSDateTime, FieldsAndClamping) {
  // Years count from 1980 in the top 7 bits of the date, so 1975 is clamped to 0 and 2200 to 127.
  EXPECT_EQ(DOSDateTime::fromFields(1975, 6, 1, 0, 0, 0).date >> 9, 0);
  EXPECT_EQ(DOSDateTime::fromFields(2200, 1, 1, 0, 0, 0).date >> 9, 127);
  // Time is hours << 11 | minutes << 5 | seconds / 2: 23 << 11 = 0xB800, 59 << 5 = 0x760, 59 / 2 =
  // 29 = 0x1D, summing to 0xBF7D.
  EXPECT_EQ(DOSDateTime::fromFields(2024, 1, 1, 23, 59, 59).time, 0xBF7D);
  EXPECT_EQ(DOSDateTime::fromFields({}, {}, {}, {}, {}, {}), DOSDateTime::earliest());
  const auto moment = std::chrono::sys_days(std::chrono::year(2024) / 3 / 5) + std::chrono::hours(13) +
                      std::chrono::minutes(7) + std::chrono::seconds(9);
  EXPECT_EQ(DOSDateTime::fromUTC(moment), DOSDateTime::fromFields(2024, 3, 5, 13, 7, 9));
}

TEST(ZipArchive, EndRecordSearch) {
  // 21 bytes is one short of an end record, so there is nothing to search.
  EXPECT_EQ(openError(Bytes(21, 0)).kind(), ZipError::Kind::notAZip);
  EXPECT_EQ(openError(bytesOf("this is a plain text file, not an archive at all")).kind(),
            ZipError::Kind::notAZip);

  // The longest comment there can be.
  Bytes archive = twoEntryArchive();
  // The last two bytes of the end record are its comment length; 0xFFFF bytes of comment are then
  // appended, so the search must reach back the full distance.
  put16(archive, archive.size() - 2, 0xFFFF);
  archive.insert(archive.end(), 0xFFFF, 'c');
  EXPECT_EQ(ZipArchive(archive).entries().size(), 2u);

  // A fake end signature inside the comment whose comment length runs past the
  // end of the file is passed over.
  Bytes withFake = twoEntryArchive();
  // A 30-byte comment: the 22-byte fake record plus 8 more bytes. The fake's own comment length,
  // 0xFF 0x00 = 255, reaches past those 8 bytes, so the real record is found instead.
  put16(withFake, withFake.size() - 2, 30);
  const Bytes fake = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00};
  withFake.insert(withFake.end(), fake.begin(), fake.end());
  withFake.insert(withFake.end(), 8, 'x');
  EXPECT_EQ(ZipArchive(withFake).entries().size(), 2u);
}

TEST(ZipArchive, RefusesZip64AndEncryption) {
  Bytes manyEntries = twoEntryArchive();
  // size - 12 is offset 10 of the end record, the total entry count.
  put16(manyEntries, manyEntries.size() - 12, 0xFFFF);
  EXPECT_EQ(openError(manyEntries), ZipError::unsupported("zip64"));

  Bytes hugeSize = twoEntryArchive();
  // Offset 24 of the first central record is its uncompressed size.
  put32(hugeSize, directoryOffset(hugeSize) + 24, 0xFFFFFFFF);
  EXPECT_EQ(openError(hugeSize), ZipError::unsupported("zip64"));

  Bytes encrypted = twoEntryArchive();
  // Offset 8 is the flags word; bit 0 marks an encrypted entry.
  encrypted[directoryOffset(encrypted) + 8] |= 1;
  EXPECT_EQ(openError(encrypted), ZipError::unsupported("encrypted entry a.txt"));

  Bytes badDirectory = twoEntryArchive();
  // Zeroing the first signature byte spoils the first central record.
  badDirectory[directoryOffset(badDirectory)] = 0;
  EXPECT_EQ(openError(badDirectory), ZipError::corrupt("bad central directory entry at " +
                                                       std::to_string(directoryOffset(badDirectory))));

  Bytes truncated = twoEntryArchive();
  put16(truncated, truncated.size() - 12, 3);  // one record more than there is
  EXPECT_EQ(openError(truncated).kind(), ZipError::Kind::corrupt);
  Bytes cut = twoEntryArchive();
  // size - 6 is offset 16 of the end record, the directory offset; pointing it 2 bytes before the
  // end leaves no room for even one record.
  put32(cut, cut.size() - 6, std::uint32_t(cut.size() - 2));  // directory starts near the end
  EXPECT_EQ(openError(cut), ZipError::truncated());
}

TEST(ZipArchive, DuplicateNamesKeepTheFirst) {
  Bytes archive = twoEntryArchive();
  // Rename b.txt to a.txt in both headers.
  const std::size_t central = directoryOffset(archive);
  // The first central record is 46 fixed bytes plus the 5 bytes of "a.txt", with no extra field or
  // comment; in the second, byte 46 is the first letter of its name and bytes 42 and 43 the low
  // half of its local header offset.
  const std::size_t secondCentral = central + 46 + 5;
  archive[secondCentral + 46] = 'a';
  const auto local = archive[secondCentral + 42] | archive[secondCentral + 43] << 8;
  // Byte 30 of the local header is the first letter of its name.
  archive[local + 30] = 'a';
  const ZipArchive zip(archive);
  ASSERT_EQ(zip.entries().size(), 2u);
  EXPECT_EQ(zip.entry("a.txt"), &zip.entries()[0]);
  EXPECT_EQ(zip.entry("A.TXT"), nullptr);
  // The name resolves to the first entry, so the contents are the deflated hello text and not
  // "plain".
  EXPECT_EQ(zip.contents(std::string_view("a.txt")), bytesOf(helloText));
  EXPECT_EQ(zip.contents(std::string_view("missing")), std::nullopt);
}

TEST(ZipArchive, ExtractionFailures) {
  const Bytes good = twoEntryArchive();
  const ZipArchive reference(good);
  // Copies: each case below alters only the entry passed in, so the archive's bytes stay intact
  // for the last check.
  const ZipEntry a = reference.entries()[0];
  const ZipEntry b = reference.entries()[1];
  ASSERT_EQ(a.method, ZipMethod::deflated());
  ASSERT_EQ(b.method, ZipMethod::stored());

  ZipEntry badCRC = a;
  badCRC.crc32 ^= 1;
  EXPECT_EQ(extractError(reference, badCRC), ZipError::corrupt("CRC mismatch in a.txt"));

  ZipEntry noHeader = b;
  // One byte past the real header the local signature no longer matches.
  noHeader.localHeaderOffset += 1;
  EXPECT_EQ(extractError(reference, noHeader), ZipError::corrupt("missing local header for b.txt"));
  EXPECT_THROW(reference.compressedData(noHeader), ZipError);

  ZipEntry pastEnd = b;
  // 1 MiB of data runs far past the end of this archive of a few hundred bytes.
  pastEnd.compressedSize = pastEnd.uncompressedSize = 1 << 20;
  EXPECT_EQ(extractError(reference, pastEnd), ZipError::truncated());

  ZipEntry mismatched = b;
  // A stored entry must declare equal sizes; "plain" is 5 bytes, not 4.
  mismatched.uncompressedSize = 4;
  EXPECT_EQ(extractError(reference, mismatched),
            ZipError::corrupt("stored entry b.txt has mismatched sizes"));

  ZipEntry otherMethod = b;
  otherMethod.method = ZipMethod::other(12);
  EXPECT_EQ(extractError(reference, otherMethod), ZipError::unsupported("compression method 12 in b.txt"));

  ZipEntry tooShort = a;
  tooShort.uncompressedSize -= 1;
  // helloText is ten "hello" with nine spaces, 59 bytes; the messages report 59 against the 58 or
  // 60 declared.
  EXPECT_EQ(extractError(reference, tooShort), ZipError::corrupt("inflated 59 bytes, expected 58"));
  ZipEntry tooLong = a;
  tooLong.uncompressedSize += 1;
  EXPECT_EQ(extractError(reference, tooLong), ZipError::corrupt("inflated 59 bytes, expected 60"));

  // A failed extraction leaves the archive usable.
  EXPECT_EQ(reference.contents(a), bytesOf(helloText));
}

TEST(ZipArchive, EmptyDeflatedEntries) {
  ZipWriter writer;
  // An empty stored entry has no data bytes; relabelled as deflated, zero bytes with a declared
  // size of 0 extract as empty, while any nonzero claim is refused as an empty stream.
  writer.addFile("e", std::string_view(), ZipWriter::Packing::store, DOSDateTime::earliest());
  const ZipArchive zip(writer.finished());
  ZipEntry empty = zip.entries()[0];
  empty.method = ZipMethod::deflated();
  EXPECT_TRUE(zip.contents(empty).empty());
  empty.uncompressedSize = 5;
  EXPECT_EQ(extractError(zip, empty), ZipError::corrupt("empty deflate stream"));
  // Also when the size claimed is more than any stream could produce.
  empty.uncompressedSize = 5'000'000;
  EXPECT_EQ(extractError(zip, empty), ZipError::corrupt("empty deflate stream"));
}

TEST(ZipArchive, ChunkedContentsMatchWholeContents) {
  std::mt19937 random(7);
  // 3 MiB drawn from 12 symbols: compressible, yet large enough that the sink must be called more
  // than once.
  Bytes payload(3 << 20);
  for (auto& byte : payload) byte = std::uint8_t("abcdefgh <>\n"[random() % 12]);
  ZipWriter writer;
  writer.addFile("big.xml", payload, ZipWriter::Packing::deflate, DOSDateTime::earliest());
  writer.addFile("stored", payload, ZipWriter::Packing::store, DOSDateTime::earliest());
  const ZipArchive zip(writer.finished());
  for (const ZipEntry& entry : zip.entries()) {
    Bytes joined;
    int pieces = 0;
    zip.contentsInChunks(entry, [&](std::span<const std::uint8_t> piece) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      ++pieces;
    });
    EXPECT_EQ(joined, payload) << entry.name;
    EXPECT_GT(pieces, 1);
  }

  ZipEntry lying = zip.entries()[0];
  // The stream inflates to far more than the 1,000 bytes declared.
  lying.uncompressedSize = 1000;
  EXPECT_THROW(zip.contentsInChunks(lying, [](auto) {}), ZipError);
  ZipEntry badCRC = zip.entries()[0];
  badCRC.crc32 ^= 1;
  try {
    zip.contentsInChunks(badCRC, [](auto) {});
    ADD_FAILURE();
  } catch (const ZipError& error) {
    EXPECT_EQ(error, ZipError::corrupt("CRC mismatch in big.xml"));
  }
}

// Inflating on a second thread hands the sink the same bytes and fails the
// same way as inflating on the caller's; a sink that throws stops it.
TEST(RawDeflate, InflatingAheadGivesWhatInflatingHereGives) {
  std::mt19937 random(5);
  Bytes payload(3 << 20);
  for (auto& byte : payload) byte = std::uint8_t("abcdefgh <>\n"[random() % 12]);
  const Bytes packed = *RawDeflate::deflate(payload);
  const std::span<const std::uint8_t> broken = std::span(packed).first(packed.size() / 2);
  struct Outcome {
    Bytes seen;
    std::string failure;
    int pieces = 0;
  };
  // aheadFrom is the size at which inflating moves to a second thread: the maximum value never
  // does, 0 always does.
  const auto run = [](std::span<const std::uint8_t> input, std::int64_t expected, std::int64_t aheadFrom) {
    Outcome outcome;
    try {
      RawDeflate::inflateChunks(
          input, expected,
          [&](std::span<const std::uint8_t> piece) {
            outcome.seen.insert(outcome.seen.end(), piece.begin(), piece.end());
            ++outcome.pieces;
          },
          aheadFrom);
    } catch (const ZipError& error) {
      outcome.failure = error.text();
    }
    return outcome;
  };
  const std::int64_t size = std::int64_t(payload.size());
  for (const auto& [input, expected] : std::vector<std::pair<std::span<const std::uint8_t>, std::int64_t>>{
           {packed, size}, {packed, size - 1}, {packed, size + 1}, {broken, size}}) {
    const Outcome here = run(input, expected, std::numeric_limits<std::int64_t>::max());
    const Outcome ahead = run(input, expected, 0);
    EXPECT_EQ(ahead.failure, here.failure) << expected;
    if (input.size() == packed.size()) {
      EXPECT_EQ(ahead.seen, here.seen) << expected;
    } else {
      // The inflaters differ in how much of a cut stream they hand over before
      // finding it cut, but never hand over a byte that is not the payload's.
      for (const Bytes& seen : {ahead.seen, here.seen}) {
        EXPECT_TRUE(seen.size() < payload.size() && std::equal(seen.begin(), seen.end(), payload.begin()));
      }
    }
    EXPECT_GT(ahead.pieces, 1);
  }
  // Inflating ahead from a sound stream gives back exactly the payload.
  EXPECT_EQ(run(packed, size, 0).seen, payload);
  EXPECT_FALSE(run(broken, size, 0).failure.empty());

  int pieces = 0;
  EXPECT_THROW(RawDeflate::inflateChunks(
                   packed, size,
                   [&](auto) {
                     // The sink throws on its second piece; the count of 2 afterwards shows it is
                     // never called again once it has thrown.
                     if (++pieces == 2) throw std::runtime_error("the reader stopped");
                   },
                   0),
               std::runtime_error);
  EXPECT_EQ(pieces, 2);
}

// The fast inflater counts the bytes it wrote in 32 bits, and versions of it
// check a match's distance against that count: a stream that runs past 4 GiB,
// as a part may declare, must still inflate whole. The count is started where
// a stream of nearly 4 GiB leaves it: at its wrap, and short of it by a piece,
// by part of one and by a megabyte.
TEST(RawDeflate, FastInflaterCountsPastFourGigabytes) {
  std::mt19937 random(7);
  std::string text;
  while (text.size() < (std::size_t(2) << 20))
    text +=
        "<c r=\"A" + std::to_string(random() % 5000) + "\"><v>" + std::to_string(random() % 100) + "</v></c>";
  const Bytes payload = bytesOf(text);
  const Bytes packed = *RawDeflate::deflate(payload);
  constexpr std::uint32_t wrap = 0xFFFFFFFFu;
  // The starting counts are 0, exactly 1 MiB and 256 KiB below the wrap, 12,345 below it, and the
  // wrap itself.
  for (const std::uint32_t counted : {0u, wrap - (1u << 20) + 1, wrap - (1u << 18) + 1, wrap - 12345, wrap}) {
    Bytes seen;
    std::string failure;
    try {
      RawDeflate::inflateCounted(
          packed, std::int64_t(payload.size()),
          [&](std::span<const std::uint8_t> piece) { seen.insert(seen.end(), piece.begin(), piece.end()); },
          counted);
    } catch (const ZipError& error) {
      failure = error.text();
    }
    EXPECT_EQ(failure, "") << counted;
    EXPECT_TRUE(seen == payload) << counted;
  }
}

// A part large enough to inflate ahead of its reader is refused for the same
// faults, with the same errors, as any other part, and a sound one arrives whole.
TEST(ZipArchive, LargeDeflatedPartsAreCheckedAsAnyOther) {
  Bytes payload;
  for (std::int64_t row = 0; payload.size() < (std::size_t(40) << 20); ++row) {
    const std::string line = "<row r=\"" + std::to_string(row) + "\"><c><v>" +
                             std::to_string(row * 7919 % 10007) + "</v></c></row>\n";
    payload.insert(payload.end(), line.begin(), line.end());
  }
  // Large enough that contentsInChunks takes the path that inflates ahead.
  ASSERT_GE(std::int64_t(payload.size()), RawDeflate::inflateAheadFrom);

  // Two halves, the first ending on a byte boundary, so that a byte can be put
  // between them that no inflater may take.
  Bytes first(payload.size()), second(payload.size());
  z_stream stream{};
  // Level 1, raw deflate (negative window bits), memory level 8.
  ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const std::size_t half = payload.size() / 2;
  stream.next_in = payload.data();
  stream.avail_in = uInt(half);
  stream.next_out = first.data();
  stream.avail_out = uInt(first.size());
  // A sync flush ends the first half on a byte boundary, so `first` ends at a block boundary where
  // a byte can be inserted.
  ASSERT_EQ(::deflate(&stream, Z_SYNC_FLUSH), Z_OK);
  first.resize(first.size() - stream.avail_out);
  stream.avail_in = uInt(payload.size() - half);
  stream.next_out = second.data();
  stream.avail_out = uInt(second.size());
  ASSERT_EQ(::deflate(&stream, Z_FINISH), Z_STREAM_END);
  second.resize(second.size() - stream.avail_out);
  deflateEnd(&stream);

  const auto joined = [](std::initializer_list<std::span<const std::uint8_t>> pieces) {
    Bytes all;
    for (const auto piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  };
  const Bytes sound = joined({first, second});
  const Bytes invalidBlockType = {0x07};  // a final block of the reserved type
  const std::int64_t size = std::int64_t(payload.size());
  const std::uint32_t crc = CRC32::checksum(payload);
  // The message a refused extraction carries: bytes produced against bytes declared.
  const auto inflatedError = [](std::int64_t produced, std::int64_t expected) {
    return ZipError::corrupt("inflated " + std::to_string(produced) + " bytes, expected " +
                             std::to_string(expected));
  };
  struct Case {
    std::string what;
    Bytes stream;
    std::uint32_t crc;
    std::int64_t size;
    std::optional<ZipError> refusal;
  };
  const std::vector<Case> cases = {
      {"sound", sound, crc, size, std::nullopt},
      {"bad data mid-stream", joined({first, invalidBlockType, second}), crc, size, inflatedError(0, size)},
      {"truncated", Bytes(sound.begin(), sound.end() - sound.size() / 4), crc, size, inflatedError(0, size)},
      {"cut at the block boundary", first, crc, size, inflatedError(0, size)},
      {"wrong CRC", sound, crc ^ 0x10000, size, ZipError::corrupt("CRC mismatch in big.xml")},
      {"declared one byte short", sound, crc, size - 1, inflatedError(size, size - 1)},
      {"declared one byte long", sound, crc, size + 1, inflatedError(size, size + 1)},
      {"declared far short", sound, crc, RawDeflate::inflateAheadFrom,
       inflatedError(RawDeflate::inflateAheadFrom + 1, RawDeflate::inflateAheadFrom)},
      // Bytes after the final block are not part of the stream.
      {"trailing garbage", joined({sound, bytesOf("garbage")}), crc, size, std::nullopt},
  };
  for (const Case& test : cases) {
    // compressedSize is the stream's own length; the offset of 0 is not used by addCopy, which
    // places the entry itself.
    ZipEntry entry{"big.xml", ZipMethod::deflated(),   test.crc, std::int64_t(test.stream.size()),
                   test.size, DOSDateTime::earliest(), 0};
    ZipWriter writer;
    // addCopy writes any stream under any CRC and size without checking, which lets each fault
    // reach the reader.
    writer.addCopy(entry, test.stream);
    const ZipArchive zip(std::move(writer).finished());
    Bytes seen;
    std::optional<ZipError> refusal;
    try {
      zip.contentsInChunks(zip.entries()[0], [&](std::span<const std::uint8_t> piece) {
        seen.insert(seen.end(), piece.begin(), piece.end());
      });
    } catch (const ZipError& error) {
      refusal = error;
    }
    // Compares the whole error, case and text, or both absent.
    EXPECT_EQ(refusal, test.refusal) << test.what << ": " << (refusal ? refusal->text() : "accepted");
    if (!test.refusal) {
      EXPECT_TRUE(seen == payload) << test.what;
    }
  }
}

// An entry counts as sound only once its bytes were inflated whole and matched
// their CRC; an archive holding the very same stored bytes may take that over.
TEST(ZipArchive, SoundOnlyAfterAWholeCheckedExtraction) {
  Bytes payload(3 << 20);
  std::mt19937 random(11);
  for (auto& byte : payload) byte = std::uint8_t("abc <>\n"[random() % 7]);
  const auto archiveOf = [&](const Bytes& text) {
    ZipWriter writer;
    writer.addFile("big.xml", text, ZipWriter::Packing::deflate, DOSDateTime::earliest());
    writer.addFile("b.txt", std::string_view("plain"), ZipWriter::Packing::store, DOSDateTime::earliest());
    return writer.finished();
  };
  const ZipArchive zip(archiveOf(payload));
  const ZipEntry& big = zip.entries()[0];
  const ZipEntry& plain = zip.entries()[1];
  ZipEntry badCRC = big;
  badCRC.crc32 ^= 1;
  // Nothing has been extracted yet.
  EXPECT_FALSE(zip.isKnownSound(big));

  EXPECT_THROW(zip.contentsInChunks(badCRC, [](auto) {}), ZipError);
  // A sink that throws stops the extraction before it is whole, so nothing is marked.
  EXPECT_THROW(zip.contentsInChunks(big, [](auto) { throw std::runtime_error("the reader stopped"); }),
               std::runtime_error);
  EXPECT_FALSE(zip.isKnownSound(big));
  EXPECT_FALSE(zip.isKnownSound(badCRC));

  zip.contentsInChunks(big, [](auto) {});
  zip.contents(plain);
  // The copy shares the state, so it sees what was learnt on `zip`.
  const ZipArchive copy = zip;
  EXPECT_TRUE(copy.isKnownSound(big));
  EXPECT_TRUE(zip.isKnownSound(plain));
  EXPECT_FALSE(zip.isKnownSound(badCRC));

  // The same stored bytes in another archive; and other bytes under the same name.
  const ZipArchive same(archiveOf(payload));
  // Identical bytes in another archive count for nothing until soundness is taken over.
  EXPECT_FALSE(same.isKnownSound(same.entries()[0]));
  const ZipArchive unchecked(archiveOf(payload));
  // `unchecked` never extracted its entry, so it has nothing to pass on.
  EXPECT_FALSE(same.takeSoundness(same.entries()[0], unchecked, unchecked.entries()[0]));
  EXPECT_TRUE(same.takeSoundness(same.entries()[0], zip, big));
  EXPECT_TRUE(same.isKnownSound(same.entries()[0]));
  Bytes changed = payload;
  changed[1000] = 'z';
  const ZipArchive other(archiveOf(changed));
  // One changed byte gives another stream and CRC, so the check does not carry over.
  EXPECT_FALSE(other.takeSoundness(other.entries()[0], zip, big));
  EXPECT_FALSE(other.isKnownSound(other.entries()[0]));
}

// Sizes come from the file: a ten-kilobyte file must not make us allocate gigabytes.
TEST(ZipArchive, RefusesBombsBeforeAllocating) {
  const ZipArchive bomb(readFixture("bomb.zip"));
  ASSERT_EQ(bomb.entries().size(), 40u);
  const ZipError error = extractError(bomb, bomb.entries()[0]);
  EXPECT_EQ(error.kind(), ZipError::Kind::corrupt);
  // The archive opened; the oversized declaration is refused only on extraction, before any memory
  // is set aside for it.
  EXPECT_NE(error.text().find("declares 4000000000 bytes"), std::string::npos) << error.text();
  EXPECT_THROW(bomb.contentsInChunks(bomb.entries()[0], [](auto) {}), ZipError);

  // Honest entries that share one stream add up past the budget.
  const Bytes overlap = readFixture("overlap.zip");
  // The default budget is 4 << 30 = 4,294,967,296 bytes, and the declared sizes together exceed it
  // at opening.
  EXPECT_EQ(openError(overlap), ZipError::unsupported("entries would inflate to more than 4294967296 bytes"));
  // A budget of 8 << 30 lets the same archive open and its entries extract.
  const ZipArchive withLargerBudget(overlap, ZipLimits{std::int64_t(8) << 30});
  EXPECT_EQ(withLargerBudget.contents(withLargerBudget.entries()[5]).size(), 10'000'000u);
}

TEST(ZipArchive, ReadsAnotherProgramsPackage) {
  const ZipArchive zip(readFixture("openpyxl.xlsx"));
  ASSERT_NE(zip.entry("[Content_Types].xml"), nullptr);
  ASSERT_NE(zip.entry("xl/worksheets/sheet1.xml"), nullptr);
  for (const ZipEntry& entry : zip.entries()) {
    // Each inflated length must equal the declared size, for every entry.
    EXPECT_EQ(zip.contents(entry).size(), std::size_t(entry.uncompressedSize)) << entry.name;
  }
}

}  // namespace
}  // namespace tavlo::ZipArchiveTests
