#pragma once
// The one QApplication of the GUI tests, made on first use under the
// offscreen platform (unless one is set), with fonts at 96 dpi and the
// Fusion style, so pictures do not depend on a desktop.

#include <QApplication>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <cstdlib>

namespace tavlo::testing {

inline QApplication& qtTestApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    static int argc = 1;
    static char name[] = "TavloAppTests";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    return made;
  }();
  return *app;
}

// Runs Qt's events until the condition holds, for at most two seconds; whether it holds.
template <class Condition>
bool spinUntil(Condition condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return condition();
}

}  // namespace tavlo::testing
