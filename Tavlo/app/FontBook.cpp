/*
 * Turns resolved cell fonts into Qt fonts, metrics and raw fonts at a pixel size, caching one
 * Entry per name, size, bold and italic. entry() takes the first installed family among
 * FontMapping's candidates, rounds the size to whole pixels and, when the raw font has a glyph for
 * every printable ASCII character, records those glyphs and their advances. width() and asciiRun()
 * use these tables to measure and place plain ASCII text without shaping, and other text goes to
 * QFontMetricsF. wrap() and lineCount() count word-wrapped lines with QTextLayout.
 */
#include "Tavlo/app/FontBook.h"

#include <QFontDatabase>
#include <QString>
#include <algorithm>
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
  // Shifting by 4 leaves the two low bits for bold and italic.
  return h * 4 + (key.bold ? 2 : 0) + (key.italic ? 1 : 0);
}

// Empty or uninstalled candidates are skipped; with none left, the system's general font is used.
QString FontBook::familyFor(const std::string& name) {
  for (const std::string& candidate : FontMapping::candidates(name)) {
    const QString family = QString::fromStdString(candidate);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

const FontBook::Entry& FontBook::entry(const ResolvedFont& resolved, double pixelSize) const {
  Key key{resolved.name, pixelSize, resolved.bold, resolved.italic};
  // The cache is keyed by the requested size, so 11.6 and 12.4 are separate entries, though both
  // render at 12 px.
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
  Entry made{font, QFontMetricsF(font), QRawFont::fromFont(font)};
  if (made.raw.isValid()) {
    QString ascii;
    for (char c = firstASCII; c <= lastASCII; ++c) ascii.append(QLatin1Char(c));
    const QList<quint32> glyphs = made.raw.glyphIndexesForString(ascii);
    const QList<QPointF> advances = made.raw.advancesForGlyphIndexes(glyphs, QRawFont::SeparateAdvances);
    // The glyph list must match the table's length, and every character after the first must map
    // to a glyph other than 0, the font's missing glyph; otherwise hasASCII is false and the
    // tables go unused.
    made.hasASCII = glyphs.size() == static_cast<qsizetype>(made.glyphs.size()) &&
                    std::none_of(glyphs.begin() + 1, glyphs.end(), [](quint32 g) { return g == 0; });
    for (std::size_t i = 0; made.hasASCII && i < made.glyphs.size(); ++i) {
      made.glyphs[i] = glyphs[static_cast<qsizetype>(i)];
      made.advances[i] = advances[static_cast<qsizetype>(i)].x();
    }
  }
  return cache_.emplace(std::move(key), std::move(made)).first->second;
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
  // Points become pixels at four thirds: an 11 pt font is measured at 14.67 px, which entry()
  // renders at 15.
  return width(text, font, font.size * 4.0 / 3.0);
}

bool FontBook::isPrintableASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= firstASCII && c <= lastASCII; });
}

double FontBook::width(std::string_view text, const ResolvedFont& font, double pixelSize) const {
  const Entry& found = entry(font, pixelSize);
  if (found.hasASCII && isPrintableASCII(text)) {
    double total = 0;
    // Summing the advances applies no kerning, as the glyph runs built by asciiRun() apply none
    // either.
    for (char c : text) total += found.advances[static_cast<std::size_t>(c - firstASCII)];
    return total;
  }
  return found.metrics.horizontalAdvance(qtText(text));
}

bool FontBook::asciiRun(std::string_view text, const ResolvedFont& font, double pixelSize, QGlyphRun& run,
                        double& width) const {
  const Entry& found = entry(font, pixelSize);
  // False tells the caller to lay the text out another way; `run` and `width` are then left
  // untouched.
  if (!found.hasASCII || !isPrintableASCII(text)) return false;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  glyphs.reserve(static_cast<qsizetype>(text.size()));
  positions.reserve(static_cast<qsizetype>(text.size()));
  double x = 0;
  for (char c : text) {
    const auto i = static_cast<std::size_t>(c - firstASCII);
    glyphs.append(found.glyphs[i]);
    // Glyphs sit on the run's baseline from x = 0, each after the sum of the advances before it.
    positions.append(QPointF(x, 0));
    x += found.advances[i];
  }
  run.setRawFont(found.raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  width = x;
  return true;
}

int FontBook::wrap(QTextLayout& layout, std::string_view text, const QFont& font, double width,
                   Qt::Alignment alignment) {
  QString laid = qtText(text);
  // Newlines become Unicode line separators, so QTextLayout breaks there within one paragraph.
  laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(laid);
  layout.setFont(font);
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // A width under 1 is raised to 1, so every line is given a positive width.
    line.setLineWidth(std::max(width, 1.0));
    ++lines;
  }
  layout.endLayout();
  // Text that yields no lines still counts as one line.
  return std::max(lines, 1);
}

// Lines are counted, not measured: a line that falls back to a taller font
// (Chinese text in a Latin family) is still one line.
int FontBook::lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                        double width) const {
  QTextLayout layout;
  return wrap(layout, text, this->font(font, pixelSize), width);
}

}  // namespace tavlo
