#pragma once
// Rectangles and points in sheet pixels (x right, y down), the one coordinate
// vocabulary of the grid's drawing and hit testing, free of any GUI toolkit.

#include <algorithm>

namespace tavlo {

struct ViewPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};

struct ViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool isEmpty() const { return !(width > 0) || !(height > 0); }

  ViewRect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  ViewRect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
  // Empty (zero size at the origin) when the two do not overlap.
  ViewRect intersection(const ViewRect& other) const {
    const double left = std::max(x, other.x), top = std::max(y, other.y);
    const double right = std::min(maxX(), other.maxX()), bottom = std::min(maxY(), other.maxY());
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
  }
  bool intersects(const ViewRect& other) const { return !intersection(other).isEmpty(); }
  bool contains(ViewPoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }

  friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

}  // namespace tavlo
