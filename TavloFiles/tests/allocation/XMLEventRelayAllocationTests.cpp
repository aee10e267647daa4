// The relay's memory: how much its blocks hold at once, and what happens when
// memory runs out on its scanning thread. A program of its own: it replaces
// the array allocator, which the relay's blocks come from, for everything it
// runs.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/EventLog.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace {

// The size of the relay's blocks; arrays of other sizes are never refused.
constexpr std::size_t blockBytes = 256 * 1024;
// Which block allocation, counted from 1, is refused; 0 refuses none.
std::atomic<int> refusedBlock{0};
std::atomic<int> blocksAllocated{0};
// Bytes held in arrays of a block or more, now and at most.
std::atomic<std::size_t> largeArrayBytes{0};
std::atomic<std::size_t> largeArrayPeak{0};

void* counted(void* bytes) {
  const std::size_t size = malloc_usable_size(bytes);
  if (size < blockBytes) return bytes;
  const std::size_t now = largeArrayBytes.fetch_add(size) + size;
  std::size_t peak = largeArrayPeak.load();
  while (now > peak && !largeArrayPeak.compare_exchange_weak(peak, now)) {
  }
  return bytes;
}

void release(void* bytes) {
  if (bytes == nullptr) return;
  const std::size_t size = malloc_usable_size(bytes);
  if (size >= blockBytes) largeArrayBytes.fetch_sub(size);
  std::free(bytes);
}

}  // namespace

void* operator new[](std::size_t size) {
  if (size == blockBytes && refusedBlock.load() != 0 &&
      blocksAllocated.fetch_add(1) + 1 == refusedBlock.load()) {
    throw std::bad_alloc();
  }
  if (void* bytes = std::malloc(size == 0 ? 1 : size)) return counted(bytes);
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  void* bytes = std::malloc(size == 0 ? 1 : size);
  return bytes != nullptr ? counted(bytes) : nullptr;
}
void operator delete[](void* bytes) noexcept {
  release(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
  release(bytes);
}
void operator delete[](void* bytes, const std::nothrow_t&) noexcept {
  release(bytes);
}

namespace tavlo {
namespace {

// An archive of one deflated part, "s.xml".
ZipArchive deflatedPart(const std::string& xml) {
  ZipWriter writer;
  writer.addFile("s.xml", xml, ZipWriter::Packing::deflate, DOSDateTime::earliest());
  return ZipArchive(writer.finished());
}

// Holds the replaying thread at its first event until the scanning thread has
// asked for its third block (or been refused one before), so that the full
// blocks are not handed back in time to be filled again: a third block is
// always asked for, and refusing it always tried.
class HeldLog : public EventLog {
 public:
  void start(std::string_view name, const XMLAttributes& attributes) override {
    if (events.empty()) {
      const int asked = std::min(3, refusedBlock.load());
      // A guard far above the time a few blocks take to record.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (blocksAllocated.load() < asked && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
      }
    }
    EventLog::start(name, attributes);
  }
};

// Refuses the first block, then the second, and so on until a scan needs no
// more than it was given. How many blocks a scan takes depends on how soon
// the replaying thread hands them back, so each is refused in turn rather
// than a number of them guessed.
TEST(XMLEventRelayAllocation, ARefusedBlockFailsTheScanAfterAPrefixOfItsEvents) {
  // Several blocks' worth of events.
  std::string xml = "<sheetData>";
  for (int row = 1; row <= 50000; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\"><c><v>" + std::to_string(row * 3) + "</v></c></row>";
  }
  xml += "</sheetData>";
  const ZipArchive archive = deflatedPart(xml);
  const ZipEntry& entry = archive.entries()[0];
  EventLog direct;
  XMLScanner::scan(archive, entry, "s.xml", direct);

  int failed = 0;
  bool whole = false;
  for (int refused = 1; !whole && refused <= 1000; ++refused) {
    SCOPED_TRACE(refused);
    HeldLog relayed;
    blocksAllocated = 0;
    refusedBlock = refused;
    try {
      XMLEventRelay::scan(archive, entry, "s.xml", relayed);
      whole = true;
    } catch (const std::bad_alloc&) {
      ++failed;
    }
    refusedBlock = 0;
    if (whole) {
      EXPECT_LT(blocksAllocated.load(), refused);
      EXPECT_EQ(relayed.events, direct.events);
    } else {
      // The event that found no room is not among them.
      ASSERT_LT(relayed.events.size(), direct.events.size());
      EXPECT_TRUE(std::equal(relayed.events.begin(), relayed.events.end(), direct.events.begin()));
    }
  }
  EXPECT_TRUE(whole);
  // The first block is the recorder's own and the second is taken at the
  // first hand-over; any later one is refused after a block was handed over.
  EXPECT_GE(failed, 3);
}

// The last block handed over takes no empty one in its place, which nothing
// would fill: a part that fits in one block needs no second.
TEST(XMLEventRelayAllocation, APartOfOneBlockNeedsNoSecond) {
  std::string xml = "<sheetData>";
  for (int row = 1; row <= 100; ++row) xml += "<row r=\"" + std::to_string(row) + "\"/>";
  xml += "</sheetData>";
  const ZipArchive archive = deflatedPart(xml);
  const ZipEntry& entry = archive.entries()[0];
  EventLog direct;
  XMLScanner::scan(archive, entry, "s.xml", direct);

  EventLog relayed;
  blocksAllocated = 0;
  refusedBlock = 2;
  EXPECT_NO_THROW(XMLEventRelay::scan(archive, entry, "s.xml", relayed));
  refusedBlock = 0;
  EXPECT_EQ(blocksAllocated.load(), 1);
  EXPECT_EQ(relayed.events, direct.events);
}

// Takes its time over every event, so that the scanning thread runs ahead.
class SlowReader : public XMLScanHandler {
 public:
  std::size_t events = 0;
  void start(std::string_view, const XMLAttributes&) override { wait(); }
  void end(std::string_view, std::string_view) override { wait(); }

 private:
  void wait() {
    ++events;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

// However the part is made, the blocks waiting for the reader hold about a
// megabyte; an event larger than that waits alone. A part of elements of a
// megabyte each (attribute and text) would otherwise fill the queue with
// them while the reader is slow.
TEST(XMLEventRelayAllocation, BlocksInFlightAreBoundedInBytes) {
  constexpr std::size_t large = 1 << 20;
  std::string xml = "<a>";
  for (int i = 0; i < 12; ++i) {
    xml += "<b k=\"" + std::string(large, 'k') + "\">" + std::string(large, 't') + "</b>";
  }
  xml += "</a>";
  const ZipArchive archive = deflatedPart(xml);
  xml.clear();
  xml.shrink_to_fit();

  largeArrayPeak = largeArrayBytes.load();
  const std::size_t before = largeArrayBytes.load();
  SlowReader reader;
  XMLEventRelay::scan(archive, archive.entries()[0], "s.xml", reader);
  EXPECT_EQ(reader.events, 26u);
  // The scanning thread's block, the one queued and the reader's, each of one
  // event, and the spares of a block's size.
  EXPECT_LE(largeArrayPeak.load() - before, 3 * (large + 4096) + 4 * blockBytes);
}

}  // namespace
}  // namespace tavlo
