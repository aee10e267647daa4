/*
 * Tests of StyleTable lookups and defaults. formatCode and numberFormatID resolve a style index
 * through cellFormats to a number format id, with a custom code winning over a built-in one and
 * any unknown index or id falling back to General or 0. rowHeight maps a font size to a row
 * height, and defaultRowHeight applies it to the first font only. Equality and hashing must agree,
 * including for colour tints of -0.0 and for a fill with no pattern.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/model/StyleTable.h"

namespace tavlo::StyleTableTests {
namespace {

// Only cellFormats is set, and every other member stays as a default-constructed table has it.
StyleTable tableWithFormats(std::vector<CellFormat> formats) {
  StyleTable table;
  table.cellFormats = std::move(formats);
  return table;
}

TEST(StyleTable, FormatCodeOfAStyle) {
  StyleTable table = tableWithFormats({CellFormat{}, CellFormat{.numberFormatID = 14},
                                       CellFormat{.numberFormatID = 200}, CellFormat{.numberFormatID = 10}});
  EXPECT_EQ(table.formatCode(-1), "General");
  EXPECT_EQ(table.formatCode(4), "General");  // one past the last cell format
  EXPECT_EQ(table.formatCode(1), "yyyy/m/d");
  EXPECT_EQ(table.formatCode(2), "General");  // neither custom nor built in
  EXPECT_EQ(table.formatCode(3), "0.00%");
  table.customNumberFormats[14] = "yyyy-mm-dd";
  EXPECT_EQ(table.formatCode(1), "yyyy-mm-dd");  // a custom entry wins
  EXPECT_EQ(table.numberFormatID(1), 14);
  // A default-constructed table and a negative index both give id 0.
  EXPECT_EQ(StyleTable{}.numberFormatID(0), 0);
  EXPECT_EQ(StyleTable{}.numberFormatID(-7), 0);
}

TEST(StyleTable, RowHeightForFontSize) {
  struct Case {
    double size, height;
  } cases[] = {{8, 12.75},
               {10, 13.5},
               {11, 15.0},
               {12, 16.5},
               {14, 18.75},
               {18, 24.75},
               {20, 27.0},
               {36, 48.75},
               {0, 12.75},
               {-5, 12.75},
               {std::nan(""), 12.75},
               {std::numeric_limits<double>::infinity(), 12.75}};
  // Zero, negative, NaN and infinite sizes all give 12.75, the same height as size 8.
  for (const auto& c : cases) EXPECT_EQ(StyleTable::rowHeight(c.size), c.height) << c.size;
}

TEST(StyleTable, DefaultRowHeightFollowsTheFirstFont) {
  StyleTable table;
  // A default-constructed table gives 15.0, the height of size 11.
  EXPECT_EQ(table.defaultRowHeight(), 15.0);
  table.fonts = {FontStyle{.name = "Arial"}, FontStyle{.size = 40.0}};
  // The first font sets only a name and gives 15.0, which shows the 40-point second font is
  // ignored.
  EXPECT_EQ(table.defaultRowHeight(), 15.0);  // the second font plays no part
  table.fonts.front().size = 20;
  EXPECT_EQ(table.defaultRowHeight(), 27.0);
  // A size that is not a number counts as none, never as a NaN height.
  table.fonts.front().size = std::nan("");
  EXPECT_EQ(table.defaultRowHeight(), 15.0);
  table.fonts = StyleTable::defaultFonts();
  EXPECT_EQ(table.defaultRowHeight(), 15.0);
}

TEST(StyleTable, Defaults) {
  ASSERT_EQ(StyleTable::defaultFills().size(), 2u);
  EXPECT_EQ(StyleTable::defaultFills()[0].pattern, "none");
  EXPECT_EQ(StyleTable::defaultFills()[1].pattern, "gray125");
  ASSERT_EQ(StyleTable::defaultFonts().size(), 1u);
  EXPECT_EQ(StyleTable::defaultFonts()[0], (FontStyle{.name = "Calibri", .size = 11.0}));
  ASSERT_EQ(StyleTable::defaultBorders().size(), 1u);
  EXPECT_EQ(StyleTable::defaultBorders()[0], BorderStyle{});
}

TEST(StyleTable, EqualityAndHash) {
  StyleTable a, b;
  a.customNumberFormats = {{164, "0.0"}, {165, "0.000"}};
  b.customNumberFormats[165] = "0.000";
  b.customNumberFormats[164] = "0.0";
  // The order in which custom formats are inserted does not matter to equality or to the hash.
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<StyleTable>{}(a), std::hash<StyleTable>{}(b));
  a.fonts = {FontStyle{.bold = true}, FontStyle{.italic = true}};
  b.fonts = {FontStyle{.italic = true}, FontStyle{.bold = true}};
  // The font list is compared by position, so the same fonts in another order are unequal.
  EXPECT_NE(a, b);

  // Colours: case, payload and tint all count; -0.0 tint equals 0.
  EXPECT_EQ(StyleColor::rgb("FF0000"), StyleColor::rgb("FF0000", -0.0));
  EXPECT_EQ(std::hash<StyleColor>{}(StyleColor::rgb("FF0000")),
            std::hash<StyleColor>{}(StyleColor::rgb("FF0000", -0.0)));
  EXPECT_NE(StyleColor(StyleColor::Theme{1}), StyleColor(StyleColor::Indexed{1}));
  EXPECT_NE(StyleColor(StyleColor::Theme{1}), StyleColor(StyleColor::Theme{1}, 0.5));
  // A NaN size is unequal even to itself, so such fonts never compare equal.
  EXPECT_NE(FontStyle{.size = std::nan("")}, FontStyle{.size = std::nan("")});
}

// A fill without a pattern is written as the pattern "none": reading that
// back must give an equal fill, or no new package would verify.
TEST(StyleTable, FillWithoutPatternEqualsPatternNone) {
  const FillStyle none{.pattern = "none"};
  EXPECT_EQ(FillStyle{}, none);
  // Equal fills must also hash alike.
  EXPECT_EQ(std::hash<FillStyle>{}(FillStyle{}), std::hash<FillStyle>{}(none));
  EXPECT_NE(FillStyle{}, FillStyle{.pattern = "solid"});
  // Only the missing pattern is treated as "none"; differing foreground colours still make the
  // fills unequal.
  EXPECT_NE(FillStyle{.foreground = StyleColor::rgb("FF0000")},
            (FillStyle{.pattern = "none", .foreground = StyleColor::rgb("00FF00")}));
}

}  // namespace
}  // namespace tavlo::StyleTableTests
