#pragma once
// How window tests type through an input method without one on the machine.

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QObject>
#include <QString>

namespace tavlo::testing {

// A stand-in for a real input method (ibus): it keeps the composition it
// shows and, when the keyboard is about to move, commits that composition to
// the object that still has the keyboard, then clears itself with an empty
// event; its state is cleared only after it has sent both. A widget that
// moves the keyboard while handling such an event gets it again, and again.
class InputMethodStandIn : public QObject {
 public:
  InputMethodStandIn() { QCoreApplication::instance()->installEventFilter(this); }
  ~InputMethodStandIn() override { QCoreApplication::instance()->removeEventFilter(this); }

  // One step of a composition, shown as `preedit`, that would commit `conversion`.
  void compose(const QString& preedit, const QString& conversion) {
    pending_ = conversion;
    QInputMethodEvent event(
        preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, preedit.size(), 1, QVariant())});
    send(event);
  }
  // "zhong" typed key by key, to be converted to 中.
  void composeZhong() {
    for (const QString& preedit : {QStringLiteral("z"), QStringLiteral("zh"), QStringLiteral("zhong")}) {
      compose(preedit, QStringLiteral("\u4E2D"));
    }
  }
  // The user picks the candidate.
  void pick() { commitPending(); }
  // The user drops the composition (Escape, or Backspace over all of it): the
  // widget is told to show nothing, but like ibus the stand-in still holds
  // the text and commits it if the keyboard moves.
  void drop() {
    QInputMethodEvent empty;
    send(empty);
  }
  // Commits that arrived nested deeper than any real use goes: a runaway.
  int runaway = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusAboutToChange && !pending_.isEmpty()) commitPending();
    // A widget that takes the composition in itself then resets the input
    // method, which forgets it; the stand-in knows it by the commit it sends.
    if (event->type() == QEvent::InputMethod && depth_ == 0 &&
        static_cast<QInputMethodEvent*>(event)->commitString() == pending_)
      pending_.clear();
    return false;
  }

 private:
  void commitPending() {
    if (depth_ >= 4) {
      ++runaway;
      return;
    }
    ++depth_;
    QInputMethodEvent commit;
    commit.setCommitString(pending_);
    send(commit);
    QInputMethodEvent empty;
    send(empty);
    pending_.clear();
    --depth_;
  }
  static void send(QInputMethodEvent& event) {
    QApplication::sendEvent(QGuiApplication::focusObject(), &event);
  }

  QString pending_;
  int depth_ = 0;
};

}  // namespace tavlo::testing
