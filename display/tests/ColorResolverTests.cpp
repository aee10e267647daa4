/*
 * Tests how ColorResolver turns style colours (theme slot, palette index, literal hex or
 * automatic) into RGBA values, using an optional fallback when nothing resolves, and how tints and
 * number-format colours are computed. RGBAColor::fromHex parses both the theme list and literal
 * colours, so its accepted forms are checked first. Tinted results are compared with a small
 * tolerance because they come from floating-point HSL arithmetic.
 */
#include <gtest/gtest.h>

#include "core/model/Workbook.h"
#include "display/ColorResolver.h"

namespace tavlo::ColorResolverTests {
namespace {

// Channels may differ by 1e-9 from rounding in the tint maths; alpha is compared exactly.
void expectNear(const std::optional<RGBAColor>& actual, RGBAColor expected) {
  ASSERT_TRUE(actual.has_value());
  EXPECT_NEAR(actual->red, expected.red, 1e-9);
  EXPECT_NEAR(actual->green, expected.green, 1e-9);
  EXPECT_NEAR(actual->blue, expected.blue, 1e-9);
  EXPECT_EQ(actual->alpha, expected.alpha);
}

TEST(RGBAColorTests, ParsesSixOrEightDigitsOnly) {
  // Each channel is its byte divided by 255, and alpha is always 1.
  const RGBAColor expected{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 1};
  EXPECT_EQ(RGBAColor::fromHex("FF336699"), expected);
  EXPECT_EQ(RGBAColor::fromHex("00336699"), expected);  // alpha byte ignored
  EXPECT_EQ(RGBAColor::fromHex("336699"), expected);
  EXPECT_EQ(RGBAColor::fromHex("aBcDeF"), (RGBAColor{0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 1}));
  // Rejected: a leading '#', sign or space, five or seven digits, a non-hex digit and the empty
  // string.
  for (const char* bad : {"#336699", "33669", "GG3366", "", "+33669", "3366990", " 336699"}) {
    EXPECT_FALSE(RGBAColor::fromHex(bad).has_value()) << bad;
  }
}

TEST(ColorResolverTests, ThemeIndicesSwapTheFirstFourSlots) {
  const ColorResolver colours(Workbook::defaultThemeColors());
  // Dereferences the parse, so only valid hex may be passed.
  const auto rgb = [](const char* hex) { return *RGBAColor::fromHex(hex); };
  // Style indices 0 to 3 read the theme in swapped pairs; from index 4 on, each reads its own
  // slot.
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{0}), std::nullopt), rgb("FFFFFF"));
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{1}), std::nullopt), rgb("000000"));
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{2}), std::nullopt), rgb("E7E6E6"));
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{3}), std::nullopt), rgb("44546A"));
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{4}), std::nullopt), rgb("4472C4"));
  // Outside the theme: the fallback, and the tint is not applied to it.
  const RGBAColor fallback = rgb("123456");
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{12}, 0.5), fallback), fallback);
  // A negative theme index also falls back.
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{-1}), fallback), fallback);
  // An rgb text that does not parse falls back too, again without the tint.
  EXPECT_EQ(colours.resolve(StyleColor::rgb("nonsense", 0.5), fallback), fallback);
  EXPECT_EQ(colours.resolve(std::nullopt, fallback), fallback);
}

TEST(ColorResolverTests, UnparsableThemeTextsAreDroppedAndLaterSlotsMoveUp) {
  // The middle text fails to parse and is dropped, not kept as an empty slot.
  const ColorResolver colours({"000000", "bad", "FF0000"});
  ASSERT_EQ(colours.theme().size(), 2u);
  // Style index 0 means slot 1, which is now the red one.
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Theme{0}), std::nullopt), RGBAColor::fromHex("FF0000"));
}

TEST(ColorResolverTests, IndexedColoursAndTints) {
  const ColorResolver colours(Workbook::defaultThemeColors());
  const RGBAColor grey{0.5, 0.5, 0.5, 1};
  // Both lines expect mid grey, which a 0.5 tint gives from black: lightness 0 rises to 0.5.
  expectNear(colours.resolve(StyleColor(StyleColor::Indexed{64}, 0.5), std::nullopt), grey);
  expectNear(colours.resolve(StyleColor(StyleColor::Indexed{80}, 0.5), RGBAColor::black()), grey);
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Indexed{65}), std::nullopt), RGBAColor::white());
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Indexed{16}), std::nullopt), RGBAColor::fromHex("800000"));
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Indexed{63}), std::nullopt), RGBAColor::fromHex("333333"));
  // A negative index with no fallback resolves to nothing.
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Indexed{-3}), std::nullopt), std::nullopt);
  // Automatic has no colour of its own: it yields the fallback, or nothing without one.
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Automatic{}), std::nullopt), std::nullopt);
  EXPECT_EQ(colours.resolve(StyleColor(StyleColor::Automatic{}), RGBAColor::white()), RGBAColor::white());
}

TEST(ColorResolverTests, TintWorksInHSL) {
  // Negative tints scale lightness down: white at -0.25 goes from 1 to 0.75. Positive tints move
  // lightness toward 1: pure red has lightness 0.5, and 0.5 × 0.6 + 0.4 = 0.7 gives {1, 0.4, 0.4}.
  // A tint of -1 leaves lightness 0, which is black.
  expectNear(ColorResolver::applyTint(RGBAColor::white(), -0.25), {0.75, 0.75, 0.75, 1});
  expectNear(ColorResolver::applyTint({1, 0, 0, 1}, 0.4), {1, 0.4, 0.4, 1});
  expectNear(ColorResolver::applyTint({1, 0, 0, 1}, -1), {0, 0, 0, 1});
  // Hue survives a tint: a blue-green stays blue-green.
  expectNear(ColorResolver::applyTint({0, 0.5, 1, 0.3}, 0), {0, 0.5, 1, 1});
  // Theme accents with the tints files store, one per hue branch (red, green
  // or blue largest); references from an independent HLS implementation.
  struct Case {
    const char* hex;
    double tint;
    RGBAColor expected;
  };
  const Case cases[] = {
      {"ED7D31", 0.3999755851924192, {0.9576453354253472, 0.6941052002941746, 0.5152743943123074, 1}},
      {"ED7D31", -0.249977111117893, {0.7736055413406551, 0.353004470320493, 0.06759660069966889, 1}},
      {"70AD47", 0.3999755851924192, {0.6613941296572843, 0.817871084891418, 0.5562210941720468, 1}},
      {"70AD47", -0.249977111117893, {0.329421817861945, 0.5088390579474688, 0.20882990239462584, 1}},
      {"4472C4", 0.3999755851924192, {0.559982095807774, 0.66822179416522, 0.8611708216719717, 1}},
      {"4472C4", -0.249977111117893, {0.1862323691571448, 0.33143048748305426, 0.5902619158031542, 1}},
  };
  for (const Case& c : cases) {
    // Labels any failure with the accent's hex text.
    SCOPED_TRACE(c.hex);
    expectNear(ColorResolver::applyTint(*RGBAColor::fromHex(c.hex), c.tint), c.expected);
  }
}

TEST(ColorResolverTests, NumberFormatColours) {
  // Colour names match case-sensitively, and only known names resolve.
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::named("Red")), RGBAColor::fromHex("FF0000"));
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::named("red")), std::nullopt);
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::named("Orange")), std::nullopt);
  // 57 gives black and 58 white, while 59 resolves to nothing; lower indices map into the palette,
  // such as 10 to 008000 and 56 to 333333.
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(57)), RGBAColor::black());
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(58)), RGBAColor::white());
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(1)), RGBAColor::black());
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(10)), RGBAColor::fromHex("008000"));
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(56)), RGBAColor::fromHex("333333"));
  EXPECT_EQ(ColorResolver::formatColor(FormatColor::indexed(59)), std::nullopt);
}

}  // namespace
}  // namespace tavlo::ColorResolverTests
