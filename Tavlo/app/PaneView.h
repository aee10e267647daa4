#pragma once
// One of the grid's four panes. It shows the sheet pixels from its origin
// on, limited to its role's rows and columns; a paint hands the lines the
// dirty rectangle touches to the region renderer, then draws the divider
// lines against the neighbouring panes.

#include <QWidget>

#include "Tavlo/view/GridLayout.h"

namespace tavlo {

class GridWidget;

class PaneView : public QWidget {
 public:
  PaneView(PaneRole role, GridWidget* grid);

  PaneRole role() const { return role_; }
  ViewPoint origin() const { return origin_; }
  // Repaints when the origin moves.
  void setOrigin(ViewPoint origin);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PaneRole role_;
  GridWidget* grid_;
  ViewPoint origin_;
};

}  // namespace tavlo
