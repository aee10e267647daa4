#pragma once
// One header of the grid, the column letters above the panes or the row
// numbers left of them, worked out without a GUI toolkit: the header cells
// in view (frozen lines fixed, the others following the scroll offset), the
// line border under the pointer for resizing, and the drawing of labels,
// selection highlights and hidden-line bars.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/session/Selection.h"
#include "Tavlo/view/RenderSurface.h"
#include "Tavlo/view/SheetCanvas.h"
#include "core/model/SheetAxis.h"

namespace tavlo {

class HeaderStrip {
 public:
  // One header cell in view; `start` in header coordinates along the axis,
  // `size` 0 for a hidden line.
  struct Item {
    std::int64_t index = 0;
    double start = 0;
    double size = 0;
    friend bool operator==(const Item&, const Item&) = default;
  };

  // How far a border may be from the pointer and still be grabbed.
  static constexpr double grabDistance = 4;

  // `scroll`: the main pane's offset along the axis; `length`: the header's
  // visible length along it.
  HeaderStrip(const SheetCanvas& canvas, SheetAxis axis, double scroll, double length);

  // Frozen lines first, then the scrolled lines from the first one in view
  // (hidden lines just before it included, so their bars show).
  std::vector<Item> visibleItems() const;
  // Width of the frozen columns or height of the frozen rows.
  double frozenExtent() const;
  // The visible line whose trailing border lies within grabDistance of p
  // (nearest first, the earlier one on a tie); hidden lines and borders
  // behind the frozen band cannot be grabbed.
  std::optional<Item> resizeTarget(double p) const;
  // Whether the item's trailing border can be grabbed at all.
  bool isReachable(const Item& item) const;

  // "A", "B", ... for columns; "1", "2", ... for rows.
  std::string label(std::int64_t index) const;
  // Label size in pixels: 8.8 at zoom 0.8 or less, else 11 × min(zoom, 1.4).
  static double labelSize(double zoom);

  // Draws the header into `bounds` (header coordinates, origin 0, 0).
  // `labelFont` is the interface font; it is drawn bold for lines of a
  // whole-line selection.
  void draw(RenderSurface& surface, const ViewRect& bounds, const Selection& selection,
            const ResolvedFont& labelFont) const;

 private:
  std::int64_t count() const;
  std::int64_t frozenCount() const;
  const AxisLayout& layout() const;

  const SheetCanvas& canvas_;
  SheetAxis axis_;
  double scroll_;
  double length_;
};

}  // namespace tavlo
