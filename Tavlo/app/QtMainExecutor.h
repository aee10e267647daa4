#pragma once
// The main thread's queue on Qt's event loop: posted work arrives as queued
// calls on a receiver that lives on the main thread (any thread may post),
// delayed work as single-shot timers that can be cancelled. Work posted after
// the executor is gone is dropped, so a bridge thread that outlives it can
// never reach freed memory. A task that throws is reported on standard error
// instead of ending the event loop.

#include <QObject>
#include <QThread>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainExecutor.h"

class QTimer;

namespace tavlo {

class QtMainExecutor final : public MainExecutor {
 public:
  // Made on the thread that runs the event loop.
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  void post(Task task) override;
  Token postDelayed(Duration delay, Task task) override;
  void cancel(Token token) override;
  bool isMainThread() const override { return QThread::currentThread() == mainThread_; }

  // Delayed tasks waiting for their time.
  std::size_t delayedCount() const { return timers_.size(); }

 private:
  struct Receiver {
    std::mutex lock;
    QObject* object = nullptr;  // guarded by lock; gone once the executor is destroyed
  };
  static void runGuarded(const Task& task);

  QThread* mainThread_;
  std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
  std::map<std::uint64_t, QTimer*> timers_;
  std::uint64_t lastToken_ = 0;
};

}  // namespace tavlo
