/*
 * Checks UUID generation, text form and parsing. Random identifiers must carry version digit 4 and
 * a variant digit of 8, 9, A or B, print as 36 upper-case characters, and parse back to an equal
 * value. parse must accept either case but reject any text that departs from the exact hyphenated
 * layout.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/UUID.h"

namespace tavlo::UUIDTests {
namespace {

TEST(UUIDTests, RandomIsVersion4InUpperCaseAndRoundTrips) {
  std::set<UUID> seen;
  for (int i = 0; i < 50; ++i) {
    UUID id = UUID::random();
    std::string text = id.text();
    ASSERT_EQ(text.size(), 36u);
    // Hyphens sit at offsets 8, 13 and 18, so 14 and 19 are the first hex digits of the third and
    // fourth groups.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    EXPECT_EQ(UUID::parse(text), id);
    seen.insert(id);
  }
  // Fifty distinct entries in the set show the generator produced no repeat within these draws.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(UUIDTests, ParseAcceptsEitherCaseAndWritesUpperCase) {
  auto id = UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  // bytes() follows the text order: the first pair of hex digits is byte 0 and the last pair is
  // byte 15.
  EXPECT_EQ(id->bytes()[0], 0x0A);
  EXPECT_EQ(id->bytes()[15], 0x4D);
}

TEST(UUIDTests, ParseRefusesAnythingButTheExactLayout) {
  for (const char* text : {
           "",
           "0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D",        // no hyphens
           "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}",  // braces
           "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4",     // short
           "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D0",   // long
           "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G",    // not hex
           "0A1B2C3-D4E5F-4A6B-8C7D-9E0F1A2B3C4D",    // hyphen moved
           " 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4",    // leading space
           "0A1B2C3D-4E5F-4A6B-8C7D+9E0F1A2B3C4D",    // wrong separator
       }) {
    // parse signals refusal through a result that tests false, and the outer loop tries each
    // malformed spelling in turn.
    EXPECT_FALSE(UUID::parse(text)) << text;
  }
}

}  // namespace
}  // namespace tavlo::UUIDTests
