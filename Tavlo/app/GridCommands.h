#pragma once
// Binds the commands of SpreadsheetCommands to a window's grid: the canvas it
// draws and where it is scrolled, the system clipboard, the beep, the user's
// decimal separator, and the context menus of the cells and headers (validated
// when they open, shown without a nested event loop). The window puts it in
// its menu bar's responder chain.

#include <QObject>
#include <QPointer>
#include <memory>

#include "Tavlo/app/SpreadsheetView.h"
#include "Tavlo/app/SystemClipboard.h"
#include "Tavlo/view/SpreadsheetCommands.h"

namespace tavlo {

class GridCommands : public QObject {
 public:
  // The view and its session must outlive the binding (the window owns all three).
  GridCommands(SpreadsheetView& view, AlertPresenter* window, QObject* parent = nullptr);

  SpreadsheetCommands& commands() { return commands_; }
  // Shows the cell menu for a point of the view, selecting the clicked cell first when it is outside the
  // selection.
  void showCellMenu(QPoint viewPoint, QPoint globalPoint);
  void showHeaderMenu(SheetAxis axis, QPoint globalPoint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void popup(const std::vector<MenuItem>& items, QPoint globalPoint);

  QPointer<SpreadsheetView> view_;
  SystemClipboard clipboard_;
  SpreadsheetCommands commands_;
};

}  // namespace tavlo
