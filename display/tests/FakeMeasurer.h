#pragma once
// A text measurer for tests: every code point is `perCharacter` pixels wide
// per 10 pixels of font size, so results are easy to work out by hand.

#include <string_view>

#include "display/TextMeasurer.h"

namespace tavlo::testing {

class FakeMeasurer final : public TextMeasurer {
 public:
  explicit FakeMeasurer(double perCharacter = 1) : perCharacter_(perCharacter) {}

  static double codePoints(std::string_view text) {
    double count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
  }

  double width(std::string_view text, const ResolvedFont&, double pixelSize) const override {
    return codePoints(text) * perCharacter_ * pixelSize / 10;
  }
  int lineCount(std::string_view text, const ResolvedFont& font, double pixelSize,
                double width) const override {
    const double total = this->width(text, font, pixelSize);
    int lines = 1;
    while (lines * width < total) ++lines;
    return lines;
  }

 private:
  double perCharacter_;
};

// Measures one unit per code point.
inline double unitWidth(std::string_view text) {
  return FakeMeasurer::codePoints(text);
}

}  // namespace tavlo::testing
