#pragma once
// The strip above the grid: the current cell's name, "fx", the field with the
// cell's edit text and the "Not recalculated" mark. It shows and does what
// FormulaBarModel decides and refreshes once per turn of session changes.

#include <QLineEdit>
#include <QWidget>
#include <memory>

#include "Tavlo/view/FormulaBarModel.h"
#include "Tavlo/view/SessionWatch.h"

class QLabel;

namespace tavlo {

// The bar's field: typing feeds the session's cell edit; Return, Tab,
// Shift-Tab and Escape commit or cancel it.
class FormulaField : public QLineEdit {
 public:
  FormulaField(FormulaBarModel& model, QWidget* parent);

  // Makes what an input method is composing in the field part of its text
  // (and so of the cell edit), as a click elsewhere in a text field keeps it.
  void keepComposition();
  // Whether an input method shows a composition in the field.
  bool composing() const { return !preedit_.isEmpty(); }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void edited(const QString& text);

  FormulaBarModel& model_;
  bool began_ = false;                    // the user changed the text since the field took the focus
  QString preedit_;                       // what an input method shows in the field and has not committed
  bool editOpenedByComposition_ = false;  // the composition shown opened the edit
};

class FormulaBar : public QWidget {
 public:
  static constexpr int barHeight = 28;

  // The session must outlive the bar (the window owns both).
  explicit FormulaBar(std::shared_ptr<SheetSession> session, QWidget* parent = nullptr);
  ~FormulaBar() override;

  FormulaField* field() const { return field_; }
  QLabel* nameBox() const { return nameBox_; }
  QWidget* notRecalculatedMark() const { return mark_; }
  // Brings everything up to date with the session now.
  void refresh();

 private:
  std::shared_ptr<SheetSession> session_;
  FormulaBarModel model_;
  QLabel* nameBox_ = nullptr;
  FormulaField* field_ = nullptr;
  QWidget* mark_ = nullptr;
  std::unique_ptr<SessionWatch> watch_;
};

}  // namespace tavlo
