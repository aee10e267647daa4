/*
 * Counts the pixels that differ by more than a shade between a drawn picture and its golden file,
 * and fails the test when more than one in a thousand do; in update mode it writes the golden
 * instead and compares nothing.
 */
#pragma once
// Comparing a picture with its golden PNG under tests/goldens: a few pixels
// may differ by a shade (anti-aliased text between builds of the font stack);
// more is a real change. TAVLO_UPDATE_GOLDENS=1 writes the goldens anew.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstdlib>
#include <string>

namespace tavlo::testing {

inline long differingPixels(const QImage& actual, const QImage& golden, int tolerance) {
  // Different sizes count every pixel of the drawn picture as differing, which exceeds any
  // allowance.
  if (actual.size() != golden.size()) return static_cast<long>(actual.width()) * actual.height();
  // Both pictures are converted to one format so pixel() reads comparable values; alpha is never
  // compared.
  const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
  const QImage b = golden.convertToFormat(QImage::Format_ARGB32);
  long count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance) {
        ++count;
      }
    }
  }
  return count;
}

inline void expectMatchesGolden(const QImage& image, const std::string& name) {
  const std::string directory = std::string(TAVLO_SOURCE_DIR) + "/Tavlo/app/tests/goldens/";
  const std::string golden = directory + name + ".png";
  // Only the variable's presence counts, so any value, even 0, turns on rewriting.
  if (std::getenv("TAVLO_UPDATE_GOLDENS")) {
    QDir().mkpath(QString::fromStdString(directory));
    ASSERT_TRUE(image.save(QString::fromStdString(golden), "PNG")) << golden;
    return;
  }
  const QImage expected(QString::fromStdString(golden));
  ASSERT_FALSE(expected.isNull()) << "no golden picture " << golden
                                  << " (make it with TAVLO_UPDATE_GOLDENS=1)";
  const long bad = differingPixels(image, expected, 24);
  // One pixel in a thousand, truncated: a 640 by 30 picture allows 19.
  const long allowed = static_cast<long>(image.width()) * image.height() / 1000;
  if (bad > allowed) {
    // The failing picture is kept in the temporary directory so it can be compared by eye.
    const std::string actual = QDir::tempPath().toStdString() + "/tavlo-" + name + ".png";
    image.save(QString::fromStdString(actual), "PNG");
    ADD_FAILURE() << name << ": " << bad << " pixels differ from " << golden << "; the picture drawn is "
                  << actual;
  }
}

}  // namespace tavlo::testing
