#pragma once
// The one QApplication of the GUI tests, made on first use under the
// offscreen platform with two screens (unless a platform is set), with fonts
// at 96 dpi and the Fusion style, so pictures do not depend on a desktop.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStyleFactory>
#include <cstdlib>

namespace tavlo::testing {

inline QApplication& qtTestApp() {
  static QApplication* app = [] {
    // Two screens: a desktop where windows open at their own size, and a
    // small one (1000 × 600) to its right for windows that must fit it.
    QString screens;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      screens = QDir::tempPath() + "/tavlo-screens-" + QString::number(QCoreApplication::applicationPid()) +
                ".json";
      QFile file(screens);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080},)"
                   R"( {"name": "small", "x": 1920, "y": 0, "width": 1000, "height": 600}]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
      } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
    }
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    static int argc = 1;
    static char name[] = "TavloAppTests";
    static char* argv[] = {name, nullptr};
    auto* made = new QApplication(argc, argv);
    if (!screens.isEmpty()) QFile::remove(screens);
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
