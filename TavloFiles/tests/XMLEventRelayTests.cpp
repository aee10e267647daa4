/*
 * Checks that XMLEventRelay::scan gives a handler the same events, in the same order, and ends
 * with the same failure text as XMLScanner::scan on the same zipped part. Each case builds an
 * archive in memory with ZipWriter and runs both scans through scanned(). It runs each case twice,
 * once with resolves false and once with it true. The cases cover block sizes, malformed or
 * truncated XML, handler exceptions, a corrupted checksum, namespace prefixes, and concurrent
 * relays on the pool.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLEventRelay.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/EventLog.h"
#include "platform/ParallelWork.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

namespace tavlo::XMLEventRelayTests {
namespace {

// What a handler saw and how the scan ended: every event as a line, then the
// failure's text.
struct Outcome {
  std::vector<std::string> events;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

enum class Scan { direct, relayed };

// Both paths get the same archive, entry, part name and EventLog settings, so any difference comes
// from the relay. Any std::exception becomes the failure text.
Outcome scanned(Scan how, const ZipArchive& archive, const ZipEntry& entry, std::size_t throwAt,
                bool resolves = false) {
  EventLog witness(throwAt, resolves);
  Outcome outcome;
  try {
    if (how == Scan::direct) {
      XMLScanner::scan(archive, entry, "xl/worksheets/sheet1.xml", witness);
    } else {
      XMLEventRelay::scan(archive, entry, "xl/worksheets/sheet1.xml", witness);
    }
  } catch (const std::exception& error) {
    outcome.failure = error.what();
  }
  // The events are moved out after the catch, so events recorded before a throw are still
  // compared.
  outcome.events = std::move(witness.events);
  return outcome;
}

// Enough rows that the relay hands over many blocks.
std::string sheetXML(int rows) {
  // Each row has a prefixed r:id attribute with an &amp; entity and inline text with spaces around
  // it.
  std::string xml = "<worksheet xmlns=\"urn:s\" xmlns:r=\"urn:r\"><sheetData>";
  for (int row = 1; row <= rows; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\" t=\"s\"><v>" +
           std::to_string(row * 7) + "</v></c><c r:id=\"x&amp;" + std::to_string(row) + "\"><is><t> t" +
           std::to_string(row) + " </t></is></c></row>";
  }
  return xml + "</sheetData></worksheet>";
}

struct RelayCase {
  const char* what;
  std::string xml;
  // SIZE_MAX goes to EventLog for cases where the handler is not meant to fail.
  std::size_t throwAt = SIZE_MAX;
  bool badChecksum = false;
};

TEST(XMLEventRelay, SameEventsAndSameFailureAsADirectScan) {
  const std::string large = sheetXML(4000);
  const std::string hugeText =
      "<a><b>" + std::string(600 << 10, 'x') + "</b><c k=\"" + std::string(300 << 10, 'v') + "\"/></a>";
  // Lengths and counts on both sides of the largest that one byte records.
  std::string aroundOneByte = "<a>";
  // Name, value and text lengths run from 253 to 257, across 255.
  for (std::size_t length = 253; length <= 257; ++length) {
    aroundOneByte += "<" + std::string(length, 'n') + " v=\"" + std::string(length, 'v') + "\">" +
                     std::string(length, 't') + "</" + std::string(length, 'n') + ">";
  }
  // Attribute counts of 254, 255 and 256 cross the same limit.
  for (int count : {254, 255, 256}) {
    aroundOneByte += "<many";
    for (int i = 0; i < count; ++i) aroundOneByte += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    aroundOneByte += "/>";
  }
  aroundOneByte += "</a>";
  const std::vector<RelayCase> cases = {
      {"many blocks", large},
      {"sizes around one byte", aroundOneByte},
      {"events larger than a block", hugeText},
      {"an empty part element", "<worksheet/>"},
      {"broken after many events", large.substr(0, large.size() * 2 / 3) + "<c></row>"},
      {"truncated part", large.substr(0, large.size() - 100)},
      {"handler fails late", large, 40000},
      {"handler fails at the first event", large, 0},
      {"checksum wrong after every event", large, SIZE_MAX, true},
      {"prefixes bound, rebound and unbound",
       "<a xmlns:p=\"urn:1\"><b p:x=\"1\" xmlns:p=\"urn:2\" q:y=\"2\" xml:space=\"preserve\" z=\"3\"/>"
       "<c p:x=\"4\" a:b:c=\"5\"/></a>"},
  };
  for (const RelayCase& test : cases) {
    SCOPED_TRACE(test.what);
    ZipWriter writer;
    writer.addFile("xl/worksheets/sheet1.xml", test.xml, ZipWriter::Packing::deflate,
                   DOSDateTime::earliest());
    const ZipArchive archive(writer.finished());
    ZipEntry entry = archive.entries()[0];
    // entry is a copy, so flipping the low CRC bit changes only what this scan expects, not the
    // archive's own entry list.
    if (test.badChecksum) entry.crc32 ^= 1;

    // Also for a reader told each prefixed attribute's namespace.
    for (const bool resolves : {false, true}) {
      const Outcome direct = scanned(Scan::direct, archive, entry, test.throwAt, resolves);
      const Outcome relayed = scanned(Scan::relayed, archive, entry, test.throwAt, resolves);
      EXPECT_EQ(relayed.failure, direct.failure) << resolves;
      EXPECT_EQ(relayed.events.size(), direct.events.size()) << resolves;
      // The defaulted == compares both fields. The two checks before it give readable messages
      // when it fails.
      EXPECT_TRUE(relayed == direct) << resolves;
    }
  }
}

TEST(XMLEventRelay, FailuresKeepTheirKind) {
  ZipWriter writer;
  // A lone "<" after a complete worksheet makes the fault come only at the very end.
  writer.addFile("s.xml", sheetXML(5000) + "<", ZipWriter::Packing::deflate, DOSDateTime::earliest());
  const ZipArchive archive(writer.finished());
  EventLog witness;
  try {
    XMLEventRelay::scan(archive, archive.entries()[0], "s.xml", witness);
    ADD_FAILURE() << "scanned";
  } catch (const XLSXError& error) {
    EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
    EXPECT_EQ(error.part(), "s.xml");
  }
  // The handler saw the whole sheet before the fault.
  EXPECT_EQ(witness.events.back(), "-worksheet|");
}

// The handler fails once the scanning thread has filled every block and
// waits for room: the scan stops, and the handler's exception is thrown.
TEST(XMLEventRelay, AHandlerFailingWhileTheScanWaitsForRoom) {
  class LateFailure : public XMLScanHandler {
   public:
    void start(std::string_view, const XMLAttributes&) override {
      // The 200 ms delay on the first start gives the scanning side time to fill its blocks before
      // the handler throws.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      throw std::runtime_error("handler failed");
    }
    void end(std::string_view, std::string_view) override {}
  };
  ZipWriter writer;
  writer.addFile("s.xml", sheetXML(30000), ZipWriter::Packing::deflate, DOSDateTime::earliest());
  const ZipArchive archive(writer.finished());
  LateFailure handler;
  try {
    XMLEventRelay::scan(archive, archive.entries()[0], "s.xml", handler);
    ADD_FAILURE() << "scanned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "handler failed");
  }
}

// Sheets are read on the pool, each relaying its part: more relays at once
// than cores, sharing one archive, each with the events of a scan alone.
TEST(XMLEventRelay, RelayedScansInsideThePool) {
  ZipWriter writer;
  writer.addFile("xl/worksheets/sheet1.xml", sheetXML(1500), ZipWriter::Packing::deflate,
                 DOSDateTime::earliest());
  const ZipArchive archive(writer.finished());
  const ZipEntry& entry = archive.entries()[0];
  const Outcome direct = scanned(Scan::direct, archive, entry, SIZE_MAX);
  // Runs 2 × threadCap relayed scans; the index is ignored and all of them share one archive and
  // entry by reference.
  const std::vector<Outcome> relayed = ParallelWork::map<Outcome>(
      2 * ParallelWork::threadCap,
      [&](std::size_t) { return scanned(Scan::relayed, archive, entry, SIZE_MAX); });
  // Each concurrent result must match the single direct scan exactly.
  for (const Outcome& outcome : relayed) EXPECT_TRUE(outcome == direct);
}

}  // namespace
}  // namespace tavlo::XMLEventRelayTests
