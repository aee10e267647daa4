/*
 * Lays out and scrolls the grid's children from the frames GridLayout computes. Every scroll, from
 * the wheel or either bar, goes through scrollTo, which clamps the offset and lays out again.
 * layoutChildren recomputes the frames from the canvas and the widget's size. It places the corner
 * box, headers, four panes and bars, and gives each pane its origin and each header its offset. It
 * then writes the offset back into the bars with syncingBars_ set, so their valueChanged does not
 * call scrollTo again. A new canvas or selection schedules a repaint of every child except the
 * bars.
 */
#include "Tavlo/app/GridWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <cmath>

#include "Tavlo/app/HeaderView.h"
#include "Tavlo/app/PainterSurface.h"
#include "Tavlo/app/PaneView.h"
#include "Tavlo/view/ViewColors.h"

namespace tavlo {
namespace {

// A scroll bar painted with a few opaque fills. The style's own bars fill
// gradients span by span, which Qt hands to worker threads for tall areas:
// on a busy machine that cost most of a frame. Layout, dragging, paging and
// the arrow buttons stay the style's.
class FlatScrollBar : public QScrollBar {
 public:
  // Opaque because paintEvent fills the whole rect before anything else.
  FlatScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);
    const bool vertical = orientation() == Qt::Vertical;
    painter.fillRect(rect(), PainterSurface::qtColor(ViewColors::headerGround));
    // A one-pixel edge line: the left column of a vertical bar, the top row of a horizontal one.
    painter.fillRect(vertical ? QRect(0, 0, 1, height()) : QRect(0, 0, width(), 1),
                     PainterSurface::qtColor(ViewColors::headerEdge));
    const auto part = [&](QStyle::SubControl control) {
      return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    // The knob shows only when there is a range to scroll. It is inset 4 and 3 pixels across the
    // bar and 1 pixel along it.
    if (maximum() > minimum()) {
      const QRect slider = part(QStyle::SC_ScrollBarSlider);
      painter.fillRect(vertical ? slider.adjusted(4, 1, -3, -1) : slider.adjusted(1, 4, -1, -3),
                       PainterSurface::qtColor(ViewColors::scrollKnob));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PainterSurface::qtColor(ViewColors::scrollArrow));
    // The arrows are filled, antialiased triangles centred in the style's arrow-button rects.
    arrow(painter, part(QStyle::SC_ScrollBarSubLine), vertical ? Qt::UpArrow : Qt::LeftArrow);
    arrow(painter, part(QStyle::SC_ScrollBarAddLine), vertical ? Qt::DownArrow : Qt::RightArrow);
  }

 private:
  static void arrow(QPainter& painter, const QRect& box, Qt::ArrowType direction) {
    // A button the style gives no area gets no arrow.
    if (box.isEmpty()) return;
    const QPointF c = QRectF(box).center();
    // r is half the base. Up, for example, has its base from x−3 to x+3 at y+1.5 and its apex at
    // y−1.5: 6 pixels wide, 3 tall.
    const double r = 3;
    QPolygonF triangle;
    switch (direction) {
      case Qt::UpArrow:
        triangle << QPointF(c.x() - r, c.y() + r / 2) << QPointF(c.x() + r, c.y() + r / 2)
                 << QPointF(c.x(), c.y() - r / 2);
        break;
      case Qt::DownArrow:
        triangle << QPointF(c.x() - r, c.y() - r / 2) << QPointF(c.x() + r, c.y() - r / 2)
                 << QPointF(c.x(), c.y() + r / 2);
        break;
      case Qt::LeftArrow:
        triangle << QPointF(c.x() + r / 2, c.y() - r) << QPointF(c.x() + r / 2, c.y() + r)
                 << QPointF(c.x() - r / 2, c.y());
        break;
      // Reached for RightArrow, the only other direction paintEvent passes.
      default:
        triangle << QPointF(c.x() - r / 2, c.y() - r) << QPointF(c.x() - r / 2, c.y() + r)
                 << QPointF(c.x() + r / 2, c.y());
        break;
    }
    painter.drawPolygon(triangle);
  }
};

// Each field is rounded on its own, so the width is round(width) and not round(x + width) −
// round(x). For example, x 0.5 and width 10.4 give x 1 and width 10.
QRect qtFrame(const ViewRect& r) {
  return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
               static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

}  // namespace

GridWidget::GridWidget(std::shared_ptr<FontBook> fonts, QWidget* parent)
    : QWidget(parent), fonts_(std::move(fonts)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // layoutChildren pairs panes_ by index with frames listed in this same order, so that pairing
  // holds only while the roles' values follow it.
  for (PaneRole role : {PaneRole::corner, PaneRole::frozenRows, PaneRole::frozenColumns, PaneRole::main}) {
    panes_[static_cast<std::size_t>(role)] = new PaneView(role, this);
  }
  columnHeader_ = new HeaderView(SheetAxis::columns, this);
  rowHeader_ = new HeaderView(SheetAxis::rows, this);
  cornerBox_ = new CornerBox(this);
  verticalBar_ = new FlatScrollBar(Qt::Vertical, this);
  horizontalBar_ = new FlatScrollBar(Qt::Horizontal, this);
  connect(verticalBar_, &QScrollBar::valueChanged, this, [this](int value) {
    // Ignored while syncScrollBars sets the value itself, which would otherwise call scrollTo with
    // an already rounded offset.
    if (!syncingBars_) scrollTo({scroll_.x, static_cast<double>(value)});
  });
  connect(horizontalBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!syncingBars_) scrollTo({static_cast<double>(value), scroll_.y});
  });
}

GridWidget::~GridWidget() = default;

void GridWidget::setCanvas(std::shared_ptr<const SheetCanvas> canvas) {
  canvas_ = std::move(canvas);
  layoutChildren();
  repaintAll();
}

void GridWidget::setSelection(const Selection& selection) {
  if (selection == selection_) return;
  selection_ = selection;
  repaintAll();
}

void GridWidget::scrollTo(ViewPoint offset) {
  // Clamped against the frames of the last layout; an unchanged offset skips the relayout.
  const ViewPoint clamped = GridLayout::clampScroll(frames_, offset);
  if (clamped == scroll_) return;
  scroll_ = clamped;
  layoutChildren();
}

void GridWidget::scrollCellIntoView(CellAddress cell) {
  // Without a canvas there is nothing to reveal and the offset stays.
  if (!canvas_) return;
  scrollTo(GridLayout::scrollToReveal(*canvas_, frames_, cell, scroll_));
}

std::optional<CellAddress> GridWidget::cellAt(QPointF point) const {
  if (!canvas_) return std::nullopt;
  return GridLayout::cellAt(*canvas_, {point.x(), point.y()}, scroll_);
}

void GridWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), PainterSurface::qtColor(ViewColors::headerGround));
}

void GridWidget::resizeEvent(QResizeEvent*) {
  layoutChildren();
}

void GridWidget::wheelEvent(QWheelEvent* event) {
  // One notch (120 units) scrolls three default rows.
  const QPoint steps = event->angleDelta();
  // The fallback is 20 pixels without a canvas. For example, one notch down (angleDelta y −120)
  // with 20-pixel rows adds 60 to y, which scrollTo then clamps.
  const double row = canvas_ ? canvas_->geometry().rows().defaultSize() : 20;
  scrollTo({scroll_.x - steps.x() / 120.0 * 3 * row, scroll_.y - steps.y() / 120.0 * 3 * row});
  event->accept();
}

void GridWidget::layoutChildren() {
  // Without a canvas the children keep their old geometry and the frames are not computed.
  if (!canvas_) return;
  const double bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  frames_ = GridLayout::frames(*canvas_, width(), height(), bar, scroll_);
  // Clamped again because a smaller widget or a new canvas can lower the largest offset.
  scroll_ = GridLayout::clampScroll(frames_, scroll_);
  cornerBox_->setGeometry(qtFrame(frames_.cornerBox));
  columnHeader_->setGeometry(qtFrame(frames_.columnHeader));
  rowHeader_->setGeometry(qtFrame(frames_.rowHeader));
  const std::array<ViewRect, 4> paneFrames{frames_.corner, frames_.frozenRows, frames_.frozenColumns,
                                           frames_.main};
  const std::array<ViewPoint, 4> origins{frames_.cornerOrigin, frames_.frozenRowsOrigin,
                                         frames_.frozenColumnsOrigin, frames_.mainOrigin};
  for (std::size_t i = 0; i < panes_.size(); ++i) {
    panes_[i]->setGeometry(qtFrame(paneFrames[i]));
    panes_[i]->setOrigin(origins[i]);
  }
  columnHeader_->setScroll(scroll_.x);
  rowHeader_->setScroll(scroll_.y);
  verticalBar_->setGeometry(qtFrame(frames_.verticalBar));
  horizontalBar_->setGeometry(qtFrame(frames_.horizontalBar));
  syncScrollBars();
  didLayout();
}

void GridWidget::syncScrollBars() {
  syncingBars_ = true;
  // The range is rounded up so the bar can reach a fractional maximum; 1000.4 gives 1001. The page
  // step is at least 1 even when the main pane has no height.
  verticalBar_->setRange(0, static_cast<int>(std::ceil(frames_.maxScrollY)));
  verticalBar_->setPageStep(std::max(1, static_cast<int>(frames_.main.height)));
  verticalBar_->setSingleStep(static_cast<int>(canvas_->geometry().rows().defaultSize()));
  // The bar holds whole pixels, so the fractional offset is rounded for display only; scroll_
  // keeps its fraction.
  verticalBar_->setValue(static_cast<int>(std::lround(scroll_.y)));
  horizontalBar_->setRange(0, static_cast<int>(std::ceil(frames_.maxScrollX)));
  horizontalBar_->setPageStep(std::max(1, static_cast<int>(frames_.main.width)));
  horizontalBar_->setSingleStep(static_cast<int>(canvas_->geometry().columns().defaultSize()));
  horizontalBar_->setValue(static_cast<int>(std::lround(scroll_.x)));
  syncingBars_ = false;
}

void GridWidget::repaintAll() {
  // update() only schedules repaints; the bars repaint on their own when their values change.
  for (PaneView* pane : panes_) pane->update();
  columnHeader_->update();
  rowHeader_->update();
  cornerBox_->update();
}

}  // namespace tavlo
