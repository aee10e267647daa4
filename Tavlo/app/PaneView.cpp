/*
 * Paints one pane of the grid: the dirty rectangle, shifted by the pane's origin into sheet
 * coordinates, picks the region and line ranges that the region renderer draws. Dividers are then
 * drawn in widget coordinates. With no canvas, nothing is painted.
 */
#include "Tavlo/app/PaneView.h"

#include <QPaintEvent>
#include <QPainter>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/PainterSurface.h"
#include "Tavlo/view/RegionRenderer.h"
#include "Tavlo/view/ViewColors.h"

namespace tavlo {

PaneView::PaneView(PaneRole role, GridWidget* grid) : QWidget(grid), role_(role), grid_(grid) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaneView::setOrigin(ViewPoint origin) {
  if (origin == origin_) return;
  origin_ = origin;
  update();
}

void PaneView::paintEvent(QPaintEvent* event) {
  const SheetCanvas* canvas = grid_->canvas();
  if (!canvas) return;
  // Only the part of the dirty area inside the widget is drawn; nothing is drawn if that part is
  // empty.
  const QRect local = event->rect().intersected(rect());
  if (local.isEmpty()) return;
  const ViewRect dirty{static_cast<double>(local.x()), static_cast<double>(local.y()),
                       static_cast<double>(local.width()), static_cast<double>(local.height())};
  // Widget coordinates plus the origin give sheet coordinates: with origin (300, 0), widget x 10
  // is sheet x 310.
  const ViewRect sheetDirty = dirty.offsetBy(origin_.x, origin_.y);

  QPainter painter(this);
  PainterSurface surface(painter, grid_->fonts());
  painter.save();
  // The translation lets the renderer draw in sheet coordinates; it is undone before the dividers,
  // which use widget coordinates.
  painter.translate(-origin_.x, -origin_.y);
  RegionRenderer(*canvas, GridLayout::region(*canvas, role_, sheetDirty),
                 GridLayout::lineRanges(*canvas, role_), sheetDirty)
      .draw(surface, grid_->selection());
  painter.restore();
  const ViewRect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  for (const ViewRect& divider : GridLayout::paneDividers(role_, bounds, dirty)) {
    surface.fillRect(divider, ViewColors::paneDivider);
  }
}

}  // namespace tavlo
