/*
 * Works out one grid header, columns or rows as axis_ chooses, from the canvas's geometry and
 * frozen counts plus the scroll offset and length given at construction. visibleItems feeds
 * everything else: resizeTarget filters its items through isReachable to find a grabbable border,
 * and draw paints each one. Frozen items keep their layout offsets and scrolled ones are shifted
 * back by scroll_, so both share header coordinates in which the frozen band runs from 0 to
 * frozenExtent.
 */
#include "Tavlo/view/HeaderStrip.h"

#include <algorithm>
#include <cmath>

#include "Tavlo/view/ViewColors.h"

namespace tavlo {

HeaderStrip::HeaderStrip(const SheetCanvas& canvas, SheetAxis axis, double scroll, double length)
    : canvas_(canvas), axis_(axis), scroll_(scroll), length_(length) {}

std::int64_t HeaderStrip::count() const {
  return axis_ == SheetAxis::columns ? canvas_.geometry().columnCount() : canvas_.geometry().rowCount();
}

std::int64_t HeaderStrip::frozenCount() const {
  return axis_ == SheetAxis::columns ? canvas_.frozenColumns() : canvas_.frozenRows();
}

const AxisLayout& HeaderStrip::layout() const {
  return axis_ == SheetAxis::columns ? canvas_.geometry().columns() : canvas_.geometry().rows();
}

// The offset of the first scrolled line equals the summed sizes of the frozen lines.
double HeaderStrip::frozenExtent() const {
  return layout().offset(frozenCount());
}

std::vector<HeaderStrip::Item> HeaderStrip::visibleItems() const {
  const AxisLayout& lines = layout();
  const std::int64_t fn = frozenCount(), n = count();
  std::vector<Item> items;
  for (std::int64_t i = 0; i < fn; ++i) items.push_back({i, lines.offset(i), lines.size(i)});
  // Position frozenExtent() + scroll_ in layout coordinates is what sits at the frozen band's
  // edge. The line that lines.index maps it to is the first scrolled one in view, and it is never
  // one of the frozen lines.
  std::int64_t w = std::max(fn, lines.index(frozenExtent() + scroll_, n));
  while (w > fn && lines.size(w - 1) == 0) --w;
  for (; w < n; ++w) {
    // For example, with the frozen band ending at 128 and a scroll of 100, a line at layout offset
    // 300 starts at 200 here.
    const double start = lines.offset(w) - scroll_;
    if (start >= length_) break;
    items.push_back({w, start, lines.size(w)});
  }
  return items;
}

bool HeaderStrip::isReachable(const Item& item) const {
  // A scrolled item whose trailing border is at or before the frozen band's edge has that border
  // covered by the frozen lines.
  return item.index < frozenCount() || item.start + item.size > frozenExtent();
}

std::optional<HeaderStrip::Item> HeaderStrip::resizeTarget(double p) const {
  std::optional<Item> best;
  double bestDistance = 0;
  for (const Item& item : visibleItems()) {
    if (!(item.size > 0) || !isReachable(item)) continue;
    const double distance = std::abs(p - (item.start + item.size));
    // Only a strictly smaller distance replaces best, so the earlier item wins a tie: with p at
    // 130 and borders at 128 and 132, the one at 128 is chosen.
    if (distance <= grabDistance && (!best || distance < bestDistance)) {
      best = item;
      bestDistance = distance;
    }
  }
  return best;
}

std::string HeaderStrip::label(std::int64_t index) const {
  return axis_ == SheetAxis::columns ? CellAddress::columnName(static_cast<int>(index))
                                     : std::to_string(index + 1);
}

double HeaderStrip::labelSize(double zoom) {
  // Zoom 1 gives 11, zoom 2 is capped to 15.4, and anything at or below 0.8 gets 8.8.
  return zoom <= 0.8 ? 8.8 : 11 * std::min(zoom, 1.4);
}

void HeaderStrip::draw(RenderSurface& surface, const ViewRect& bounds, const Selection& selection,
                       const ResolvedFont& labelFont) const {
  surface.fillRect(bounds, ViewColors::headerGround);
  const bool columns = axis_ == SheetAxis::columns;
  const LineSpan selected = columns ? selection.range.columnSpan() : selection.range.rowSpan();
  const bool wholeLines = selection.kind == (columns ? Selection::Kind::columns : Selection::Kind::rows);
  const double alpha = wholeLines ? 0.32 : 0.18;
  const double size = labelSize(canvas_.geometry().zoom());
  ResolvedFont boldFont = labelFont;
  boldFont.bold = true;
  const std::int64_t fn = frozenCount();
  const double fx = frozenExtent();
  const double across = columns ? bounds.height : bounds.width;

  for (const Item& item : visibleItems()) {
    const bool scrolled = item.index >= fn;
    // Scrolled lines wholly behind the frozen band are skipped; hidden ones pass through so their
    // bars still draw.
    if (scrolled && item.size > 0 && !(item.start + item.size > fx)) continue;
    // Clipping to the area past the frozen band stops a partly covered line from painting over
    // frozen ones; the popClip below pairs with this on the same condition.
    if (scrolled)
      surface.pushClip(columns ? ViewRect{fx, 0, length_, across} : ViewRect{0, fx, across, length_});
    const ViewRect r =
        columns ? ViewRect{item.start, 0, item.size, across} : ViewRect{0, item.start, across, item.size};
    if (item.size == 0) {
      // The 2-pixel bar runs from 1.5 before the hidden line's position to 0.5 after it.
      surface.fillRect(
          columns ? ViewRect{item.start - 1.5, 0, 2, across} : ViewRect{0, item.start - 1.5, across, 2},
          ViewColors::hiddenLineBar);
    } else {
      const bool isSelected = item.index >= selected.lower && item.index <= selected.upper;
      if (isSelected) surface.fillRect(r, ViewColors::withAlpha(ViewColors::accent, alpha));
      const ResolvedFont& font = isSelected && wholeLines ? boldFont : labelFont;
      const std::string text = label(item.index);
      const double w = surface.textWidth(text, font, size), h = surface.textHeight(font, size);
      surface.drawText(text, {&font, size, isSelected ? ViewColors::accent : ViewColors::secondaryLabel},
                       {r.midX() - w / 2, r.midY() - h / 2});
      // The separator is the last pixel inside the item, along its trailing edge.
      surface.fillRect(columns ? ViewRect{r.maxX() - 1, 0, 1, across} : ViewRect{0, r.maxY() - 1, across, 1},
                       ViewColors::headerSeparator);
    }
    if (scrolled) surface.popClip();
  }
  // This draws the header's edge that faces the cells: the bottom for columns, the right side for
  // rows.
  surface.fillRect(columns ? ViewRect{0, bounds.maxY() - 1, bounds.width, 1}
                           : ViewRect{bounds.maxX() - 1, 0, 1, bounds.height},
                   ViewColors::headerEdge);
}

}  // namespace tavlo
