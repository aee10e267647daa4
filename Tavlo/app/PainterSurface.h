/*
 * Implements the render surface's drawing calls on one QPainter, borrowed for the surface's
 * lifetime together with the font book. It keeps a single-entry cache of the last measured text
 * width, a stack of clip rectangles, and the font, size and colour last given to the painter for
 * text, so repeated calls can skip work.
 */
#pragma once
// The grid's render surface over a QPainter: fills, lines with pixel dash
// lengths, the even-odd selection tint and text in the font book's fonts.

#include <QPainter>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/view/RenderSurface.h"

namespace tavlo {

class PainterSurface final : public RenderSurface {
 public:
  PainterSurface(QPainter& painter, const FontBook& fonts);

  double textWidth(std::string_view text, const ResolvedFont& font, double pixelSize) override;
  double textHeight(const ResolvedFont& font, double pixelSize) override;
  double wrappedHeight(std::string_view text, const ResolvedFont& font, double pixelSize, double width,
                       double lineHeight) override;
  void pushClip(const ViewRect& rect) override;
  void popClip() override;
  void fillRect(const ViewRect& rect, RGBAColor color) override;
  void fillEvenOdd(const ViewRect& a, const ViewRect& b, RGBAColor color) override;
  void strokeLines(const std::vector<ViewLine>& lines, double width, RGBAColor color, LineDash dash) override;
  void strokeRect(const ViewRect& rect, double width, RGBAColor color) override;
  void drawText(std::string_view text, const TextLook& look, ViewPoint topLeft) override;
  void drawWrappedText(std::string_view text, const TextLook& look, const ViewRect& box,
                       HorizontalPlacement placement, double lineHeight) override;

  static QColor qtColor(RGBAColor color);
  static QRectF qtRect(const ViewRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

 private:
  void useTextLook(const TextLook& look);
  bool insideClip(const ViewRect& rect) const;
  void clipPainter();
  void fillClipped(const ViewRect& rect, const QColor& color);

  QPainter& painter_;
  const FontBook& fonts_;
  // The cache key compares the font by address, so an equal font at another address measures
  // again.
  const ResolvedFont* lastFont_ = nullptr;
  double lastSize_ = 0;
  std::string lastText_;
  double lastWidth_ = 0;
  // Each entry is the intersection of its rectangle with the entry below it.
  std::vector<ViewRect> clips_;
  // What the painter's font and pen are set to for text.
  const ResolvedFont* penFont_ = nullptr;
  double penSize_ = 0;
  // Empty when a stroke has set another pen, forcing the next text to set its colour.
  std::optional<RGBAColor> penColor_;
};

}  // namespace tavlo
