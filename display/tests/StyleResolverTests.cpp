/*
 * Tests StyleResolver, which turns a StyleTable's cell formats, with their font, fill and border
 * indices, into one ResolvedStyle per format, resolving colours against the default theme. Indices
 * past a list fall back to a default instead of failing, and alignment, fill and border names are
 * matched exactly. FontMapping, tested last, maps a font family name to an ordered list of family
 * names to try.
 */
#include <gtest/gtest.h>

#include "display/FontMapping.h"
#include "display/StyleResolver.h"

namespace tavlo::StyleResolverTests {
namespace {

// Every resolver in these tests uses the default theme colours.
StyleResolver resolve(const StyleTable& table) {
  return StyleResolver(table, Workbook::defaultThemeColors());
}

// Builds a format that points at the given font, fill and border entries.
CellFormat format(int font, int fill, int border) {
  CellFormat f;
  f.fontID = font;
  f.fillID = fill;
  f.borderID = border;
  return f;
}

TEST(StyleResolverTests, EmptyTableGivesOneDefaultStyle) {
  const StyleResolver resolver = resolve(StyleTable{});
  // An empty table still yields one style, so index 0 resolves.
  ASSERT_EQ(resolver.styles().size(), 1u);
  const ResolvedStyle& style = resolver.style(0);
  EXPECT_EQ(style.font, (ResolvedFont{"Calibri", 11, false, false, false, false, RGBAColor::black()}));
  EXPECT_FALSE(style.fill);
  EXPECT_FALSE(style.left || style.right || style.top || style.bottom);
  EXPECT_EQ(style.horizontal, HorizontalAlignment::general);
  EXPECT_EQ(style.vertical, VerticalAlignment::bottom);
  EXPECT_FALSE(style.wrapText);
  EXPECT_EQ(style.formatCode, "General");
  EXPECT_EQ(resolver.baseFontSize(), 11);

  StyleTable custom;
  // A custom format under id 0 replaces "General" as the code of the default style.
  custom.customNumberFormats[0] = "0.0";
  EXPECT_EQ(resolve(custom).style(0).formatCode, "0.0");
}

TEST(StyleResolverTests, IndicesOutsideTheListGiveTheFirstStyle) {
  StyleTable table;
  table.cellFormats = {CellFormat{}, CellFormat{}};
  table.cellFormats[0].wrapText = true;
  const StyleResolver resolver = resolve(table);
  // Both -1 and 2 lie outside the two formats and give format 0, recognised here by its wrap flag.
  EXPECT_TRUE(resolver.style(-1).wrapText);
  EXPECT_TRUE(resolver.style(2).wrapText);
  EXPECT_FALSE(resolver.style(1).wrapText);
}

TEST(StyleResolverTests, FontsTakeNameAndSizeFromTheDefaultButNotFlags) {
  StyleTable table;
  FontStyle first{"Arial", std::nullopt, true};
  // The 8-digit text has its leading byte dropped, leaving 0000FF, which is blue.
  first.color = StyleColor::rgb("FF0000FF");
  FontStyle named{"宋体"};
  named.color = StyleColor(StyleColor::Theme{99});  // unresolvable: the default font's colour
  table.fonts = {first, named};
  // Font index 7 is past the two fonts.
  table.cellFormats = {format(0, 0, 0), format(1, 0, 0), format(7, 0, 0)};
  const StyleResolver resolver = resolve(table);
  const RGBAColor blue{0, 0, 1, 1};
  // Unset name and size come from the default, 11 here, but bold and the other flags are not
  // copied, so the second font is not bold. The first font in the table acts as the default: its
  // blue stands in for the unresolvable theme colour, and past the end it is returned whole.
  EXPECT_EQ(resolver.style(0).font, (ResolvedFont{"Arial", 11, true, false, false, false, blue}));
  EXPECT_EQ(resolver.style(1).font, (ResolvedFont{"宋体", 11, false, false, false, false, blue}));
  EXPECT_EQ(resolver.style(2).font,
            resolver.style(0).font);  // past the end: the default font, flags included
}

TEST(StyleResolverTests, FillsBlendTheirForegroundWithWhite) {
  StyleTable table;
  FillStyle solidNoColour{"solid"};
  FillStyle gray125{"gray125", StyleColor::rgb("FF0000")};
  FillStyle unknown{"darkVertical", StyleColor::rgb("000000")};
  FillStyle none{"none", StyleColor::rgb("FF0000")};
  FillStyle absent{std::nullopt, StyleColor::rgb("FF0000")};
  table.fills = {solidNoColour, gray125, unknown, none, absent};
  for (int i = 0; i < 6; ++i) table.cellFormats.push_back(format(0, i, 0));
  const StyleResolver resolver = resolve(table);
  // A solid fill with no colour is black.
  EXPECT_EQ(resolver.style(0).fill, RGBAColor::black());
  // gray125 keeps 12.5% of the foreground over white, so green and blue are 1 - 0.125 = 0.875. The
  // unknown pattern blends half and half, so black gives 0.5.
  EXPECT_EQ(resolver.style(1).fill, (RGBAColor{1, 0.875, 0.875, 1}));
  EXPECT_EQ(resolver.style(2).fill, (RGBAColor{0.5, 0.5, 0.5, 1}));
  // "none", an absent pattern and a fill index past the list all give no fill.
  EXPECT_EQ(resolver.style(3).fill, std::nullopt);
  EXPECT_EQ(resolver.style(4).fill, std::nullopt);
  EXPECT_EQ(resolver.style(5).fill, std::nullopt);  // fill index past the end
}

TEST(StyleResolverTests, BorderEdgesByStyleName) {
  StyleTable table;
  BorderStyle border;
  border.left = BorderEdge{"thin"};
  border.right = BorderEdge{"mediumDashDot", StyleColor::rgb("00FF00")};
  border.top = BorderEdge{"none", StyleColor::rgb("00FF00")};
  border.bottom = BorderEdge{"wavy"};
  BorderStyle doubled;
  doubled.bottom = BorderEdge{"double"};
  table.borders = {border, doubled};
  table.cellFormats = {format(0, 0, 0), format(0, 0, 1), format(0, 0, 5)};
  const StyleResolver resolver = resolve(table);
  const ResolvedStyle& style = resolver.style(0);
  // "thin" gives width 1, solid, and "mediumDashDot" gives width 2, dashed; an edge with no colour
  // is black. "none" and the unknown "wavy" give no edge, even with a colour set.
  EXPECT_EQ(style.left, (ResolvedEdge{1, ResolvedEdge::Pattern::solid, RGBAColor::black()}));
  EXPECT_EQ(style.right, (ResolvedEdge{2, ResolvedEdge::Pattern::dashed, RGBAColor{0, 1, 0, 1}}));
  EXPECT_EQ(style.top, std::nullopt);
  EXPECT_EQ(style.bottom, std::nullopt);
  // "double" gives width 3 with the doubled pattern; a border index past the list gives no edges.
  EXPECT_EQ(resolver.style(1).bottom, (ResolvedEdge{3, ResolvedEdge::Pattern::doubled, RGBAColor::black()}));
  EXPECT_FALSE(resolver.style(2).left);
}

TEST(StyleResolverTests, AlignmentsMatchExactly) {
  StyleTable table;
  CellFormat exact, capital, unknown;
  exact.horizontalAlignment = "centerContinuous";
  exact.verticalAlignment = "top";
  exact.wrapText = true;
  capital.horizontalAlignment = "Center";
  unknown.verticalAlignment = "middle";
  table.cellFormats = {exact, capital, unknown};
  const StyleResolver resolver = resolve(table);
  // Names match exactly: "Center" falls back to general and the unknown "middle" to bottom.
  // rawValue maps an alignment back to its text.
  EXPECT_EQ(resolver.style(0).horizontal, HorizontalAlignment::centerContinuous);
  EXPECT_EQ(resolver.style(0).vertical, VerticalAlignment::top);
  EXPECT_TRUE(resolver.style(0).wrapText);
  EXPECT_EQ(resolver.style(1).horizontal, HorizontalAlignment::general);
  EXPECT_EQ(resolver.style(2).vertical, VerticalAlignment::bottom);
  EXPECT_EQ(rawValue(HorizontalAlignment::distributed), "distributed");
}

TEST(StyleResolverTests, EqualStylesHashAlike) {
  StyleTable table;
  table.cellFormats = {CellFormat{}, CellFormat{}};
  const StyleResolver resolver = resolve(table);
  // Equal styles also hash alike, so they can serve as keys in hashed containers.
  EXPECT_EQ(resolver.style(0), resolver.style(1));
  EXPECT_EQ(std::hash<ResolvedStyle>{}(resolver.style(0)), std::hash<ResolvedStyle>{}(resolver.style(1)));
}

TEST(FontMappingTests, CandidatesByExactFamilyName) {
  // A known family gives its substitutes in order, and for the non-Latin name the first candidate
  // is a Latin family name, not the name itself. Lookup is exact, so a lowercase or unknown name
  // yields only itself.
  const auto simsun = FontMapping::candidates("宋体");
  ASSERT_GE(simsun.size(), 3u);
  EXPECT_EQ(simsun[0], "SimSun");
  EXPECT_EQ(simsun[1], "Songti SC");
  EXPECT_EQ(simsun[2], "Noto Serif CJK SC");
  EXPECT_EQ(FontMapping::candidates("Calibri"),
            (std::vector<std::string>{"Calibri", "Helvetica Neue", "Carlito"}));
  EXPECT_EQ(FontMapping::candidates("Arial").back(), "Liberation Sans");
  EXPECT_EQ(FontMapping::candidates("calibri"), (std::vector<std::string>{"calibri"}));
  EXPECT_EQ(FontMapping::candidates("Comic Sans MS"), (std::vector<std::string>{"Comic Sans MS"}));
}

}  // namespace
}  // namespace tavlo::StyleResolverTests
