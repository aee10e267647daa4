#pragma once
// Qt's key events in the terms of the grid's key table: the key (Backtab is
// Tab with Shift, the keypad's Enter is Return) and the Shift, Ctrl and Alt
// modifiers; the keypad and Meta flags play no part.

#include <QKeyEvent>

#include "Tavlo/view/GridKeys.h"

namespace tavlo {

inline GridKey gridKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Up:
      return GridKey::up;
    case Qt::Key_Down:
      return GridKey::down;
    case Qt::Key_Left:
      return GridKey::left;
    case Qt::Key_Right:
      return GridKey::right;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return GridKey::tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return GridKey::enter;
    case Qt::Key_Escape:
      return GridKey::escape;
    case Qt::Key_PageUp:
      return GridKey::pageUp;
    case Qt::Key_PageDown:
      return GridKey::pageDown;
    case Qt::Key_Home:
      return GridKey::home;
    case Qt::Key_End:
      return GridKey::end;
    case Qt::Key_Backspace:
      return GridKey::backspace;
    case Qt::Key_Delete:
      return GridKey::deleteKey;
    case Qt::Key_F2:
      return GridKey::f2;
    case Qt::Key_A:
      return GridKey::a;
    default:
      return GridKey::other;
  }
}

inline KeyModifiers keyModifiers(const QKeyEvent& event) {
  const Qt::KeyboardModifiers m = event.modifiers();
  return {.shift = m.testFlag(Qt::ShiftModifier) || event.key() == Qt::Key_Backtab,
          .control = m.testFlag(Qt::ControlModifier),
          .alt = m.testFlag(Qt::AltModifier)};
}

}  // namespace tavlo
