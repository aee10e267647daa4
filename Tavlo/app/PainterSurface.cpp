#include "Tavlo/app/PainterSurface.h"

#include <QPainterPath>
#include <QPen>
#include <QString>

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

double PainterSurface::textWidth(std::string_view text, const ResolvedFont& font, double pixelSize) {
  return fonts_.width(text, font, pixelSize);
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

void PainterSurface::pushClip(const ViewRect& rect) {
  painter_.save();
  painter_.setClipRect(qtRect(rect), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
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
  QPen pen(qtColor(color), width);
  pen.setCapStyle(Qt::FlatCap);
  // Qt counts dash lengths in pen widths; ours are pixels at every zoom.
  if (dash == LineDash::dashed) pen.setDashPattern({3 / width, 2 / width});
  if (dash == LineDash::dotted) pen.setDashPattern({1 / width, 1 / width});
  painter_.setPen(pen);
  QList<QLineF> qtLines;
  qtLines.reserve(static_cast<qsizetype>(lines.size()));
  for (const ViewLine& line : lines) qtLines.append(QLineF(line.from.x, line.from.y, line.to.x, line.to.y));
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
