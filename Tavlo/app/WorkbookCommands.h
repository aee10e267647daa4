#pragma once
// Everything that turns a workbook window's content into commands: its menu
// bar (built from the menu table), the formula bar and the bottom bar put in
// their places, and the responders the menu asks in turn: the focused text
// field, the grid, the document's file commands, the window.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "Tavlo/app/GridCommands.h"
#include "Tavlo/app/StandardResponders.h"
#include "Tavlo/app/WorkbookView.h"

class QMainWindow;

namespace tavlo {

class MenuBar;

// The document's and the application's commands, as the window reaches them.
struct DocumentCommands {
  std::function<void()> open;
  std::function<void()> close;
  std::function<void(bool as)> save;
  // Rereads the file (throws when it cannot); offered while `canRevert` says
  // there are changes to throw away, and only after the user confirms.
  std::function<void()> revert;
  std::function<bool()> canRevert;
  // The document's name, for the confirmation.
  std::function<std::string()> name;
  std::function<void()> quit;
  std::function<void()> settings;
};

class WorkbookCommands : public QObject {
 public:
  // Installs the menu bar on the window and the bars in the content; all are
  // the window's children from then on.
  WorkbookCommands(QMainWindow& window, WorkbookView& content, DocumentCommands document);
  ~WorkbookCommands() override;

  MenuBar* menuBar() const { return menuBar_; }
  GridCommands& grid() { return *grid_; }
  // The responders in the order the menu asks them.
  std::vector<MenuResponder*> responders();

 private:
  class DocumentResponder;
  class WindowAlerts;

  std::unique_ptr<WindowAlerts> alerts_;
  std::unique_ptr<GridCommands> grid_;
  std::unique_ptr<DocumentResponder> document_;
  TextFieldResponder textField_;
  WindowResponder window_;
  MenuBar* menuBar_ = nullptr;
};

}  // namespace tavlo
