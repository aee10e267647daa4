/*
 * Binds a SpreadsheetCommands to one spreadsheet view and routes the grid's context menus through
 * it. The constructor fills the commands' hooks and installs itself as the event filter of each
 * pane, so a context-menu event from a pane ends in showCellMenu. Header menus come in through the
 * view's showHeaderMenu hook. Both build a self-deleting QMenu that MenuBar::fill fills with the
 * commands as its only responder.
 */
#include "Tavlo/app/GridCommands.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>

#include "Tavlo/app/MenuBar.h"
#include "Tavlo/app/PaneView.h"

namespace tavlo {

GridCommands::GridCommands(SpreadsheetView& view, AlertPresenter* window, QObject* parent)
    : QObject(parent), view_(&view), commands_(view.session(), view.sharedFonts()) {
  commands_.window = window;
  commands_.clipboard = &clipboard_;
  commands_.beep = [] { QApplication::beep(); };
  commands_.decimalSeparator = QLocale().decimalPoint().toStdString();
  // Both hooks read the view through the guarding pointer: once it is gone they give no canvas and
  // a zero offset.
  commands_.canvas = [this]() -> std::shared_ptr<const SheetCanvas> {
    return view_ ? view_->sharedCanvas() : nullptr;
  };
  commands_.scrollOffset = [this] { return view_ ? view_->scrollOffset() : ViewPoint{}; };
  view.showHeaderMenu = [this](SheetAxis axis, QPoint global) { showHeaderMenu(axis, global); };
  view.fitLines = [this](SheetAxis axis, LineSpan lines) { commands_.autoFit(axis, lines); };
  for (PaneRole role : {PaneRole::corner, PaneRole::frozenRows, PaneRole::frozenColumns, PaneRole::main}) {
    if (PaneView* pane = view.pane(role)) {
      pane->setContextMenuPolicy(Qt::DefaultContextMenu);
      pane->installEventFilter(this);
    }
  }
}

bool GridCommands::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ContextMenu && view_) {
    auto* pane = static_cast<QWidget*>(watched);
    const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    // Pane coordinates are mapped into the view's, where cellAt works; the event is consumed so
    // the pane opens no menu of its own.
    showCellMenu(pane->mapTo(view_.data(), menuEvent->pos()), menuEvent->globalPos());
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void GridCommands::showCellMenu(QPoint viewPoint, QPoint globalPoint) {
  if (!view_ || !view_->canvas()) return;
  // A point on no cell still opens the menu; only a cell that prepareCellMenu refuses opens
  // nothing.
  if (const auto cell = view_->cellAt(QPointF(viewPoint)); cell && !commands_.prepareCellMenu(*cell)) return;
  popup(SpreadsheetCommands::cellMenu(), globalPoint);
}

void GridCommands::showHeaderMenu(SheetAxis axis, QPoint globalPoint) {
  popup(SpreadsheetCommands::headerMenu(axis), globalPoint);
}

void GridCommands::popup(const std::vector<MenuItem>& items, QPoint globalPoint) {
  if (!view_) return;
  auto* menu = new QMenu(view_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  MenuBar::fill(menu, items, [this] { return std::vector<MenuResponder*>{&commands_}; });
  menu->popup(globalPoint);
}

}  // namespace tavlo
