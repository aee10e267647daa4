/*
 * Routes the clipboard and selection menu commands to whichever QLineEdit or QPlainTextEdit holds
 * the keyboard focus, and answers the Window menu's commands for one window. Each validate and
 * perform call looks up the focus afresh through focusedField, so nothing is kept between
 * validating an item and performing it. Both responders decline an action they do not know by
 * returning nothing from validate and false from perform.
 */
#include "Tavlo/app/StandardResponders.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tavlo {

namespace {

// The focused one-line field or the cell editor, behind one face.
struct FocusedText {
  // QLineEdit and QPlainTextEdit are unrelated classes, so at most one of these is set; both stay
  // null when the focus is neither or nothing has focus.
  QLineEdit* line = nullptr;
  QPlainTextEdit* plain = nullptr;

  explicit operator bool() const { return line || plain; }
  // These members dereference `plain` whenever `line` is null, so they must only be called once
  // operator bool has held, as both callers check first.
  bool hasSelectedText() const { return line ? line->hasSelectedText() : plain->textCursor().hasSelection(); }
  bool isReadOnly() const { return line ? line->isReadOnly() : plain->isReadOnly(); }
  void cut() const { line ? line->cut() : plain->cut(); }
  void copy() const { line ? line->copy() : plain->copy(); }
  void paste() const { line ? line->paste() : plain->paste(); }
  void del() const {
    if (line) {
      line->del();
    } else {
      // QPlainTextEdit has no del(); the returned cursor still edits the field's document, so the
      // selection goes, and with nothing selected nothing changes.
      plain->textCursor().removeSelectedText();
    }
  }
  void selectAll() const { line ? line->selectAll() : plain->selectAll(); }
};

FocusedText focusedField() {
  QWidget* focus = QApplication::focusWidget();
  return FocusedText{qobject_cast<QLineEdit*>(focus), qobject_cast<QPlainTextEdit*>(focus)};
}

// The five actions this responder can answer; any other is declined before the field's state is
// read.
bool isFieldAction(MenuAction action) {
  switch (action) {
    case MenuAction::cut:
    case MenuAction::copy:
    case MenuAction::paste:
    case MenuAction::deleteCells:
    case MenuAction::selectAll:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<MenuItemState> TextFieldResponder::validate(const MenuItem& item) {
  const FocusedText field = focusedField();
  if (!field || !isFieldAction(item.action)) return std::nullopt;
  const bool selected = field.hasSelectedText();
  switch (item.action) {
    case MenuAction::cut:
    case MenuAction::deleteCells:
      // Delete is Cut without the clipboard: both need a selection in a field that can be edited.
      return MenuItemState{.enabled = selected && !field.isReadOnly()};
    case MenuAction::copy:
      return MenuItemState{.enabled = selected};
    case MenuAction::paste:
      // Paste ignores the selection and looks only at plain text, so a clipboard holding no text
      // leaves it disabled.
      return MenuItemState{.enabled = !field.isReadOnly() && !QApplication::clipboard()->text().isEmpty()};
    default:
      // Only Select All reaches here, and it takes the default state of MenuItemState.
      return MenuItemState{};
  }
}

bool TextFieldResponder::perform(const MenuItem& item) {
  const FocusedText field = focusedField();
  if (!field || !isFieldAction(item.action)) return false;
  switch (item.action) {
    case MenuAction::cut:
      field.cut();
      break;
    case MenuAction::copy:
      field.copy();
      break;
    case MenuAction::paste:
      field.paste();
      break;
    case MenuAction::deleteCells:
      field.del();
      break;
    default:
      // Only Select All can reach the default, since isFieldAction let just these five through.
      field.selectAll();
      break;
  }
  return true;
}

std::optional<MenuItemState> WindowResponder::validate(const MenuItem& item) {
  switch (item.action) {
    case MenuAction::minimizeWindow:
    case MenuAction::zoomWindow:
      // The QPointer turns null once the window is destroyed, which disables Minimize and Zoom.
      return MenuItemState{.enabled = !window_.isNull()};
    case MenuAction::bringAllToFront:
      return MenuItemState{};
    default:
      return std::nullopt;
  }
}

bool WindowResponder::perform(const MenuItem& item) {
  switch (item.action) {
    case MenuAction::minimizeWindow:
      if (window_) window_->showMinimized();
      return true;
    case MenuAction::zoomWindow:
      if (window_) window_->isMaximized() ? window_->showNormal() : window_->showMaximized();
      return true;
    case MenuAction::bringAllToFront:
      for (QWidget* top : QApplication::topLevelWidgets()) {
        // Every visible, unminimized top-level window is raised, then this one last so it ends
        // above the others.
        if (top->isWindow() && top->isVisible() && !top->isMinimized()) top->raise();
      }
      if (window_) window_->raise();
      return true;
    default:
      return false;
  }
}

}  // namespace tavlo
