#include "platform/SerialQueue.h"

#include <future>

namespace tavlo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void SerialQueue::async(Task task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void SerialQueue::sync(Task task) {
  std::promise<void> done;
  auto finished = done.get_future();
  async([&] {
    try {
      if (task) task();
    } catch (...) {
      // Dropped as in async; the caller must not wait for ever.
    }
    done.set_value();
  });
  finished.wait();
}

void SerialQueue::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      if (task) task();
    } catch (...) {
      // A task reports its own failures; the queue carries on.
    }
  }
}

}  // namespace tavlo
