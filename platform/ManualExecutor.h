#pragma once
// A MainExecutor that does nothing until told: tests run the queued work turn by
// turn and move a virtual clock forward to release delayed work. The thread that
// makes it is its main thread; post may come from any thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/MainExecutor.h"

namespace tavlo {

class ManualExecutor final : public MainExecutor {
 public:
  ManualExecutor() : mainThread_(std::this_thread::get_id()) {}

  void post(Task task) override;
  Token postDelayed(Duration delay, Task task) override;
  void cancel(Token token) override;
  bool isMainThread() const override { return std::this_thread::get_id() == mainThread_; }

  // Runs the first queued task, if any; returns whether one ran. One task is one
  // turn of the event loop.
  bool runOne();
  // Runs queued tasks, including those they post, until none is left; returns how many ran.
  std::size_t runPending();
  // Moves the virtual clock forward, running every delayed task as its time
  // comes (in order of due time, then of posting); work a task posts runs right
  // after it, before the next delayed task, as a real loop handles posted
  // events before timers. Ends with the queue empty.
  void advance(Duration by);

  // The virtual time since the executor was made.
  Duration now() const { return now_; }
  // Posted tasks waiting to run (delayed ones not yet due do not count).
  std::size_t pendingCount() const;
  // Delayed tasks waiting for their time.
  std::size_t delayedCount() const { return delayed_.size(); }

 private:
  std::thread::id mainThread_;
  Duration now_{0};
  mutable std::mutex queueLock_;
  std::deque<Task> queue_;  // guarded by queueLock_
  // By due time, then by token id, which grows with each posting.
  std::map<std::pair<Duration, std::uint64_t>, Task> delayed_;
  std::uint64_t lastToken_ = 0;
};

}  // namespace tavlo
