#pragma once
// The content of a workbook window, top to bottom and full width: the formula
// bar (28 px), the AI banner (as high as its content, none while hidden), a
// separator, the grid (SpreadsheetView, bound to the editing session), a
// separator and the bottom bar (28 px). The bars and the banner are empty
// places here until their widgets are put in.

#include <QWidget>
#include <memory>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/SpreadsheetView.h"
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
  SpreadsheetView* grid() const { return grid_; }
  QWidget* formulaBar() const { return formulaBar_; }
  QWidget* banner() const { return banner_; }
  QWidget* bottomBar() const { return bottomBar_; }
  // Puts a widget in the place of one of the bars or the banner (their owners build them).
  void setFormulaBar(QWidget* widget);
  void setBanner(QWidget* widget);
  void setBottomBar(QWidget* widget);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* replace(QWidget* old, QWidget* widget, int height);

  std::shared_ptr<SheetSession> session_;
  std::shared_ptr<FontBook> fonts_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* formulaBar_ = nullptr;
  QWidget* banner_ = nullptr;
  SpreadsheetView* grid_ = nullptr;
  QWidget* bottomBar_ = nullptr;
};

}  // namespace tavlo
