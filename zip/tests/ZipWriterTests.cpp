/*
 * Exercises ZipWriter by building archives and reading them back through ZipArchive, so each
 * writer feature is judged by what a reader recovers. Some tests also inspect raw header bytes at
 * offsets computed from the fixed zip header sizes, which only holds while names carry no extra
 * fields or comments. Others check method choice, incremental preparation, rollback of refused
 * adds, the entry limit, byte-exact copying, and acceptance by unzip and Python's zipfile.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "zip/CRC32.h"
#include "zip/RawDeflate.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::ZipWriterTests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Packing = ZipWriter::Packing;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A fixed seed makes failures reproducible; each draw keeps only its low byte, and such data does
// not shrink under deflate, which forces stored output below.
Bytes randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = std::uint8_t(random());
  return bytes;
}

// General-purpose flags sit little-endian at offset 8 of a central directory header.
std::uint16_t centralFlags(const Bytes& archive, std::size_t directoryOffset) {
  return std::uint16_t(archive[directoryOffset + 8] | archive[directoryOffset + 9] << 8);
}
// External attributes start at offset 38; only the low two bytes are read, which is enough for the
// directory bit.
std::uint32_t centralExternal(const Bytes& archive, std::size_t directoryOffset) {
  return archive[directoryOffset + 38] | archive[directoryOffset + 39] << 8;
}

// Deflate is asked for the first three entries, yet empty and random input come back stored
// because deflating would not shrink them, while an explicit store is kept even for very
// compressible text.
TEST(ZipWriter, PacksOnlyWhatShrinks) {
  ZipWriter writer;
  writer.addFile("empty", Bytes(), Packing::deflate, DOSDateTime::earliest());
  writer.addFile("noise", randomBytes(4096, 1), Packing::deflate, DOSDateTime::earliest());
  writer.addFile("text", std::string(5000, 'a'), Packing::deflate, DOSDateTime::earliest());
  writer.addFile("kept", std::string(5000, 'a'), Packing::store, DOSDateTime::earliest());
  const ZipArchive zip(writer.finished());
  const auto& entries = zip.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].method, ZipMethod::stored());
  // The CRC-32 of no bytes is 0.
  EXPECT_EQ(entries[0].crc32, 0u);
  EXPECT_EQ(entries[1].method, ZipMethod::stored());
  EXPECT_EQ(entries[2].method, ZipMethod::deflated());
  // 5000 copies of one byte deflate to a handful of back-references, far under 100 bytes.
  EXPECT_LT(entries[2].compressedSize, 100);
  EXPECT_EQ(entries[3].method, ZipMethod::stored());
  EXPECT_EQ(zip.contents(entries[2]), bytesOf(std::string(5000, 'a')));
}

TEST(ZipWriter, PreparingInPiecesGivesBackWhatItWasFed) {
  // Text with enough noise that the deflater cannot run on one match.
  Bytes large;
  std::mt19937 random(7);
  // Just over 5 MiB (5 << 20 plus 13), so none of the listed piece sizes divide it and the last
  // piece is always partial.
  while (large.size() < (std::size_t(5) << 20) + 13) {
    const std::string row = "<si><r><t>row " + std::to_string(random() % 100000) + "</t></r></si>";
    large.insert(large.end(), row.begin(), row.end());
  }
  struct Case {
    const char* name;
    Bytes contents;
    std::vector<std::size_t> pieces;
    bool deflated;
  };
  // Piece sizes include a single byte, sizes larger than the whole input, and, for noise, 4999 so
  // one byte is left over; the flag says whether the result should come out deflated.
  const Case cases[] = {
      {"empty", Bytes(), {1}, false},
      {"small", bytesOf(std::string(3000, 'a')), {1, 3}, true},
      {"noise", randomBytes(5000, 3), {1, 4999}, false},
      {"large", large, {1 << 20, 65537, 7, 3 << 20}, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t size : c.pieces) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(size));
      ZipWriter::Preparing preparing;
      // The last piece is clipped to what remains, so every byte is fed exactly once; empty
      // contents append nothing at all.
      for (std::size_t at = 0; at < c.contents.size(); at += size) {
        preparing.append(std::span(c.contents).subspan(at, std::min(size, c.contents.size() - at)));
      }
      // finished is called on an rvalue, consuming the Preparing.
      const ZipWriter::PreparedFile file = std::move(preparing).finished();
      EXPECT_EQ(file.deflated, c.deflated);
      EXPECT_EQ(file.uncompressedSize, std::int64_t(c.contents.size()));
      EXPECT_EQ(file.crc32, CRC32::checksum(c.contents));
      // Deflated output must be smaller and inflate back exactly; otherwise the input bytes
      // themselves must be kept.
      if (file.deflated) {
        EXPECT_LT(file.data.size(), c.contents.size());
        EXPECT_EQ(RawDeflate::inflate(file.data, std::int64_t(c.contents.size())), c.contents);
      } else {
        EXPECT_EQ(file.data, c.contents);
      }
      // The prepared file must also survive being placed in an archive and read back.
      ZipWriter writer;
      writer.addPrepared("part.xml", file, DOSDateTime::earliest());
      const ZipArchive zip(writer.finished());
      EXPECT_EQ(zip.contents(zip.entries().at(0)), c.contents);
    }
  }
}

TEST(ZipWriter, NameFlagsAndDirectories) {
  ZipWriter writer;
  writer.addFile("plain.xml", std::string_view("x"), Packing::store, DOSDateTime::earliest());
  // A name with non-ASCII UTF-8 bytes, nine bytes long like plain.xml.
  writer.addFile("t\xC3\xA4st.xml", std::string_view("x"), Packing::store, DOSDateTime::earliest());
  writer.addDirectory("xl", DOSDateTime::earliest());
  // The first call's entry is named xl/, so adding xl/ again is refused.
  EXPECT_THROW(writer.addDirectory("xl/", DOSDateTime::earliest()), ZipError);
  const Bytes archive = writer.finished();
  const ZipArchive zip(archive);
  ASSERT_EQ(zip.entries().size(), 3u);
  EXPECT_EQ(zip.entries()[2].name, "xl/");
  EXPECT_TRUE(zip.entries()[2].isDirectory());

  // The central directory begins right after the body of local headers and data.
  std::size_t central = writer.body().size();
  EXPECT_EQ(centralFlags(archive, central), 0);
  // Each central header is 46 fixed bytes plus its 9-byte name.
  central += 46 + 9;
  // Bit 11 marks a UTF-8 name and is set only for the non-ASCII one.
  EXPECT_EQ(centralFlags(archive, central), 0x0800);
  central += 46 + 9;
  // 0x10 is the MS-DOS directory attribute.
  EXPECT_EQ(centralExternal(archive, central), 0x10u);
  // The local header carries the same flag.
  const std::size_t secondLocal = 30 + 9 + 1;
  // The second local header follows 30 fixed bytes, the 9-byte name and 1 byte of stored data; its
  // flags sit at offset 6.
  EXPECT_EQ(archive[secondLocal + 6] | archive[secondLocal + 7] << 8, 0x0800);
}

TEST(ZipWriter, FailedAddAppendsNothing) {
  ZipWriter writer;
  writer.addFile("a", std::string_view("1"), Packing::deflate, DOSDateTime::earliest());
  // finished does not end the writer: adds may follow and later calls reflect them.
  const Bytes before = writer.finished();
  try {
    writer.addFile("a", std::string_view("2"), Packing::deflate, DOSDateTime::earliest());
    ADD_FAILURE();
  } catch (const ZipError& error) {
    EXPECT_EQ(error, ZipError::duplicateEntry("a"));
  }
  // A refused add leaves the archive bytes, the count and the name set unchanged.
  EXPECT_EQ(writer.finished(), before);
  EXPECT_EQ(writer.count(), 1);
  EXPECT_EQ(writer.names().size(), 1u);
}

// The reader refuses 0xFFFF entries as zip64, so the writer must stop before
// writing that many; a refused add must not leave its name behind.
TEST(ZipWriter, EveryArchiveItWritesReadsBack) {
  ZipWriter writer;
  // Directories carry no data, which keeps filling the writer to its limit cheap.
  for (int i = 0; i < ZipWriter::maximumEntries; ++i) {
    writer.addDirectory("d" + std::to_string(i), DOSDateTime::earliest());
  }
  try {
    writer.addFile("one-more", std::string_view("x"), Packing::store, DOSDateTime::earliest());
    ADD_FAILURE();
  } catch (const ZipError& error) {
    EXPECT_EQ(error, ZipError::unsupported("zip64"));
  }
  EXPECT_FALSE(writer.names().contains("one-more"));
  const ZipArchive zip(writer.finished());
  // An archive at exactly the limit still reads back.
  EXPECT_EQ(zip.entries().size(), std::size_t(ZipWriter::maximumEntries));
}

TEST(ZipWriter, RoundTripAndCopies) {
  const auto stamp = DOSDateTime::fromFields(2023, 7, 14, 10, 30, 42);
  ZipWriter writer;
  writer.addFile("[Content_Types].xml", std::string(300, 'c'), Packing::deflate, stamp);
  writer.addFile("xl/media/noise.bin", randomBytes(1000, 2), Packing::deflate, stamp);
  writer.addDirectory("docProps", stamp);
  const Bytes first = writer.finished();
  // Repeated finished calls give identical bytes.
  EXPECT_EQ(writer.finished(), first);

  const ZipArchive source(first);
  ZipWriter copier;
  // Each entry is copied from its metadata and compressed bytes; the copy must keep method, sizes,
  // CRC and timestamp.
  for (const ZipEntry& entry : source.entries()) copier.addCopy(entry, source.compressedData(entry));
  const ZipArchive copy(copier.finished());
  ASSERT_EQ(copy.entries().size(), source.entries().size());
  for (std::size_t i = 0; i < copy.entries().size(); ++i) {
    const ZipEntry& a = source.entries()[i];
    const ZipEntry& b = copy.entries()[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.crc32, b.crc32);
    EXPECT_EQ(a.compressedSize, b.compressedSize);
    EXPECT_EQ(a.uncompressedSize, b.uncompressedSize);
    EXPECT_EQ(a.modified, stamp);
    EXPECT_EQ(source.contents(a), copy.contents(b));
  }
  // Copying every entry in order reproduces the whole archive byte for byte, through both the
  // lvalue and the rvalue finished.
  EXPECT_EQ(copier.finished(), first);
  EXPECT_EQ(std::move(copier).finished(), first);
}

// An archive made by another program, copied entry by entry, keeps every
// entry byte for byte.
TEST(ZipWriter, CopiesAnotherProgramsPackageExactly) {
  // The fixture path is built from TAVLO_SOURCE_DIR, so the test finds it from any working
  // directory.
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/zip/tests/fixtures/openpyxl.xlsx", std::ios::binary);
  const ZipArchive source(Bytes(std::istreambuf_iterator<char>(in), {}));
  ZipWriter writer;
  for (const ZipEntry& entry : source.entries()) writer.addCopy(entry, source.compressedData(entry));
  const ZipArchive copy(writer.finished());
  ASSERT_EQ(copy.entries().size(), source.entries().size());
  for (std::size_t i = 0; i < copy.entries().size(); ++i) {
    const ZipEntry& original = source.entries()[i];
    const ZipEntry& copied = copy.entries()[i];
    EXPECT_EQ(copied.name, original.name);
    const auto a = source.compressedData(original);
    const auto b = copy.compressedData(copied);
    // Compressed bytes are compared directly, not just their inflated contents.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << original.name;
    EXPECT_EQ(copy.contents(copied), source.contents(original)) << original.name;
  }
}

// Independent readers accept what we write.
TEST(ZipWriter, OtherToolsAcceptTheArchive) {
  // Without both tools the test is skipped rather than failed.
  if (std::system("command -v unzip >/dev/null 2>&1 && test -x /usr/bin/python3") != 0) {
    GTEST_SKIP() << "unzip or /usr/bin/python3 missing";
  }
  ZipWriter writer;
  writer.addFile("xl/worksheets/sheet1.xml", std::string(20000, 'r'), Packing::deflate,
                 DOSDateTime::earliest());
  writer.addFile("noise.bin", randomBytes(3000, 3), Packing::deflate, DOSDateTime::earliest());
  writer.addFile("t\xC3\xA4st.txt", std::string_view("umlaut"), Packing::store, DOSDateTime::earliest());
  writer.addFile("empty", std::string_view(), Packing::deflate, DOSDateTime::earliest());
  writer.addDirectory("docProps", DOSDateTime::earliest());
  const Bytes archive = writer.finished();

  // The process id in the name keeps concurrent runs from sharing one file.
  const auto path =
      std::filesystem::temp_directory_path() / ("tavzip-" + std::to_string(::getpid()) + ".zip");
  {
    // The inner scope closes the stream so the file is complete before the tools read it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  }
  const std::string quoted = "'" + path.string() + "'";
  // unzip -t checks every entry's CRC and exits 0 only if all pass.
  EXPECT_EQ(std::system(("unzip -tq " + quoted + " >/dev/null").c_str()), 0);
  // testzip returns None only when every entry reads cleanly, and the five names are the four
  // files plus the directory.
  const std::string python =
      "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "sys.exit(1 if z.testzip() is not None or len(z.namelist()) != 5 else 0)\" " +
      quoted;
  EXPECT_EQ(std::system(python.c_str()), 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tavlo::ZipWriterTests
