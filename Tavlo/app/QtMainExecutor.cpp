#include "Tavlo/app/QtMainExecutor.h"

#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <iostream>

namespace tavlo {

QtMainExecutor::QtMainExecutor() : mainThread_(QThread::currentThread()) {
  receiver_->object = new QObject();
}

QtMainExecutor::~QtMainExecutor() {
  QObject* object;
  {
    std::lock_guard guard(receiver_->lock);
    object = std::exchange(receiver_->object, nullptr);
  }
  // Its timers and the queued calls not yet run go with it.
  delete object;
}

void QtMainExecutor::runGuarded(const Task& task) {
  // A task that throws must not end the event loop (and the unsaved work with it).
  try {
    task();
  } catch (const std::exception& error) {
    std::cerr << "Tavlo: a task on the main thread failed: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "Tavlo: a task on the main thread failed\n";
  }
}

void QtMainExecutor::post(Task task) {
  std::lock_guard guard(receiver_->lock);
  if (!receiver_->object) return;
  // Queued calls from any thread land in the receiver's thread in the order posted.
  QMetaObject::invokeMethod(
      receiver_->object, [task = std::move(task)] { runGuarded(task); }, Qt::QueuedConnection);
}

MainExecutor::Token QtMainExecutor::postDelayed(Duration delay, Task task) {
  Token token{++lastToken_};
  auto* timer = new QTimer(receiver_->object);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id = token.id, task = std::move(task), timer] {
    timers_.erase(id);
    timer->deleteLater();
    runGuarded(task);
  });
  timers_.emplace(token.id, timer);
  timer->start(std::chrono::milliseconds(delay));
  return token;
}

void QtMainExecutor::cancel(Token token) {
  auto found = timers_.find(token.id);
  if (found == timers_.end()) return;
  found->second->stop();
  found->second->deleteLater();
  timers_.erase(found);
}

}  // namespace tavlo
