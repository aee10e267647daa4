#pragma once
// What display/ needs of the platform's text layout, which it cannot do
// itself: the drawn width of a text in a font at a pixel size, and how many
// lines a text wraps to in a width. The application implements it with the
// GUI toolkit's font metrics (pixel sizes at 96 dpi, never point sizes);
// tests use a fake with fixed widths per character.

#include <functional>
#include <string_view>

#include "display/ResolvedStyle.h"

namespace tavlo {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width in pixels of one line of text drawn in the font at pixelSize.
  virtual double width(std::string_view text, const ResolvedFont& font, double pixelSize) const = 0;
  // Lines the text takes when wrapped at word boundaries into width pixels.
  virtual int lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                        double width) const = 0;
};

// Text width in a cell's style, in the caller's unit (pixels at some zoom).
using StyleMeasure = std::function<double(std::string_view text, const ResolvedStyle& style)>;
// Wrapped line count of a text in a cell's style within a width.
using StyleLineCount = std::function<int(std::string_view text, const ResolvedStyle& style, double width)>;

// The closures of a measurer at a zoom (they refer to the measurer, which
// must outlive them): a font of s points is drawn at
// s × 4/3 × zoom pixels.
StyleMeasure measureAt(const TextMeasurer& measurer, double zoom);
StyleLineCount lineCountAt(const TextMeasurer& measurer, double zoom);
// The pixel width at zoom 1 of the widest digit in the font: the unit of
// column widths.
double digitWidth(const TextMeasurer& measurer, const ResolvedFont& font);

}  // namespace tavlo
