#include "Tavlo/app/WorkbookView.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "Tavlo/view/SheetCanvas.h"

namespace tavlo {
namespace {

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(WorkbookView::separatorHeight);
  return line;
}

QWidget* emptyBar(QWidget* parent, int height) {
  auto* bar = new QWidget(parent);
  bar->setFixedHeight(height);
  return bar;
}

}  // namespace

WorkbookView::WorkbookView(std::shared_ptr<SheetSession> session, std::shared_ptr<FontBook> fonts,
                           QWidget* parent)
    : QWidget(parent), session_(std::move(session)), fonts_(std::move(fonts)) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  formulaBar_ = emptyBar(this, barHeight);
  banner_ = emptyBar(this, 0);
  banner_->hide();
  grid_ = new GridWidget(fonts_, this);
  grid_->setFocusPolicy(Qt::StrongFocus);
  bottomBar_ = emptyBar(this, barHeight);
  layout_->addWidget(formulaBar_);
  layout_->addWidget(banner_);
  layout_->addWidget(separator(this));
  layout_->addWidget(grid_, 1);
  layout_->addWidget(separator(this));
  layout_->addWidget(bottomBar_);

  subscription_ = session_->notifier().subscribe([this](ChangeNotifier::Property property) {
    sessionChanged(static_cast<SheetSession::Property>(property));
  });
  QPointer<GridWidget> grid = grid_;
  session_->focusGrid = [grid] {
    if (grid && grid->window()) grid->setFocus(Qt::OtherFocusReason);
  };
  refresh();
}

WorkbookView::~WorkbookView() {
  subscription_.cancel();
  session_->focusGrid = nullptr;
}

QWidget* WorkbookView::replace(QWidget* old, QWidget* widget, int height) {
  if (height >= 0) widget->setFixedHeight(height);
  layout_->replaceWidget(old, widget);
  old->deleteLater();
  return widget;
}

void WorkbookView::setFormulaBar(QWidget* widget) {
  formulaBar_ = replace(formulaBar_, widget, barHeight);
}
void WorkbookView::setBanner(QWidget* widget) {
  banner_ = replace(banner_, widget, -1);
}
void WorkbookView::setBottomBar(QWidget* widget) {
  bottomBar_ = replace(bottomBar_, widget, barHeight);
}

void WorkbookView::sessionChanged(SheetSession::Property property) {
  switch (property) {
    case SheetSession::Property::selection:
      selectionStale_ = true;
      break;
    case SheetSession::Property::editing:
      return;  // the in-cell editor follows it; the canvas does not
    default:
      canvasStale_ = true;
      break;
  }
  if (refreshPosted_) return;
  refreshPosted_ = true;
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void WorkbookView::refresh() {
  refreshPosted_ = false;
  if (canvasStale_) grid_->setCanvas(SheetCanvas::make(*session_, fonts_));
  if (canvasStale_ || selectionStale_) grid_->setSelection(session_->selection());
  canvasStale_ = selectionStale_ = false;
}

void WorkbookView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Typing goes to the grid at once.
  grid_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavlo
