#pragma once
// The slim purple banner a workbook window shows between the formula bar and
// the grid while a round of AI changes touches its workbook: who is at work and
// how many changes there are, a button to undo the round here and one to hide
// the banner and the marks. It draws its model (AIBannerModel) and takes no
// room while hidden.

#include <QWidget>
#include <memory>

#include "Tavlo/ai/AIBannerModel.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace tavlo {

class BusyIndicator;

class AIBannerWidget : public QWidget {
 public:
  // The AI session must outlive the banner.
  AIBannerWidget(AISession& ai, AISession::SessionRef session, QWidget* parent = nullptr);
  ~AIBannerWidget() override;

  const AIBannerModel& model() const { return *model_; }
  QPushButton* undoButton() const { return undoButton_; }
  QToolButton* hideButton() const { return hideButton_; }
  // Shows what the model says now (also called on every change it reports).
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<AIBannerModel> model_;
  QLabel* message_ = nullptr;
  BusyIndicator* busy_ = nullptr;
  QPushButton* undoButton_ = nullptr;
  QToolButton* hideButton_ = nullptr;
};

}  // namespace tavlo
