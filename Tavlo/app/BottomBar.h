#pragma once
// The strip below the grid: a scrolling row of sheet tabs (AI sheets tinted
// purple with their author's badge, the tab colour along the bottom), the
// readout of the selected cells and the zoom. It paints what BottomBarModel
// decides and refreshes once per turn of session changes.

#include <QWidget>
#include <memory>
#include <vector>

#include "Tavlo/view/BottomBarModel.h"
#include "Tavlo/view/SessionWatch.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace tavlo {

class SheetTabButton : public QWidget {
 public:
  SheetTabButton(SheetTab tab, BottomBarModel& model, QWidget* parent);
  const SheetTab& tab() const { return tab_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  SheetTab tab_;
  BottomBarModel& model_;
};

class BottomBar : public QWidget {
 public:
  static constexpr int barHeight = 28;

  // The session must outlive the bar; `window` shows the sheet dialogs.
  BottomBar(std::shared_ptr<SheetSession> session, AlertPresenter* window, QWidget* parent = nullptr);
  ~BottomBar() override;

  const std::vector<SheetTabButton*>& tabButtons() const { return buttons_; }
  QLabel* summary() const { return summary_; }
  QLabel* zoom() const { return zoom_; }
  BottomBarModel& model() { return model_; }
  void refresh();

 private:
  std::shared_ptr<SheetSession> session_;
  BottomBarModel model_;
  QScrollArea* scroll_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripLayout_ = nullptr;
  std::vector<SheetTabButton*> buttons_;
  std::vector<SheetTab> shown_;
  QLabel* summary_ = nullptr;
  QLabel* zoom_ = nullptr;
  std::unique_ptr<SessionWatch> watch_;
};

}  // namespace tavlo
