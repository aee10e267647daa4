#pragma once
// The fixed colours of the grid that do not come from the workbook: ground,
// gridlines, pane dividers, header greys, the selection accent and the AI
// tint. Linux has no system accent that every desktop shares, so the accent
// and purple are the familiar blue and purple of the original platform.

#include "display/RGBAColor.h"

namespace tavlo::ViewColors {

constexpr RGBAColor grey(double white, double alpha = 1) {
  return {white, white, white, alpha};
}
constexpr RGBAColor withAlpha(RGBAColor color, double alpha) {
  return {color.red, color.green, color.blue, alpha};
}

inline constexpr RGBAColor ground = RGBAColor::white();
inline constexpr RGBAColor gridline = grey(0.88);
inline constexpr RGBAColor paneDivider = grey(0.62);
inline constexpr RGBAColor accent = {0.0, 122.0 / 255, 1.0, 1};
inline constexpr RGBAColor aiPurple = {175.0 / 255, 82.0 / 255, 222.0 / 255, 1};
inline constexpr RGBAColor aiMark = withAlpha(aiPurple, 0.13);
inline constexpr RGBAColor selectionFill = withAlpha(accent, 0.12);
inline constexpr RGBAColor secondaryLabel = {0, 0, 0, 0.5};
inline constexpr RGBAColor headerGround = grey(0.965);
inline constexpr RGBAColor headerSeparator = grey(0.82);
inline constexpr RGBAColor headerEdge = grey(0.78);
inline constexpr RGBAColor hiddenLineBar = grey(0.45);
inline constexpr RGBAColor cornerGround = grey(0.93);
inline constexpr RGBAColor scrollKnob = grey(0.75);
inline constexpr RGBAColor scrollArrow = grey(0.45);

}  // namespace tavlo::ViewColors
