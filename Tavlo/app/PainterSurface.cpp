#include "Tavlo/app/PainterSurface.h"

#include <QPainterPath>
#include <QPen>
#include <QString>
#include <cmath>

namespace tavlo {
namespace {

QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PainterSurface::PainterSurface(QPainter& painter, const FontBook& fonts) : painter_(painter), fonts_(fonts) {
  // Lines lie on pixel centres (x.5), so antialiasing keeps them one pixel sharp.
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

QColor PainterSurface::qtColor(RGBAColor color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// The renderer measures a text to fit it and again to place it; the second
// measure is the first one's answer.
double PainterSurface::textWidth(std::string_view text, const ResolvedFont& font, double pixelSize) {
  if (&font == lastFont_ && pixelSize == lastSize_ && text == lastText_) return lastWidth_;
  lastFont_ = &font;
  lastSize_ = pixelSize;
  lastText_.assign(text);
  lastWidth_ = fonts_.width(text, font, pixelSize);
  return lastWidth_;
}

double PainterSurface::textHeight(const ResolvedFont& font, double pixelSize) {
  return fonts_.metrics(font, pixelSize).height();
}

double PainterSurface::wrappedHeight(std::string_view text, const ResolvedFont& font, double pixelSize,
                                     double width) {
  return fonts_.metrics(font, pixelSize)
      .boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e9), Qt::TextWordWrap, qtText(text))
      .height();
}

// Clips snap to whole pixels: a fractional clip under antialiasing becomes a
// mask that makes every later drawing call many times slower.
void PainterSurface::pushClip(const ViewRect& rect) {
  painter_.save();
  const QPoint topLeft(static_cast<int>(std::lround(rect.minX())),
                       static_cast<int>(std::lround(rect.minY())));
  const QPoint bottomRight(static_cast<int>(std::lround(rect.maxX())),
                           static_cast<int>(std::lround(rect.maxY())));
  painter_.setClipRect(QRect(topLeft, bottomRight - QPoint(1, 1)),
                       painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void PainterSurface::popClip() {
  painter_.restore();
}

void PainterSurface::fillRect(const ViewRect& rect, RGBAColor color) {
  painter_.fillRect(qtRect(rect), qtColor(color));
}

void PainterSurface::fillEvenOdd(const ViewRect& a, const ViewRect& b, RGBAColor color) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addRect(qtRect(a));
  path.addRect(qtRect(b));
  painter_.fillPath(path, qtColor(color));
}

void PainterSurface::strokeLines(const std::vector<ViewLine>& lines, double width, RGBAColor color,
                                 LineDash dash) {
  // Solid horizontal and vertical lines (gridlines, most borders) are filled
  // as rectangles, which costs a fraction of stroking a path.
  if (dash == LineDash::solid) {
    const QColor qtColour = qtColor(color);
    const double half = width / 2;
    bool allStraight = true;
    for (const ViewLine& line : lines) {
      if (line.from.x == line.to.x) {
        painter_.fillRect(QRectF(line.from.x - half, std::min(line.from.y, line.to.y), width,
                                 std::abs(line.to.y - line.from.y)),
                          qtColour);
      } else if (line.from.y == line.to.y) {
        painter_.fillRect(QRectF(std::min(line.from.x, line.to.x), line.from.y - half,
                                 std::abs(line.to.x - line.from.x), width),
                          qtColour);
      } else {
        allStraight = false;
      }
    }
    if (allStraight) return;
  }
  QPen pen(qtColor(color), width);
  pen.setCapStyle(Qt::FlatCap);
  // Qt counts dash lengths in pen widths; ours are pixels at every zoom.
  if (dash == LineDash::dashed) pen.setDashPattern({3 / width, 2 / width});
  if (dash == LineDash::dotted) pen.setDashPattern({1 / width, 1 / width});
  painter_.setPen(pen);
  QList<QLineF> qtLines;
  qtLines.reserve(static_cast<qsizetype>(lines.size()));
  for (const ViewLine& line : lines) {
    const bool straight = line.from.x == line.to.x || line.from.y == line.to.y;
    if (dash != LineDash::solid || !straight)
      qtLines.append(QLineF(line.from.x, line.from.y, line.to.x, line.to.y));
  }
  painter_.drawLines(qtLines);
}

void PainterSurface::strokeRect(const ViewRect& rect, double width, RGBAColor color) {
  QPen pen(qtColor(color), width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(qtRect(rect));
}

void PainterSurface::useTextLook(const TextLook& look) {
  QFont font = fonts_.font(*look.font, look.pixelSize);
  font.setUnderline(look.font->underline);
  font.setStrikeOut(look.font->strikethrough);
  painter_.setFont(font);
  painter_.setPen(qtColor(look.color));
}

void PainterSurface::drawText(std::string_view text, const TextLook& look, ViewPoint topLeft) {
  useTextLook(look);
  const double ascent = fonts_.metrics(*look.font, look.pixelSize).ascent();
  painter_.drawText(QPointF(topLeft.x, topLeft.y + ascent), qtText(text));
}

void PainterSurface::drawWrappedText(std::string_view text, const TextLook& look, const ViewRect& box,
                                     HorizontalPlacement placement) {
  useTextLook(look);
  int alignment = Qt::AlignLeft;
  if (placement == HorizontalPlacement::center) alignment = Qt::AlignHCenter;
  if (placement == HorizontalPlacement::right) alignment = Qt::AlignRight;
  painter_.drawText(qtRect(box), alignment | Qt::AlignTop | Qt::TextWordWrap, qtText(text));
}

}  // namespace tavlo
