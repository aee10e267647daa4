#pragma once
// The view's cache of Qt fonts: turns a resolved cell font at a pixel size
// into a QFont of the first installed family that the font mapping names
// (the interface font when none is), and measures text with it. Sizes are
// pixels at 96 dpi, never points of the screen. It is the application's
// TextMeasurer: the canvas's digit width, auto-fit and the renderers all
// measure through it. Fonts are drawn at the nearest whole pixel size (Qt's
// engines render outline fonts so); the key keeps the size asked for.
// Main thread only; never trimmed.

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "display/TextMeasurer.h"

namespace tavlo {

class FontBook final : public TextMeasurer {
 public:
  struct Key {
    std::string name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The font for a resolved font at a pixel size (already × 4/3 and, where
  // wanted, × zoom). Underline and strikethrough are not part of it.
  const QFont& font(const ResolvedFont& font, double pixelSize) const;
  const QFontMetricsF& metrics(const ResolvedFont& font, double pixelSize) const;

  // The widest of the ten digits in the font at zoom 1: the column unit.
  double digitWidth(const ResolvedFont& font) const;
  // The width of a whole text in the font at zoom 1.
  double textWidth(std::string_view text, const ResolvedFont& font) const;

  double width(std::string_view text, const ResolvedFont& font, double pixelSize) const override;
  int lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                double width) const override;

  // Lays a text out wrapped at word boundaries into `width` (its own line
  // breaks kept), line by line, without placing the lines; the number of
  // lines. Drawing and the line count both wrap through it, so auto-fit
  // sizes a row for the lines the grid shows.
  static int wrap(QTextLayout& layout, std::string_view text, const QFont& font, double width,
                  Qt::Alignment alignment = Qt::AlignLeft);

  // Printable ASCII text (the bulk of a sheet: numbers, dates, plain words)
  // as glyphs placed by their advances, skipping text shaping; false for any
  // other text, or a font without all of those glyphs. Sets the run and the
  // text's width.
  bool asciiRun(std::string_view text, const ResolvedFont& font, double pixelSize, QGlyphRun& run,
                double& width) const;

  // The family the book draws a file's family name with.
  static QString familyFor(const std::string& name);
  // The interface font of the headers: no family name, so the system font.
  static ResolvedFont interfaceFont() { return ResolvedFont{"", 11}; }

  std::size_t size() const { return cache_.size(); }

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  static constexpr char firstASCII = ' ';
  static constexpr char lastASCII = '~';
  struct Entry {
    QFont font;
    QFontMetricsF metrics;
    QRawFont raw;
    bool hasASCII = false;  // every printable ASCII glyph is in the font
    std::array<quint32, lastASCII - firstASCII + 1> glyphs{};
    std::array<double, lastASCII - firstASCII + 1> advances{};
  };
  static bool isPrintableASCII(std::string_view text);
  const Entry& entry(const ResolvedFont& font, double pixelSize) const;

  mutable std::unordered_map<Key, Entry, KeyHash> cache_;
};

}  // namespace tavlo
