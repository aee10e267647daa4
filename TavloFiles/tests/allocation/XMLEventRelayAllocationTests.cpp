// The relay when memory runs out on its scanning thread. A program of its own:
// it replaces the array allocator, which the relay's blocks come from, for
// everything it runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLScanner.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

// The size of the relay's blocks; arrays of other sizes are never refused.
constexpr std::size_t blockBytes = 256 * 1024;
// Which block allocation, counted from 1, is refused; 0 refuses none.
std::atomic<int> refusedBlock{0};
std::atomic<int> blocksAllocated{0};

}  // namespace

void* operator new[](std::size_t size) {
  if (size == blockBytes && refusedBlock.load() != 0 &&
      blocksAllocated.fetch_add(1) + 1 == refusedBlock.load()) {
    throw std::bad_alloc();
  }
  if (void* bytes = std::malloc(size == 0 ? 1 : size)) return bytes;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete[](void* bytes) noexcept {
  std::free(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
  std::free(bytes);
}
void operator delete[](void* bytes, const std::nothrow_t&) noexcept {
  std::free(bytes);
}

namespace tavlo {
namespace {

class Lines : public XMLScanHandler {
 public:
  std::vector<std::string> events;
  void start(std::string_view name, const XMLAttributes& attributes) override {
    std::string line = "+" + std::string(name);
    for (const XMLAttribute& attribute : attributes) line += " " + std::string(attribute.value);
    events.push_back(std::move(line));
  }
  void end(std::string_view name, std::string_view text) override {
    events.push_back("-" + std::string(name) + "|" + std::string(text));
  }
};

TEST(XMLEventRelayAllocation, ARefusedBlockFailsTheScanAfterAPrefixOfItsEvents) {
  // Several blocks' worth of events.
  std::string xml = "<sheetData>";
  for (int row = 1; row <= 20000; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row * 3) + "</v></c></row>";
  }
  xml += "</sheetData>";
  ZipWriter writer;
  writer.addFile("s.xml", xml, ZipWriter::Packing::deflate, DOSDateTime::earliest());
  const ZipArchive archive(writer.finished());
  const ZipEntry& entry = archive.entries()[0];
  Lines direct;
  XMLScanner::scan(archive, entry, "s.xml", direct);

  // The first block is the recorder's own; later ones are taken as full
  // blocks are handed over.
  for (const int refused : {1, 2, 3, 5}) {
    SCOPED_TRACE(refused);
    Lines relayed;
    blocksAllocated = 0;
    refusedBlock = refused;
    EXPECT_THROW(XMLEventRelay::scan(archive, entry, "s.xml", relayed), std::bad_alloc);
    refusedBlock = 0;
    ASSERT_LE(relayed.events.size(), direct.events.size());
    EXPECT_TRUE(std::equal(relayed.events.begin(), relayed.events.end(), direct.events.begin()));
  }
}

}  // namespace
}  // namespace tavlo
