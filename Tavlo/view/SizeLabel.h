#pragma once
// Where the floating label showing a dragged row or column size goes: beside
// the pointer, kept 2 pixels inside the grid.

#include "Tavlo/view/ViewRect.h"

namespace tavlo {

// The label's frame for a text measuring textWidth × textHeight (10 and 4
// pixels of padding are added), 12 pixels right of and below the pointer.
inline ViewRect sizeLabelFrame(double textWidth, double textHeight, ViewPoint pointer, ViewRect bounds) {
  const double width = textWidth + 10;
  const double height = textHeight + 4;
  double x = pointer.x + 12;
  double y = pointer.y + 12;
  if (x < bounds.x + 2) x = bounds.x + 2;
  if (y < bounds.y + 2) y = bounds.y + 2;
  if (x > bounds.maxX() - width - 2) x = bounds.maxX() - width - 2;
  if (y > bounds.maxY() - height - 2) y = bounds.maxY() - height - 2;
  return ViewRect{x, y, width, height};
}

}  // namespace tavlo
