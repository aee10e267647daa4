#pragma once
// The content of a workbook window, top to bottom and full width: the formula
// bar (28 px), the AI banner (as high as its content, none while hidden), a
// separator, the grid, a separator and the bottom bar (28 px). The bars and
// the banner are empty places here until their widgets arrive; the grid
// follows the editing session, merging all changes of one event-loop turn
// into one update on a later turn that reads the latest state.

#include <QWidget>
#include <memory>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/GridWidget.h"
#include "Tavlo/session/SheetSession.h"

class QVBoxLayout;

namespace tavlo {

class WorkbookView : public QWidget {
 public:
  static constexpr int barHeight = 28;
  static constexpr int separatorHeight = 1;

  WorkbookView(std::shared_ptr<SheetSession> session, std::shared_ptr<FontBook> fonts,
               QWidget* parent = nullptr);
  ~WorkbookView() override;

  const std::shared_ptr<SheetSession>& session() const { return session_; }
  GridWidget* grid() const { return grid_; }
  QWidget* formulaBar() const { return formulaBar_; }
  QWidget* banner() const { return banner_; }
  QWidget* bottomBar() const { return bottomBar_; }
  // Puts a widget in the place of one of the bars or the banner (their owners build them).
  void setFormulaBar(QWidget* widget);
  void setBanner(QWidget* widget);
  void setBottomBar(QWidget* widget);

  // Brings the grid in step with the session now (normally a later turn does it).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* replace(QWidget* old, QWidget* widget, int height);
  void sessionChanged(SheetSession::Property property);

  std::shared_ptr<SheetSession> session_;
  std::shared_ptr<FontBook> fonts_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* formulaBar_ = nullptr;
  QWidget* banner_ = nullptr;
  GridWidget* grid_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  ChangeNotifier::Subscription subscription_;
  bool canvasStale_ = true;
  bool selectionStale_ = true;
  bool refreshPosted_ = false;
};

}  // namespace tavlo
