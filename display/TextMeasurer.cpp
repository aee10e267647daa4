/*
 * Wraps a TextMeasurer in closures that take a cell's style, and finds the digit width that column
 * widths are measured in. Point sizes become pixel sizes as points × 4/3 × zoom before each call
 * to the measurer.
 */
#include "display/TextMeasurer.h"

#include <algorithm>

#include "display/SheetGeometry.h"

namespace tavlo {

StyleMeasure measureAt(const TextMeasurer& measurer, double zoom) {
  return [&measurer, zoom](std::string_view text, const ResolvedStyle& style) {
    // Only the style's font is used. Alignment and wrapping play no part in the measured width.
    return measurer.width(text, style.font, style.font.size * SheetGeometry::pixelsPerPoint * zoom);
  };
}

StyleLineCount lineCountAt(const TextMeasurer& measurer, double zoom) {
  return [&measurer, zoom](std::string_view text, const ResolvedStyle& style, double width) {
    return measurer.lineCount(text, style.font, style.font.size * SheetGeometry::pixelsPerPoint * zoom,
                              width);
  };
}

double digitWidth(const TextMeasurer& measurer, const ResolvedFont& font) {
  double widest = 0;
  // Always measured at zoom 1, whatever the view's zoom. An 11-point font is asked for at 14.67
  // pixels, and the widest of the ten digits wins.
  const double pixelSize = font.size * SheetGeometry::pixelsPerPoint;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, measurer.width(std::string_view(&digit, 1), font, pixelSize));
  }
  return widest;
}

}  // namespace tavlo
