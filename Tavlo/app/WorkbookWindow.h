#pragma once
// The window of one workbook document and the maker the documents get their
// windows from. The window holds the workbook content (WorkbookView), shows
// the document's name with the edited mark, and remembers one frame for all
// workbook windows under "TavloWorkbook": without one a window opens at
// 1100 × 720, centred; later windows cascade. Alerts and panels attach to the
// window and answer later. Its menu bar, formula bar and bottom bar come
// from WorkbookCommands.

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/WorkbookView.h"
#include "Tavlo/document/DocumentWindow.h"
#include "Tavlo/document/WorkbookDocument.h"

namespace tavlo {

class AISession;
class WorkbookCommands;

class WorkbookWindow : public QMainWindow {
 public:
  static constexpr int contentWidth = 1100;
  static constexpr int contentHeight = 720;
  static constexpr int minimumWidth = 480;
  static constexpr int minimumHeight = 320;
  static constexpr int cascadeStep = 22;
  static constexpr const char* frameName = "TavloWorkbook";

  // What the window's commands reach beyond its own document.
  struct Commands {
    std::function<void()> open;
    std::function<void()> quit;
    // The user asks to close the window; the application decides and closes the document.
    std::function<void(const std::shared_ptr<WorkbookDocument>&)> close;
    // Shows the application's settings window.
    std::function<void()> settings;
    // The AI session the window's banner follows (none: no banner).
    AISession* ai = nullptr;
  };

  // `frames` is the settings file that remembers the frame (empty: the application's settings).
  WorkbookWindow(std::weak_ptr<WorkbookDocument> document, std::shared_ptr<SheetSession> session,
                 std::shared_ptr<FontBook> fonts, Commands commands, QString frames);
  ~WorkbookWindow() override;

  // `wanted` (a frame) with its size limited to `area`, never below the
  // minimum size, and moved inside it; a frame larger than the area keeps
  // its top-left corner, and so its title bar, on it.
  static QRect fitInside(QRect wanted, const QRect& area);

  WorkbookView* content() const { return content_; }
  // The menu bar, the bars and the responders of the window's commands.
  WorkbookCommands* bindings() const { return bindings_; }
  std::shared_ptr<WorkbookDocument> document() const { return document_.lock(); }
  // The document's name and edited mark as they are now.
  void refreshTitle();
  // Closes without asking anyone (the document is closing).
  void closeForGood();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void placeFirstTime();
  // Shrinks and moves the frame onto the available area of its screen; whether it had to.
  bool fitOnScreen();
  // The available area of the screen the window is on (the primary one when off every screen).
  QRect availableArea() const;
  void fitWhenDecorated();
  // The window manager's title bar and borders around the window (none before it is shown).
  QMargins decoration() const;
  void rememberFrame();
  void buildMenus();
  void save(bool as);

  std::weak_ptr<WorkbookDocument> document_;
  WorkbookView* content_ = nullptr;
  WorkbookCommands* bindings_ = nullptr;
  Commands commands_;
  QString frames_;
  bool placed_ = false;
  QMargins fittedDecoration_;
  bool closing_ = false;
  ChangeNotifier::Subscription revisionSubscription_;
  std::weak_ptr<UndoManager> undoManager_;
  int undoHandler_ = 0;
};

class WorkbookWindowMaker final : public WindowMaker {
 public:
  WorkbookWindowMaker(std::shared_ptr<FontBook> fonts, WorkbookWindow::Commands commands, QString frames = {})
      : fonts_(std::move(fonts)), commands_(std::move(commands)), frames_(std::move(frames)) {}

  std::shared_ptr<DocumentWindow> makeWindow(WorkbookDocument& document,
                                             std::shared_ptr<SheetSession> session) override;

  // The window behind a document's window (none once it is gone).
  static WorkbookWindow* widget(const DocumentWindow& window);

 private:
  std::shared_ptr<FontBook> fonts_;
  WorkbookWindow::Commands commands_;
  QString frames_;
};

}  // namespace tavlo
