#include "Tavlo/app/PainterSurface.h"

#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QTextLayout>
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
                                     double width, double lineHeight) {
  return fonts_.lineCount(text, font, pixelSize, width) * lineHeight;
}

// Clips are kept here and given to the painter only for a drawing that
// crosses one: rectangles are cut to the clip instead, and most texts lie
// inside theirs. Setting a painter clip per cell costs more than the cell.
void PainterSurface::pushClip(const ViewRect& rect) {
  clips_.push_back(clips_.empty() ? rect : clips_.back().intersection(rect));
}

void PainterSurface::popClip() {
  clips_.pop_back();
}

bool PainterSurface::insideClip(const ViewRect& rect) const {
  if (clips_.empty()) return true;
  const ViewRect& clip = clips_.back();
  return rect.minX() >= clip.minX() && rect.maxX() <= clip.maxX() && rect.minY() >= clip.minY() &&
         rect.maxY() <= clip.maxY();
}

// Painter clips snap to whole pixels: a fractional clip under antialiasing
// becomes a mask that slows every drawing call.
void PainterSurface::clipPainter() {
  painter_.save();
  const ViewRect& clip = clips_.back();
  const QPoint topLeft(static_cast<int>(std::lround(clip.minX())),
                       static_cast<int>(std::lround(clip.minY())));
  const QPoint end(static_cast<int>(std::lround(clip.maxX())), static_cast<int>(std::lround(clip.maxY())));
  painter_.setClipRect(QRect(topLeft, end - QPoint(1, 1)), Qt::IntersectClip);
}

// A rectangle on whole pixels is filled without antialiasing: Qt then takes
// its plain memory fill instead of blending span by span (which it spreads
// over worker threads for tall areas, costing more than it saves here).
void PainterSurface::fillClipped(const ViewRect& rect, const QColor& color) {
  const ViewRect shown = clips_.empty() ? rect : rect.intersection(clips_.back());
  if (shown.isEmpty()) return;
  const bool whole = shown.x == std::floor(shown.x) && shown.y == std::floor(shown.y) &&
                     shown.width == std::floor(shown.width) && shown.height == std::floor(shown.height);
  if (whole) painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.fillRect(qtRect(shown), color);
  if (whole) painter_.setRenderHint(QPainter::Antialiasing, true);
}

void PainterSurface::fillRect(const ViewRect& rect, RGBAColor color) {
  fillClipped(rect, qtColor(color));
}

void PainterSurface::fillEvenOdd(const ViewRect& a, const ViewRect& b, RGBAColor color) {
  const bool clipped = !insideClip(a) || !insideClip(b);
  if (clipped) clipPainter();
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addRect(qtRect(a));
  path.addRect(qtRect(b));
  painter_.fillPath(path, qtColor(color));
  if (clipped) painter_.restore();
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
        fillClipped(
            {line.from.x - half, std::min(line.from.y, line.to.y), width, std::abs(line.to.y - line.from.y)},
            qtColour);
      } else if (line.from.y == line.to.y) {
        fillClipped(
            {std::min(line.from.x, line.to.x), line.from.y - half, std::abs(line.to.x - line.from.x), width},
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
  penColor_.reset();
  QList<QLineF> qtLines;
  qtLines.reserve(static_cast<qsizetype>(lines.size()));
  for (const ViewLine& line : lines) {
    const bool straight = line.from.x == line.to.x || line.from.y == line.to.y;
    if (dash != LineDash::solid || !straight)
      qtLines.append(QLineF(line.from.x, line.from.y, line.to.x, line.to.y));
  }
  if (!clips_.empty()) clipPainter();
  painter_.drawLines(qtLines);
  if (!clips_.empty()) painter_.restore();
}

void PainterSurface::strokeRect(const ViewRect& rect, double width, RGBAColor color) {
  QPen pen(qtColor(color), width);
  pen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(pen);
  penColor_.reset();
  painter_.setBrush(Qt::NoBrush);
  const bool clipped = !insideClip(rect.insetBy(-width, -width));
  if (clipped) clipPainter();
  painter_.drawRect(qtRect(rect));
  if (clipped) painter_.restore();
}

// Neighbouring cells mostly share a font and a colour; setting either on
// the painter costs more than checking.
void PainterSurface::useTextLook(const TextLook& look) {
  if (look.font != penFont_ || look.pixelSize != penSize_) {
    QFont font = fonts_.font(*look.font, look.pixelSize);
    font.setUnderline(look.font->underline);
    font.setStrikeOut(look.font->strikethrough);
    painter_.setFont(font);
    penFont_ = look.font;
    penSize_ = look.pixelSize;
  }
  if (!penColor_ || *penColor_ != look.color) {
    painter_.setPen(qtColor(look.color));
    penColor_ = look.color;
  }
}

void PainterSurface::drawText(std::string_view text, const TextLook& look, ViewPoint topLeft) {
  useTextLook(look);
  const QFontMetricsF& metrics = fonts_.metrics(*look.font, look.pixelSize);
  const bool clipped =
      !insideClip({topLeft.x, topLeft.y, textWidth(text, *look.font, look.pixelSize), metrics.height()});
  if (clipped) clipPainter();
  const QPointF baseline(topLeft.x, topLeft.y + metrics.ascent());
  QGlyphRun run;
  double width = 0;
  // Qt moves a glyph run's underline and strike-out line by the painter's
  // translation a second time, so decorated text takes the shaped path.
  const bool decorated = look.font->underline || look.font->strikethrough;
  if (!decorated && fonts_.asciiRun(text, *look.font, look.pixelSize, run, width)) {
    painter_.drawGlyphRun(baseline, run);
  } else {
    painter_.drawText(baseline, qtText(text));
  }
  if (clipped) painter_.restore();
}

// Each line's baseline sits where the cell font's box, centred in the
// line's slot, puts it; a line in a taller fallback font keeps that baseline.
void PainterSurface::drawWrappedText(std::string_view text, const TextLook& look, const ViewRect& box,
                                     HorizontalPlacement placement, double lineHeight) {
  useTextLook(look);
  Qt::Alignment alignment = Qt::AlignLeft;
  if (placement == HorizontalPlacement::center) alignment = Qt::AlignHCenter;
  if (placement == HorizontalPlacement::right) alignment = Qt::AlignRight;
  QTextLayout layout;
  FontBook::wrap(layout, text, painter_.font(), box.width, alignment);
  const QFontMetricsF& metrics = fonts_.metrics(*look.font, look.pixelSize);
  const double baseline = (lineHeight - metrics.height()) / 2 + metrics.ascent();
  for (int i = 0; i < layout.lineCount(); ++i) {
    QTextLine line = layout.lineAt(i);
    line.setPosition(QPointF(0, i * lineHeight + baseline - line.ascent()));
  }
  if (!clips_.empty()) clipPainter();
  layout.draw(&painter_, QPointF(box.x, box.y));
  if (!clips_.empty()) painter_.restore();
}

}  // namespace tavlo
