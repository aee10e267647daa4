#pragma once
// The grid of a workbook window as one viewport-sized widget: the corner
// box, the column and row headers, the four panes (frozen corner, frozen
// rows, frozen columns, main) and its own scroll bars. It never holds a
// document-sized child (Qt widgets stop at 16,777,215 pixels, a sheet is
// taller): the main pane shows the sheet through the scroll offset and
// paints only the rows and columns in view. It draws from the canvas and
// selection it is given; the spreadsheet view keeps them in step with the
// editing session.

#include <QScrollBar>
#include <QWidget>
#include <array>
#include <memory>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/session/Selection.h"
#include "Tavlo/view/GridLayout.h"
#include "Tavlo/view/SheetCanvas.h"

namespace tavlo {

class PaneView;
class HeaderView;
class CornerBox;

class GridWidget : public QWidget {
 public:
  explicit GridWidget(std::shared_ptr<FontBook> fonts, QWidget* parent = nullptr);
  ~GridWidget() override;

  // Shows a new snapshot; the scroll offset is kept (clamped to the new extent).
  void setCanvas(std::shared_ptr<const SheetCanvas> canvas);
  void setSelection(const Selection& selection);
  // Scrolls the main pane to the offset (clamped), in sheet pixels past the frozen bands.
  void scrollTo(ViewPoint offset);
  // The least scrolling that shows the cell's area.
  void scrollCellIntoView(CellAddress cell);

  const SheetCanvas* canvas() const { return canvas_.get(); }
  const std::shared_ptr<const SheetCanvas>& sharedCanvas() const { return canvas_; }
  const Selection& selection() const { return selection_; }
  const FontBook& fonts() const { return *fonts_; }
  const std::shared_ptr<FontBook>& sharedFonts() const { return fonts_; }
  ViewPoint scrollOffset() const { return scroll_; }
  const GridFrames& frames() const { return frames_; }
  // The cell under a point of this widget; none without a canvas.
  std::optional<CellAddress> cellAt(QPointF point) const;

  PaneView* pane(PaneRole role) const { return panes_[static_cast<std::size_t>(role)]; }
  HeaderView* columnHeader() const { return columnHeader_; }
  HeaderView* rowHeader() const { return rowHeader_; }
  CornerBox* cornerBox() const { return cornerBox_; }

  // What the headers and the corner box report of the mouse. A grid without
  // a session (a snapshot) ignores it; the spreadsheet view acts on its
  // session. Points are in this widget's coordinates.
  // Takes in the user's typing before a click acts; false while a refused
  // entry stays open (the user told why), and the click then does nothing.
  virtual bool commitPendingEdit() { return true; }
  virtual void selectLines(SheetAxis, int /*line*/, bool /*extending*/) {}
  virtual void headerDragged(SheetAxis, QPointF /*point*/) {}
  // The button of a selecting drag from a header was released.
  virtual void dragEnded() {}
  virtual void headerMenuRequested(SheetAxis, int /*line*/, QPoint /*globalPosition*/) {}
  virtual void cornerPressed() {}
  // A border drag: the live size (view pixels) of the lines, then the drop;
  // a double click on a border fits the lines to their content.
  virtual void previewResize(SheetAxis, LineSpan, double /*pixels*/, QPointF /*point*/) {}
  virtual void finishResize() {}
  virtual void autoFit(SheetAxis, LineSpan) {}

 protected:
  // What no child covers (beside the bars' ends, where the headers stop
  // short of the bars) is header ground; the widget is opaque, so unpainted
  // it would keep whatever the window held there before.
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // After every layout: a new size, canvas or scroll offset.
  virtual void didLayout() {}

 private:
  void layoutChildren();
  void syncScrollBars();
  void repaintAll();

  std::shared_ptr<FontBook> fonts_;
  std::shared_ptr<const SheetCanvas> canvas_;
  Selection selection_;
  ViewPoint scroll_;
  GridFrames frames_;
  std::array<PaneView*, 4> panes_{};
  HeaderView* columnHeader_ = nullptr;
  HeaderView* rowHeader_ = nullptr;
  CornerBox* cornerBox_ = nullptr;
  QScrollBar* verticalBar_ = nullptr;
  QScrollBar* horizontalBar_ = nullptr;
  bool syncingBars_ = false;
};

}  // namespace tavlo
