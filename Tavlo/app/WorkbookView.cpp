/*
 * Builds the workbook content as one vertical column with no margins or spacing, in which only the
 * grid stretches. The formula bar, banner and bottom bar start as empty placeholder widgets, and
 * the setters later swap real widgets into the same layout slots through replace. The constructor
 * also gives the shared session a callback that focuses the grid, and the destructor clears it
 * again.
 */
#include "Tavlo/app/WorkbookView.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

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
  // Zero height and hidden, so the banner slot takes no room until a real banner replaces it.
  banner_ = emptyBar(this, 0);
  banner_->hide();
  grid_ = new SpreadsheetView(session_, fonts_, this);
  bottomBar_ = emptyBar(this, barHeight);
  layout_->addWidget(formulaBar_);
  layout_->addWidget(banner_);
  layout_->addWidget(separator(this));
  // Stretch factor 1 gives the grid all the height left after the two 28 px bars and the two 1 px
  // separators.
  layout_->addWidget(grid_, 1);
  layout_->addWidget(separator(this));
  layout_->addWidget(bottomBar_);

  // The QPointer turns null once the grid is deleted, so the session's callback cannot reach a
  // freed widget.
  QPointer<SpreadsheetView> grid = grid_;
  session_->focusGrid = [grid] {
    if (grid && grid->window()) grid->setFocus(Qt::OtherFocusReason);
  };
}

WorkbookView::~WorkbookView() {
  // The session is shared and may outlive this view, so its callback must not keep pointing into
  // it.
  session_->focusGrid = nullptr;
}

QWidget* WorkbookView::replace(QWidget* old, QWidget* widget, int height) {
  // A negative height, as the banner passes, keeps the new widget's own height so it sizes to its
  // content.
  if (height >= 0) widget->setFixedHeight(height);
  layout_->replaceWidget(old, widget);
  // The old placeholder is deleted on a later event-loop turn rather than at once.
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

void WorkbookView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Typing goes to the grid at once.
  grid_->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavlo
