#pragma once
// The column letters above the panes or the row numbers beside them: paints
// the header strip of its axis at the main pane's scroll offset and shows
// the resize cursor over line borders that can be grabbed.

#include <QWidget>

#include "Tavlo/view/HeaderStrip.h"

namespace tavlo {

class GridWidget;

class HeaderView : public QWidget {
 public:
  HeaderView(SheetAxis axis, GridWidget* grid);

  SheetAxis axis() const { return axis_; }
  double scroll() const { return scroll_; }
  // Repaints when the offset changes.
  void setScroll(double scroll);
  // The strip for the current canvas; needs one.
  HeaderStrip strip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  SheetAxis axis_;
  GridWidget* grid_;
  double scroll_ = 0;
};

// The square where the two headers meet.
class CornerBox : public QWidget {
 public:
  explicit CornerBox(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavlo
