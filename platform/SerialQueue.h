#pragma once
// One worker thread running tasks one after another in the order queued: work
// kept off the main thread that must never overlap with itself (recovery
// snapshots). Destruction runs what is queued, then ends the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavlo {

class SerialQueue {
 public:
  using Task = std::function<void()>;

  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  // Queues the task; safe from any thread. A task's exception is dropped.
  void async(Task task);
  // Runs the task on the queue after everything queued before it and waits for
  // it; an empty task waits for the queue to run out. Never call it from the queue.
  void sync(Task task = nullptr);

 private:
  void run();

  std::string label_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;  // guarded by lock_
  bool stopping_ = false;   // guarded by lock_
  std::thread worker_;
};

}  // namespace tavlo
