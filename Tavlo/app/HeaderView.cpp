/*
 * Paints a header strip for one axis of the grid and turns mouse gestures on it into grid calls;
 * CornerBox paints the square where the two headers meet and forwards left presses to the grid. A
 * press decides the gesture and stores it in tracking_ as Selecting or Resizing, moves act on the
 * stored gesture, and the release clears it and tells the grid the gesture is over. Points are
 * mapped to the grid's coordinates with mapToParent before any cell lookup, because the header is
 * a child of the grid. Every handler that builds a strip checks first that the grid has a canvas.
 */
#include "Tavlo/app/HeaderView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/PainterSurface.h"
#include "Tavlo/view/GridNavigation.h"
#include "Tavlo/view/ViewColors.h"

namespace tavlo {

HeaderView::HeaderView(SheetAxis axis, GridWidget* grid) : QWidget(grid), axis_(axis), grid_(grid) {
  // Mouse tracking delivers moves with no button held, which updateCursor needs to show the split
  // cursor over borders.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void HeaderView::setScroll(double scroll) {
  // An unchanged offset schedules no repaint.
  if (scroll == scroll_) return;
  scroll_ = scroll;
  update();
}

HeaderStrip HeaderView::strip() const {
  // The strip's length is the header's extent along its own axis: the width for columns, the
  // height for rows.
  return HeaderStrip(*grid_->canvas(), axis_, scroll_, axis_ == SheetAxis::columns ? width() : height());
}

void HeaderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PainterSurface surface(painter, grid_->fonts());
  const ViewRect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  // With no canvas only the ground is painted.
  if (!grid_->canvas()) {
    surface.fillRect(bounds, ViewColors::headerGround);
    return;
  }
  strip().draw(surface, bounds, grid_->selection(), FontBook::interfaceFont());
}

double HeaderView::along(QPointF point) const {
  return axis_ == SheetAxis::columns ? point.x() : point.y();
}

std::optional<int> HeaderView::lineAt(QPointF point) const {
  const auto cell = grid_->cellAt(mapToParent(point));
  if (!cell) return std::nullopt;
  return index(axis_, *cell);
}

void HeaderView::mousePressEvent(QMouseEvent* event) {
  press(event, false);
}

void HeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
  press(event, true);
}

void HeaderView::press(QMouseEvent* event, bool doubleClick) {
  // Accepted in every case, so presses never reach the parent grid.
  event->accept();
  if (event->button() != Qt::LeftButton || !grid_->canvas()) return;
  // A pending edit that cannot be committed cancels the press; the canvas is checked again after
  // the commit.
  if (!grid_->commitPendingEdit() || !grid_->canvas()) return;
  const QPointF p = event->position();
  // Off a border the press selects the line under the pointer, and Shift extends the selection.
  const auto target = strip().resizeTarget(along(p));
  if (!target) {
    if (const auto line = lineAt(p)) {
      grid_->selectLines(axis_, *line, event->modifiers().testFlag(Qt::ShiftModifier));
      tracking_ = Selecting{};
    }
    return;
  }
  const int line = static_cast<int>(target->index);
  // The resize applies to the lines chosen from the selection and the grabbed border's line.
  const LineSpan lines = GridNavigation::borderLines(grid_->selection(), axis_, line);
  // A double click on a border fits the lines at once and starts no drag.
  if (doubleClick) {
    tracking_ = std::monostate{};
    grid_->autoFit(axis_, lines);
    return;
  }
  tracking_ = Resizing{lines, target->size, along(p)};
}

void HeaderView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!grid_->canvas()) return;
  const QPointF p = event->position();
  if (std::holds_alternative<Selecting>(tracking_)) {
    grid_->headerDragged(axis_, mapToParent(p));
  } else if (const auto* resizing = std::get_if<Resizing>(&tracking_)) {
    // The new size is the start size plus the distance moved, never below 0: start 64 with the
    // press at 200 gives 94 at 230, and 0 at 100.
    const double size = std::max(resizing->startSize + along(p) - resizing->position, 0.0);
    grid_->previewResize(axis_, resizing->lines, size, mapToParent(p));
  } else if (!event->buttons()) {
    updateCursor(p);
  }
}

void HeaderView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool resizing = std::holds_alternative<Resizing>(tracking_);
  const bool selecting = std::holds_alternative<Selecting>(tracking_);
  // The kind of gesture is read before it is cleared; a release with no gesture calls neither grid
  // method.
  tracking_ = std::monostate{};
  if (resizing) grid_->finishResize();
  if (selecting) grid_->dragEnded();
}

void HeaderView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // No menu is requested when the point lies on no cell.
  if (const auto line = lineAt(event->pos())) grid_->headerMenuRequested(axis_, *line, event->globalPos());
}

void HeaderView::updateCursor(QPointF point) {
  if (strip().resizeTarget(along(point))) {
    setCursor(axis_ == SheetAxis::columns ? Qt::SplitHCursor : Qt::SplitVCursor);
  } else {
    unsetCursor();
  }
}

CornerBox::CornerBox(GridWidget* grid) : QWidget(grid), grid_(grid) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CornerBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PainterSurface::qtColor(ViewColors::cornerGround));
  // Draws one-pixel edge lines along the bottom and right sides.
  painter.fillRect(QRect(0, height() - 1, width(), 1), PainterSurface::qtColor(ViewColors::headerEdge));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), PainterSurface::qtColor(ViewColors::headerEdge));
}

void CornerBox::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) grid_->cornerPressed();
}

}  // namespace tavlo
