/*
 * Tests that FontBook turns a resolved font and a pixel size into a QFont, falls back to Linux
 * families or the system font, caches one QFont per family, style and size, and measures text in
 * pixels. Each test gets a fresh FontBook, so size() counts only the entries that test made.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/tests/QtTestApp.h"

namespace tavlo::FontBookTests {
namespace {

class FontBookTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }
  FontBook book;
};

TEST_F(FontBookTests, MappedFamiliesFallToTheirLinuxCounterparts) {
  struct Case {
    const char* name;
    const char* family;
  };
  const Case cases[] = {
      {"Calibri", "Carlito"},           {"Cambria", "Caladea"},        {"Arial", "Liberation Sans"},
      {"微软雅黑", "Noto Sans CJK SC"}, {"宋体", "Noto Serif CJK SC"},
  };
  for (const Case& c : cases) {
    // QFontInfo reports the family Qt actually matched, so this checks the fallback drawn rather
    // than the name asked for.
    EXPECT_EQ(QFontInfo(book.font(ResolvedFont{c.name, 11}, 14)).family().toStdString(), c.family) << c.name;
  }
}

TEST_F(FontBookTests, UnknownFamiliesTakeTheSystemFontWithBoldAndItalicKept) {
  const QFont& font = book.font(ResolvedFont{"No Such Family Anywhere", 11, true, true}, 20);
  EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_NEAR(QFontInfo(font).pixelSize(), 20, 1);
}

TEST_F(FontBookTests, EveryKeyIsCachedOnceAndZoomsAddEntries) {
  const ResolvedFont calibri{"Calibri", 11};
  const QFont* first = &book.font(calibri, 14.666);
  EXPECT_EQ(&book.font(calibri, 14.666), first);
  // 1.5 times the pixel size is a second key, so the count reaches 2; the repeated call above
  // added nothing.
  book.font(calibri, 14.666 * 1.5);
  EXPECT_EQ(book.size(), 2u);
  // Underline and colour are no part of the key; +0 and -0 are one size.
  ResolvedFont underlined = calibri;
  underlined.underline = true;
  underlined.color = {1, 0, 0, 1};
  EXPECT_EQ(&book.font(underlined, 14.666), first);
  EXPECT_EQ(&book.font(calibri, 0.0), &book.font(calibri, -0.0));
}

TEST_F(FontBookTests, MeasuresArePixelsAtNinetySixDpi) {
  const ResolvedFont calibri{"Calibri", 11};
  // Carlito's digits are 0.507 em wide: 7.6 pixels at 11 points, drawn at 15 pixels.
  EXPECT_NEAR(book.digitWidth(calibri), 7.6, 0.05);
  EXPECT_NEAR(book.textWidth("0000000000", calibri), 10 * book.digitWidth(calibri), 0.01);
  // At 30 pixels, about twice the 15-pixel drawing, two digits span roughly four digit widths.
  EXPECT_NEAR(book.width("00", calibri, 30), 4 * book.digitWidth(calibri), 0.05);
  EXPECT_EQ(QFontInfo(book.font(calibri, 14.666)).pixelSize(), 15);
  // A 1000-pixel width holds the six words on one line; 40 pixels forces three or more.
  EXPECT_EQ(book.lineCount("one two three four five six", calibri, 14.666, 1000), 1);
  EXPECT_GE(book.lineCount("one two three four five six", calibri, 14.666, 40), 3);
}

}  // namespace
}  // namespace tavlo::FontBookTests
