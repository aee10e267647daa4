/*
 * Keeps a locked queue of posted tasks and a map of delayed tasks keyed by due time and token id.
 * runOne and runPending drain the queue, and advance releases delayed tasks in key order, draining
 * the queue after each one.
 */
#include "platform/ManualExecutor.h"

#include <algorithm>

namespace tavlo {

void ManualExecutor::post(Task task) {
  std::lock_guard guard(queueLock_);
  queue_.push_back(std::move(task));
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard guard(queueLock_);
  return queue_.size();
}

MainExecutor::Token ManualExecutor::postDelayed(Duration delay, Task task) {
  const Token token{++lastToken_};
  // A negative delay counts as zero, so the task is due at the current virtual time.
  delayed_.emplace(std::pair{now_ + std::max(delay, Duration{0}), token.id}, std::move(task));
  return token;
}

void ManualExecutor::cancel(Token token) {
  if (!token) return;
  std::erase_if(delayed_, [&](const auto& entry) { return entry.first.second == token.id; });
}

bool ManualExecutor::runOne() {
  Task task;
  {
    std::lock_guard guard(queueLock_);
    if (queue_.empty()) return false;
    // The task is moved out and the lock released before it runs, so a task that posts does not
    // deadlock.
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  return true;
}

std::size_t ManualExecutor::runPending() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

void ManualExecutor::advance(Duration by) {
  const Duration end = now_ + std::max(by, Duration{0});
  runPending();
  while (!delayed_.empty() && delayed_.begin()->first.first <= end) {
    auto first = delayed_.begin();
    now_ = std::max(now_, first->first.first);
    Task task = std::move(first->second);
    delayed_.erase(first);
    task();
    runPending();
  }
  now_ = end;
}

}  // namespace tavlo
