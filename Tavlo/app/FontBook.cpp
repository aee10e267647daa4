#include "Tavlo/app/FontBook.h"

#include <QFontDatabase>
#include <QRectF>
#include <QString>
#include <cmath>
#include <functional>

#include "display/FontMapping.h"

namespace tavlo {
namespace {

QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::size_t FontBook::KeyHash::operator()(const Key& key) const {
  // +0 and -0 hash alike, as they compare equal.
  const double size = key.size == 0 ? 0.0 : key.size;
  std::size_t h = std::hash<std::string>{}(key.name);
  h = h * 31 + std::hash<double>{}(size);
  return h * 4 + (key.bold ? 2 : 0) + (key.italic ? 1 : 0);
}

QString FontBook::familyFor(const std::string& name) {
  for (const std::string& candidate : FontMapping::candidates(name)) {
    const QString family = QString::fromStdString(candidate);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

const FontBook::Entry& FontBook::entry(const ResolvedFont& resolved, double pixelSize) const {
  Key key{resolved.name, pixelSize, resolved.bold, resolved.italic};
  if (auto found = cache_.find(key); found != cache_.end()) return found->second;
  QFont font(familyFor(resolved.name));
  // Qt's font engines here render outline fonts at whole pixel sizes, so
  // the book asks for the nearest one itself: what it measures is what is
  // drawn, whatever the screen's dots per inch.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setBold(resolved.bold);
  font.setItalic(resolved.italic);
  // Unhinted outlines measure in proportion to the size, so widths at
  // every zoom agree with the widths auto-fit took at zoom 1.
  font.setHintingPreference(QFont::PreferNoHinting);
  return cache_.emplace(std::move(key), Entry{font, QFontMetricsF(font)}).first->second;
}

const QFont& FontBook::font(const ResolvedFont& font, double pixelSize) const {
  return entry(font, pixelSize).font;
}

const QFontMetricsF& FontBook::metrics(const ResolvedFont& font, double pixelSize) const {
  return entry(font, pixelSize).metrics;
}

double FontBook::digitWidth(const ResolvedFont& font) const {
  return tavlo::digitWidth(*this, font);
}

double FontBook::textWidth(std::string_view text, const ResolvedFont& font) const {
  return width(text, font, font.size * 4.0 / 3.0);
}

double FontBook::width(std::string_view text, const ResolvedFont& font, double pixelSize) const {
  return metrics(font, pixelSize).horizontalAdvance(qtText(text));
}

int FontBook::lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                        double width) const {
  const QFontMetricsF& m = metrics(font, pixelSize);
  const QRectF box = m.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e9), Qt::TextWordWrap, qtText(text));
  return std::max(1, static_cast<int>(std::lround(box.height() / m.lineSpacing())));
}

}  // namespace tavlo
