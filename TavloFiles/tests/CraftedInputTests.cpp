// Damaged and crafted packages: whatever the bytes, opening, extracting,
// scanning and splitting end in a result or a typed error, never a crash, a
// hang or a runaway allocation (these tests also run under the sanitizers).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "TavloFiles/CustomPropertiesPart.h"
#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/tests/DamagedText.h"

namespace tavlo::CraftedInputTests {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the zip fixture whole in binary mode as the starting point for every mutation.
Bytes fixture() {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/zip/tests/fixtures/openpyxl.xlsx", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Ignores every event, so scanning only exercises the parse itself.
struct Discard : XMLScanHandler {
  void start(std::string_view, const XMLAttributes&) override {}
  void end(std::string_view, std::string_view) override {}
};

// Makes 1 to 8 edits: a random byte, a single flipped bit, a byte set to 0xFF or 0x00, or a
// truncation. Truncation ends the edits and keeps at least one byte.
void mutate(Bytes& bytes, std::mt19937& random) {
  const int edits = 1 + int(random() % 8);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0:
        bytes[at] = std::uint8_t(random());
        break;
      case 1:
        bytes[at] ^= std::uint8_t(1u << (random() % 8));
        break;
      case 2:
        bytes[at] = std::uint8_t(random() % 2 ? 0xFF : 0x00);
        break;
      default:
        bytes.resize(std::max<std::size_t>(1, at));
        return;
    }
  }
}

TEST(CraftedInput, DamagedPackagesFailCleanly) {
  const Bytes original = fixture();
  // A fixed seed makes the 1,500 damaged packages the same on every run.
  std::mt19937 random(1234);
  int opened = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes bytes = original;
    mutate(bytes, random);
    try {
      const OPCPackage package(std::move(bytes));
      ++opened;
      for (const ZipEntry& entry : package.zip().entries()) {
        // Each entry's scan and extraction are caught separately, so one bad entry does not stop
        // checks on the others.
        try {
          Discard discard;
          package.scan(entry.name, discard);
        } catch (const XLSXError&) {
        }
        try {
          const auto fragments = XMLFragments::fromData(package.data(entry.name));
          if (fragments) fragments->data();
        } catch (const XLSXError&) {
        }
      }
    } catch (const XLSXError&) {
    }
  }
  // Enough mutated packages must still open for the per-entry code to be reached at all.
  EXPECT_GT(opened, 100);
}

TEST(CraftedInput, DamagedXMLSplitsOrFails) {
  const std::string part =
      "<?xml version=\"1.0\"?><Properties xmlns:vt=\"urn:vt\"><property pid=\"2\" name=\"a&amp;b\">"
      "<vt:lpwstr>x_x0041_<![CDATA[<y>]]></vt:lpwstr></property><!-- c --><?pi x?></Properties>";
  std::mt19937 random(99);
  // None of these calls sits inside a try, so any exception thrown by them fails the test; results
  // other than the fragments are discarded.
  for (int round = 0; round < 20000; ++round) {
    const std::string text = damagedText(part, random);
    if (const auto fragments = XMLFragments::fromData(text)) {
      const std::string joined = fragments->text();
      // The joined fragments must still contain the root's start tag.
      ASSERT_NE(joined.find(fragments->rootStart), std::string::npos);
    }
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    CustomProperties::mergingAIProperties({{"Tavlo.AI.1", "v"}}, bytes);
    XMLFragments::attribute("name", text);
    XMLFragments::settingAttribute("pid", "3", text);
    XMLFragments::decodeEntities(text);
    XMLFragments::decodeHexEscapes(text);
  }
}

}  // namespace
}  // namespace tavlo::CraftedInputTests
