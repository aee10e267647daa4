#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TavloFiles/TextInterner.h"

namespace tavlo::TextInternerTests {
namespace {

// Enough distinct texts to grow the table several times and then to pass the
// number it remembers: every text comes back equal, and each one met while
// there was room comes back as the very same text.
TEST(TextInterner, RepeatedTextsComeBackAsTheSameText) {
  TextInterner texts;
  std::vector<SharedText> first;
  for (int i = 0; i < 70'000; ++i) first.push_back(texts.text("t" + std::to_string(i)));
  for (int i = 0; i < 70'000; ++i) {
    const SharedText again = texts.text("t" + std::to_string(i));
    ASSERT_EQ(again.view(), "t" + std::to_string(i));
    if (i < 65'536) {
      ASSERT_EQ(&again.str(), &first[i].str()) << i;
    }
  }
  // Past the bound a new text is still handed out, only not remembered.
  EXPECT_NE(&texts.text("t69999").str(), &first[69'999].str());
}

// Byte for byte: canonically equal texts in other forms, texts that differ
// only in letter case or length, and the empty text each stay what they are.
TEST(TextInterner, OnlyIdenticalBytesShare) {
  TextInterner texts;
  const SharedText composed = texts.text("\xC3\xA9");  // é as one code point
  const SharedText decomposed = texts.text("e\xCC\x81");
  EXPECT_EQ(composed.view(), "\xC3\xA9");
  EXPECT_EQ(decomposed.view(), "e\xCC\x81");
  EXPECT_EQ(composed, decomposed);  // equal as texts, held apart
  EXPECT_NE(&composed.str(), &decomposed.str());
  EXPECT_EQ(texts.text("Berlin").view(), "Berlin");
  EXPECT_EQ(texts.text("berlin").view(), "berlin");
  EXPECT_EQ(texts.text("Berli").view(), "Berli");
  EXPECT_TRUE(texts.text("").empty());
  // Long texts are not remembered, yet come back whole.
  const std::string longText(300, 'x');
  EXPECT_EQ(texts.text(longText).view(), longText);
  EXPECT_NE(&texts.text(longText).str(), &texts.text(longText).str());
}

}  // namespace
}  // namespace tavlo::TextInternerTests
