/*
 * Compares the current thread with the application object's thread; with no application object no
 * thread counts as main, so requireMainThread warns and returns false.
 */
#include "Tavlo/app/MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace tavlo {

bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool requireMainThread(const char* what) {
  if (onMainThread()) return true;
  qWarning("tavlo: %s was called off the main thread and did nothing", what);
  return false;
}

}  // namespace tavlo
