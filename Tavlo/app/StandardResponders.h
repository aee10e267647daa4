#pragma once
// Responders of the menu bar that need no document: the focused text field
// (the formula bar, the cell editor, a dialog's field) for the clipboard and
// selection commands, and the window commands of the Window menu.

#include <QPointer>
#include <QWidget>

#include "Tavlo/view/MainMenu.h"

namespace tavlo {

// Answers Cut, Copy, Paste, Delete and Select All while a one-line text field
// of the application or the cell editor has the keyboard focus; otherwise nothing.
class TextFieldResponder final : public MenuResponder {
 public:
  std::optional<MenuItemState> validate(const MenuItem& item) override;
  bool perform(const MenuItem& item) override;
};

// Minimize, Zoom and Bring All to Front for one window.
class WindowResponder final : public MenuResponder {
 public:
  explicit WindowResponder(QWidget* window) : window_(window) {}
  std::optional<MenuItemState> validate(const MenuItem& item) override;
  bool perform(const MenuItem& item) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace tavlo
