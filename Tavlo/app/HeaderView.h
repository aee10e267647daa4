#pragma once
// The column letters above the panes or the row numbers beside them: paints
// the header strip of its axis at the main pane's scroll offset, shows the
// resize cursor over line borders that can be grabbed, and turns presses
// and drags into whole-line selections, border drags and the header menu,
// which its grid carries out.

#include <QWidget>
#include <optional>
#include <variant>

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
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The gesture under way between a press and its release.
  struct Selecting {};
  struct Resizing {
    LineSpan lines;
    double startSize = 0;  // the grabbed line's size at the press
    double position = 0;   // the pointer along the axis at the press
  };

  void press(QMouseEvent* event, bool doubleClick);
  double along(QPointF point) const;
  // The line under a point of this header.
  std::optional<int> lineAt(QPointF point) const;
  void updateCursor(QPointF point);

  SheetAxis axis_;
  GridWidget* grid_;
  double scroll_ = 0;
  std::variant<std::monostate, Selecting, Resizing> tracking_;
};

// The square where the two headers meet; a press selects the used cells.
class CornerBox : public QWidget {
 public:
  explicit CornerBox(GridWidget* grid);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  GridWidget* grid_;
};

}  // namespace tavlo
