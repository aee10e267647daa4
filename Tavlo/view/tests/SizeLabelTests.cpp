#include <gtest/gtest.h>

#include "Tavlo/view/SizeLabel.h"

namespace tavlo {
namespace {

TEST(SizeLabelTests, TheLabelStaysInsideTheView) {
  const ViewRect bounds{0, 0, 400, 300};
  struct Case {
    ViewPoint pointer;
    ViewRect frame;
  };
  const Case cases[] = {
      {{100, 50}, {112, 62, 90, 20}},
      {{390, 50}, {308, 62, 90, 20}},    // near the right edge: moved left, 2 inside
      {{100, 295}, {112, 278, 90, 20}},  // near the bottom: moved up
      {{-40, -40}, {2, 2, 90, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(sizeLabelFrame(80, 16, c.pointer, bounds), c.frame);
}

}  // namespace
}  // namespace tavlo
