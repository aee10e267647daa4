/*
 * Tests that CellTextLimit, fed a text in pieces through append, keeps at most 32,767 UTF-16 units
 * without splitting a character, and that cut reports whether anything was dropped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TavloFiles/CellTextLimit.h"

namespace tavlo::CellTextLimitTests {
namespace {

std::string times(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// A text is cut at 32,767 UTF-16 units, between characters, however the
// reading hands it over.
TEST(CellTextLimit, CutsAtTheUnitsOfACellInPiecesOfAnySize) {
  // Widths traced: "é" is one unit in two bytes, so 32,767 of them keep 65,534 bytes. The emoji is
  // two units, so 32,765 "a" plus one emoji just fits. 32,766 "a" plus one emoji would need 32,768
  // units, so the emoji is dropped whole.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two units in four bytes
  struct Case {
    std::string text;
    std::size_t keptBytes;
    bool cut;
  };
  const std::vector<Case> cases = {
      {times("a", 32767), 32767, false},
      {times("a", 40000), 32767, true},
      {times("\xC3\xA9", 20000), 40000, false},
      {times("\xC3\xA9", 32767) + "a", 65534, true},
      {times("\xE4\xB8\xAD", 33000), 3 * 32767, true},
      {times("a", 32765) + emoji, 32769, false},
      {times("a", 32766) + emoji, 32766, true},
      {times(emoji, 16384), 4 * 16383, true},
  };
  for (const Case& c : cases) {
    // Pieces of 1 and 5 bytes split multibyte characters across calls; the last size hands over
    // the whole text at once.
    for (const std::size_t size : {std::size_t(1), std::size_t(5), std::size_t(4096), c.text.size()}) {
      CellTextLimit limit;
      std::string kept;
      for (std::size_t at = 0; at < c.text.size(); at += size)
        limit.append(kept, std::string_view(c.text).substr(at, size));
      EXPECT_EQ(kept, c.text.substr(0, c.keptBytes)) << c.text.size() << " bytes in pieces of " << size;
      EXPECT_EQ(limit.cut(), c.cut) << c.text.size() << " bytes in pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace tavlo::CellTextLimitTests
