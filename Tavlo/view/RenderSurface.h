#pragma once
// Where the grid's renderers draw: the few drawing and text-measuring
// operations they need, in sheet pixels (or header pixels). The application
// implements it over its GUI toolkit's painter; tests record the calls. So
// everything about what to draw is decided without a GUI toolkit.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Tavlo/view/ViewRect.h"
#include "display/CellDisplay.h"
#include "display/RGBAColor.h"
#include "display/ResolvedStyle.h"

namespace tavlo {

struct ViewLine {
  ViewPoint from;
  ViewPoint to;
  friend bool operator==(const ViewLine&, const ViewLine&) = default;
};

// Dash lengths in pixels, never scaled by the zoom.
enum class LineDash : std::uint8_t { solid, dashed, dotted };

// How a text is drawn: the font at a pixel size, the colour, and underline
// and strikethrough from the font.
struct TextLook {
  const ResolvedFont* font = nullptr;
  double pixelSize = 0;
  RGBAColor color = RGBAColor::black();
};

class RenderSurface {
 public:
  virtual ~RenderSurface() = default;

  // One line of text, in pixels.
  virtual double textWidth(std::string_view text, const ResolvedFont& font, double pixelSize) = 0;
  virtual double textHeight(const ResolvedFont& font, double pixelSize) = 0;
  // The height of a text wrapped at word boundaries into `width`, its lines
  // `lineHeight` apart.
  virtual double wrappedHeight(std::string_view text, const ResolvedFont& font, double pixelSize,
                               double width, double lineHeight) = 0;

  // Clips everything until the matching popClip to the rectangle, inside any
  // clip already set.
  virtual void pushClip(const ViewRect& rect) = 0;
  virtual void popClip() = 0;

  virtual void fillRect(const ViewRect& rect, RGBAColor color) = 0;
  // Fills what lies in exactly one of the two rectangles (the even-odd rule).
  virtual void fillEvenOdd(const ViewRect& a, const ViewRect& b, RGBAColor color) = 0;
  virtual void strokeLines(const std::vector<ViewLine>& lines, double width, RGBAColor color,
                           LineDash dash) = 0;
  virtual void strokeRect(const ViewRect& rect, double width, RGBAColor color) = 0;
  // One line of text whose box starts at topLeft.
  virtual void drawText(std::string_view text, const TextLook& look, ViewPoint topLeft) = 0;
  // Text wrapped at word boundaries into the box's width, from its top, each
  // line centred in a slot `lineHeight` high.
  virtual void drawWrappedText(std::string_view text, const TextLook& look, const ViewRect& box,
                               HorizontalPlacement placement, double lineHeight) = 0;
};

}  // namespace tavlo
