/*
 * Tests how CellDisplay turns a cell value and its resolved style into displayable content, and
 * how that content is then fitted to a width. show() wraps a value in a Cell and asks
 * CellDisplay::content for its kind, text, placement, colour and exact number. fitNumber takes
 * that content and a measuring function and returns the form that fits; the Recorder exposes that
 * search by logging each string measured, in order. overflowColumns is checked on its own, using
 * plain lambdas for column widths and emptiness, and the unit-width measurer makes every width a
 * count of code points.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FakeMeasurer.h"
#include "core/model/DecimalMath.h"
#include "display/CellDisplay.h"

namespace tavlo::CellDisplayTests {
namespace {

using testing::unitWidth;
using Kind = DisplayContent::Kind;

// Dereferences the parse result unchecked, so every literal passed here must be a valid decimal.
Decimal dec(std::string_view text) {
  return *DecimalMath::parse(text);
}

// The font colour is set to blue so a test can tell a colour from the number format apart from the
// font's own.
ResolvedStyle styleWith(std::string code, HorizontalAlignment horizontal = HorizontalAlignment::general) {
  ResolvedStyle style;
  style.formatCode = std::move(code);
  style.horizontal = horizontal;
  style.font.color = RGBAColor{0, 0, 1, 1};
  return style;
}

// Every case uses the 1900 date system; none of these values is formatted as a date.
DisplayContent show(CellValue value, const ResolvedStyle& style) {
  return CellDisplay::content(Cell(std::move(value)), style, DateSystem::from1900);
}

TEST(CellDisplayTests, ContentKindPlacementAndGeneralFlag) {
  struct Case {
    CellValue value;
    HorizontalAlignment alignment;
    std::string code;
    Kind kind;
    HorizontalPlacement placement;
    bool general;
  };
  using H = HorizontalAlignment;
  using P = HorizontalPlacement;
  // Under general alignment, numbers go right, booleans and errors centre, and text and empty
  // cells left. An explicit alignment overrides that: fill and distributed place left, and
  // centerContinuous centres. The general-number flag is set only for a number under a "General"
  // code, in either letter case, and alignment does not change it.
  const std::vector<Case> cases = {
      {CellValue::number(5), H::general, "General", Kind::number, P::right, true},
      {CellValue::number(5), H::general, "general", Kind::number, P::right, true},
      {CellValue::number(5), H::general, "0.00", Kind::number, P::right, false},
      {CellValue::boolean(true), H::general, "General", Kind::boolean, P::center, false},
      {CellValue::error(CellError::div0()), H::general, "General", Kind::error, P::center, false},
      {CellValue::text("x"), H::general, "General", Kind::text, P::left, false},
      {CellValue::empty(), H::general, "General", Kind::empty, P::left, false},
      {CellValue::text("x"), H::fill, "General", Kind::text, P::left, false},
      {CellValue::number(5), H::distributed, "General", Kind::number, P::left, true},
      {CellValue::text("x"), H::centerContinuous, "General", Kind::text, P::center, false},
      {CellValue::boolean(false), H::right, "General", Kind::boolean, P::right, false},
  };
  for (const Case& c : cases) {
    const DisplayContent content = show(c.value, styleWith(c.code, c.alignment));
    // Streaming the text names the failing row, since the cases carry no label.
    EXPECT_EQ(content.kind, c.kind) << content.text;
    EXPECT_EQ(content.placement, c.placement) << content.text;
    EXPECT_EQ(content.isGeneralNumber, c.general) << content.text;
  }
  // The exact value is kept next to the formatted "1.50"; text content carries no number at all.
  const DisplayContent number = show(CellValue::number(dec("1.5")), styleWith("0.00"));
  EXPECT_EQ(number.text, "1.50");
  EXPECT_EQ(number.number, dec("1.5"));
  EXPECT_EQ(show(CellValue::text("x"), styleWith("General")).number, std::nullopt);
}

TEST(CellDisplayTests, FormatColourOverridesTheFontColour) {
  // [Red] belongs to the second, negative section, so -1 is red while +1 uses the first section
  // and keeps the blue font colour.
  EXPECT_EQ(show(CellValue::number(-1), styleWith("0;[Red]-0")).color, (RGBAColor{1, 0, 0, 1}));
  EXPECT_EQ(show(CellValue::number(1), styleWith("0;[Red]-0")).color, (RGBAColor{0, 0, 1, 1}));
  // Index 99 gives no format colour, so the font colour stays; index 10 resolves to 008000.
  EXPECT_EQ(show(CellValue::number(1), styleWith("[Color99]0")).color, (RGBAColor{0, 0, 1, 1}));
  EXPECT_EQ(show(CellValue::number(1), styleWith("[Color10]0")).color, RGBAColor::fromHex("008000"));
}

TEST(CellDisplayTests, ScientificForms) {
  // The mantissa is rounded to the given count of decimals with trailing zeros dropped, so 2e-15
  // at 3 decimals is "2E-15", and the exponent keeps at least two digits. Rounding can carry into
  // the exponent: 99999.9 at 0 decimals rounds 9.99999 up to 10, shown as 1E+05.
  EXPECT_EQ(CellDisplay::scientific(dec("123456789"), 5), "1.23457E+08");
  EXPECT_EQ(CellDisplay::scientific(dec("123456789"), 0), "1E+08");
  EXPECT_EQ(CellDisplay::scientific(dec("-0.000123"), 2), "-1.23E-04");
  EXPECT_EQ(CellDisplay::scientific(dec("99999.9"), 0), "1E+05");
  EXPECT_EQ(CellDisplay::scientific(dec("1.5e300"), 1), "1.5E+300");
  EXPECT_EQ(CellDisplay::scientific(dec("2e-15"), 3), "2E-15");
}

// A measurer that records what it was asked, one unit per code point.
struct Recorder {
  // Every string measured, in call order, so a test can check which candidates fitNumber tried.
  std::vector<std::string> seen;
  // The returned function captures this, so the Recorder must outlive it.
  CellDisplay::Measure measure() {
    return [this](std::string_view text) {
      seen.emplace_back(text);
      return unitWidth(text);
    };
  }
};

TEST(CellDisplayTests, NonGeneralNumbersBecomeHashesAndTextIsNeverShortened) {
  const DisplayContent number = show(CellValue::number(dec("1234.5")), styleWith("0.00"));
  // "1234.50" is 7 code points, so a width of exactly 7 fits. At 4.5 the number becomes as many
  // hashes as whole units fit, four; at 0.2 there is still one hash.
  EXPECT_EQ(CellDisplay::fitNumber(number, 7, unitWidth), "1234.50");
  EXPECT_EQ(CellDisplay::fitNumber(number, 4.5, unitWidth), "####");
  EXPECT_EQ(CellDisplay::fitNumber(number, 0.2, unitWidth), "#");
  const DisplayContent text = show(CellValue::text("a long text"), styleWith("General"));
  // Text is returned whole even when far wider than the space.
  EXPECT_EQ(CellDisplay::fitNumber(text, 2, unitWidth), "a long text");
  const DisplayContent zero = show(CellValue::number(0), styleWith("General"));
  // Even the one-digit General "0" becomes a hash when only half a unit is available.
  EXPECT_EQ(CellDisplay::fitNumber(zero, 0.5, unitWidth), "#");
}

TEST(CellDisplayTests, LargeGeneralNumberTriesItsDigitsThenScientific) {
  const DisplayContent content = show(CellValue::number(dec("12345678901234567890")), styleWith("General"));
  Recorder recorder;
  // At width 2 nothing fits, so the result is hashes. The recorded order shows the search: the
  // content's own text, the full digits, scientific forms from five decimals down to none, then a
  // single hash.
  EXPECT_EQ(CellDisplay::fitNumber(content, 2, recorder.measure()), "##");
  const std::vector<std::string> expected = {content.text,
                                             "12345678901234567890",
                                             "1.23457E+19",
                                             "1.2346E+19",
                                             "1.235E+19",
                                             "1.23E+19",
                                             "1.2E+19",
                                             "1E+19",
                                             "#"};
  EXPECT_EQ(recorder.seen, expected);
  // "1.2E+19" is exactly 7 units, the first scientific form short enough.
  EXPECT_EQ(CellDisplay::fitNumber(content, 7, unitWidth), "1.2E+19");
}

TEST(CellDisplayTests, NegativeGeneralNumberLosesDecimalsFirst) {
  const DisplayContent content = show(CellValue::number(dec("-1234.5678")), styleWith("General"));
  // Decimals are dropped with rounding: at 7 units one decimal is kept, "-1234.6"; at 5 none,
  // "-1235".
  EXPECT_EQ(CellDisplay::fitNumber(content, 7, unitWidth), "-1234.6");
  EXPECT_EQ(CellDisplay::fitNumber(content, 5, unitWidth), "-1235");
  EXPECT_EQ(CellDisplay::fitNumber(content, 4, unitWidth), "####");  // "-1E+03" needs 6
}

TEST(CellDisplayTests, SmallGeneralNumberKeepsItsFirstTwoDigits) {
  const DisplayContent content = show(CellValue::number(dec("0.000123456")), styleWith("General"));
  Recorder recorder;
  // Width 1 is too narrow for every form, so the recorder sees the whole search.
  CellDisplay::fitNumber(content, 1, recorder.measure());
  // decimals 14 down to 5, never 0.0001 or 0, then the scientific forms
  ASSERT_GE(recorder.seen.size(), 11u);
  EXPECT_EQ(recorder.seen[1], "0.000123456");
  EXPECT_EQ(recorder.seen[10], "0.00012");
  EXPECT_EQ(recorder.seen[11], "1.23456E-04");
  for (const std::string& seen : recorder.seen) {
    EXPECT_NE(seen, "0.0001");
    EXPECT_NE(seen, "0");
  }
  // Seven units fit the two-significant-digit form exactly.
  EXPECT_EQ(CellDisplay::fitNumber(content, 7, unitWidth), "0.00012");
}

TEST(CellDisplayTests, OverflowSpillsOverEmptyNeighbours) {
  const auto width = [](std::int64_t) { return 64.0; };
  const auto own = [](std::int64_t) { return 100.0; };
  // Every column is 64 wide except the cell's own column 5, which is 100.
  const auto widths = [&](std::int64_t c) { return c == 5 ? own(c) : width(c); };
  const auto allEmpty = [](std::int64_t) { return true; };
  const auto secondFull = [](std::int64_t c) { return c != 7; };
  using P = HorizontalPlacement;
  using CellDisplay::overflowColumns;
  // Arguments: column, text width, placement, width per column, emptiness per column, a column
  // bound and a neighbour limit. 90 fits in the own 100, so the span is column 5 alone. For 250 to
  // the right, 100 + 64 + 64 = 228 falls short, and adding column 8 reaches 292.
  EXPECT_EQ(overflowColumns(5, 90, P::left, widths, allEmpty, 100, 64), (ColumnSpan{5, 5}));
  EXPECT_EQ(overflowColumns(5, 250, P::left, widths, allEmpty, 100, 64), (ColumnSpan{5, 8}));
  // Column 7 holds content, so the spill stops at 6.
  EXPECT_EQ(overflowColumns(5, 250, P::left, widths, secondFull, 100, 64), (ColumnSpan{5, 6}));
  // A bound of 7 keeps the span below column 7.
  EXPECT_EQ(overflowColumns(5, 250, P::left, widths, allEmpty, 7, 64), (ColumnSpan{5, 6}));
  // A limit of 2 stops the spill two columns past the cell even though 250 is not reached.
  EXPECT_EQ(overflowColumns(5, 250, P::left, widths, allEmpty, 100, 2), (ColumnSpan{5, 7}));
  // Right-placed text spills leftward by the same sums, reaching column 2.
  EXPECT_EQ(overflowColumns(5, 250, P::right, widths, allEmpty, 100, 64), (ColumnSpan{2, 5}));
  // Centred text needs (250 - 100) / 2 = 75 on each side; one 64-wide column is short and two
  // suffice, giving 3 to 7.
  EXPECT_EQ(overflowColumns(5, 250, P::center, widths, allEmpty, 100, 64), (ColumnSpan{3, 7}));
  // Column 0 has nothing to its left, so right-placed text cannot spill.
  EXPECT_EQ(overflowColumns(0, 250, P::right, width, allEmpty, 100, 64), (ColumnSpan{0, 0}));
  // At column 0 the left side is empty, yet the right side still grows: (250 - 64) / 2 = 93 needs
  // two 64-wide columns.
  EXPECT_EQ(overflowColumns(0, 250, P::center, width, allEmpty, 100, 64), (ColumnSpan{0, 2}));
  // A leftward spill stops at column 0 however wide the text.
  EXPECT_EQ(overflowColumns(1, 1000, P::right, width, allEmpty, 100, 64), (ColumnSpan{0, 1}));
}

}  // namespace
}  // namespace tavlo::CellDisplayTests
