// Small packages whose parts inflate to a lot of text: opening them, asking
// for a sheet's structure lock, asking whether a sheet may be renamed and
// saving the rename must hold about what one piece of a part takes, never the
// part itself. A program of its own: it replaces the
// allocator to count the bytes held at once.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "TavloFiles/tests/TestPackages.h"

namespace {

std::atomic<std::size_t> heldBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* counted(void* bytes) {
  if (bytes == nullptr) throw std::bad_alloc();
  const std::size_t now = heldBytes.fetch_add(malloc_usable_size(bytes)) + malloc_usable_size(bytes);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return bytes;
}

void release(void* bytes) {
  if (bytes == nullptr) return;
  heldBytes.fetch_sub(malloc_usable_size(bytes));
  std::free(bytes);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size) {
  return counted(std::malloc(size == 0 ? 1 : size));
}
void operator delete(void* bytes) noexcept {
  release(bytes);
}
void operator delete(void* bytes, std::size_t) noexcept {
  release(bytes);
}
void operator delete[](void* bytes) noexcept {
  release(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
  release(bytes);
}

namespace tavlo {
namespace {

using namespace tavlo::testing;

constexpr std::size_t partBytes = std::size_t(48) << 20;
// A few pieces of a part, far below the part itself.
constexpr std::size_t heldAtMost = std::size_t(12) << 20;

// The most bytes held at once while `work` runs, above those held before it.
template <typename Work>
std::size_t peakDuring(Work&& work) {
  const std::size_t before = heldBytes.load();
  peakBytes = before;
  work();
  return peakBytes.load() - before;
}

const std::string oneCell = "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>";

TEST(CraftedPartAllocation, SpacesBetweenRowsAreNotKept) {
  const auto bytes = dataAndOther(worksheet(oneCell + std::string(partBytes, ' ')), worksheet(oneCell));
  std::optional<XLSXDocument> document;
  EXPECT_LT(peakDuring([&] { document = XLSXReader::readDocument(bytes); }), heldAtMost);
  EXPECT_EQ(document->workbook.sheet(0).cells.count(), 1);
}

TEST(CraftedPartAllocation, StructureLockReadsLargePartsInPieces) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<StructureLock> dataLock;
  };
  const std::string huge(partBytes, ' ');
  const std::vector<Case> cases = {
      {"a part nothing reads",
       dataAndOther(worksheet(oneCell), worksheet(oneCell),
                    {{"xl/extra/item1.xml", "<x>" + huge + "Data!A1</x>"}}),
       StructureLock::referencedElsewhere("xl/extra/item1.xml")},
      {"spaces among its own cells", dataAndOther(worksheet(oneCell + huge), worksheet(oneCell)),
       std::nullopt},
      {"spaces in another sheet",
       dataAndOther(worksheet(oneCell), worksheet(oneCell, "<extLst>" + huge + "</extLst>")), std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const XLSXDocument document = XLSXReader::readDocument(test.bytes);
    std::optional<StructureLock> lock;
    EXPECT_LT(peakDuring([&] { lock = document.source.structureLock(1); }), heldAtMost);
    EXPECT_EQ(lock, test.dataLock);
  }
}

// A part too large to rewrite whole that names a sheet keeps that sheet's
// name; one that names no sheet is only searched, however large.
TEST(CraftedPartAllocation, RenamingReadsLargePartsInPieces) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::map<std::int64_t, std::string> unrewritable;
  };
  const std::string huge(partBytes, ' ');
  const std::string tooLarge(SheetReferences::largestRewrittenPart, ' ');
  const std::vector<Case> cases = {
      {"a part nothing reads",
       dataAndOther(worksheet(oneCell), worksheet(oneCell), {{"xl/extra/item1.xml", "<x>" + huge + "</x>"}}),
       {}},
      {"a chart too large to rewrite",
       dataAndOther(
           worksheet(oneCell), worksheet(oneCell),
           {{"xl/charts/chart1.xml", "<c:chartSpace>" + tooLarge + "<c:f>Data!A1</c:f></c:chartSpace>"}}),
       {{1, "xl/charts/chart1.xml"}}},
      {"spaces in another sheet",
       dataAndOther(worksheet(oneCell), worksheet(oneCell, "<extLst>" + huge + "</extLst>")),
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const XLSXDocument document = XLSXReader::readDocument(test.bytes);
    std::map<std::int64_t, std::string> unrewritable;
    EXPECT_LT(peakDuring([&] { unrewritable = SheetReferences::unrewritableReferences(document.source); }),
              heldAtMost);
    EXPECT_EQ(unrewritable, test.unrewritable);

    Workbook renamed = document.workbook;
    renamed.renameSheet(0, "Renamed");
    const auto now = std::chrono::system_clock::from_time_t(1718000000);
    EXPECT_LT(peakDuring([&] { XLSXWriter::write(renamed, &document.source, &document.workbook, now); }),
              heldAtMost);
  }
}

}  // namespace
}  // namespace tavlo
