#include "Tavlo/app/HeaderView.h"

#include <QMouseEvent>
#include <QPainter>

#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/PainterSurface.h"
#include "Tavlo/view/ViewColors.h"

namespace tavlo {

HeaderView::HeaderView(SheetAxis axis, GridWidget* grid) : QWidget(grid), axis_(axis), grid_(grid) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

void HeaderView::setScroll(double scroll) {
  if (scroll == scroll_) return;
  scroll_ = scroll;
  update();
}

HeaderStrip HeaderView::strip() const {
  return HeaderStrip(*grid_->canvas(), axis_, scroll_, axis_ == SheetAxis::columns ? width() : height());
}

void HeaderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PainterSurface surface(painter, grid_->fonts());
  const ViewRect bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  if (!grid_->canvas()) {
    surface.fillRect(bounds, ViewColors::headerGround);
    return;
  }
  strip().draw(surface, bounds, grid_->selection(), FontBook::interfaceFont());
}

void HeaderView::mouseMoveEvent(QMouseEvent* event) {
  if (!grid_->canvas()) return;
  const double p = axis_ == SheetAxis::columns ? event->position().x() : event->position().y();
  if (strip().resizeTarget(p)) {
    setCursor(axis_ == SheetAxis::columns ? Qt::SplitHCursor : Qt::SplitVCursor);
  } else {
    unsetCursor();
  }
}

CornerBox::CornerBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CornerBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), PainterSurface::qtColor(ViewColors::cornerGround));
  painter.fillRect(QRect(0, height() - 1, width(), 1), PainterSurface::qtColor(ViewColors::headerEdge));
  painter.fillRect(QRect(width() - 1, 0, 1, height()), PainterSurface::qtColor(ViewColors::headerEdge));
}

}  // namespace tavlo
