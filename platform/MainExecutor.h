#pragma once
// The main thread's queue of work: run a function on a later turn of the event
// loop, or after a delay (cancellable). The application's implementation sits
// on the GUI toolkit's event loop; ManualExecutor is the one tests drive by hand
// with a virtual clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tavlo {

class MainExecutor {
 public:
  using Task = std::function<void()>;
  using Duration = std::chrono::milliseconds;

  // Names one delayed task so that it can be cancelled; the default token names nothing.
  struct Token {
    std::uint64_t id = 0;
    explicit operator bool() const noexcept { return id != 0; }
    friend bool operator==(const Token&, const Token&) = default;
  };

  virtual ~MainExecutor() = default;

  // Runs the task on the main thread on a later turn, after the tasks posted
  // before it. Safe to call from any thread: this is how other threads hand
  // work to the main thread. Everything else here is main-thread only.
  virtual void post(Task task) = 0;
  // Runs the task on the main thread once the delay has passed (at the earliest).
  virtual Token postDelayed(Duration delay, Task task) = 0;
  // Drops a delayed task that has not run yet; a token that ran, was cancelled
  // or names nothing is ignored.
  virtual void cancel(Token token) = 0;
  // Whether the calling thread is the main thread.
  virtual bool isMainThread() const = 0;
};

// For the entry points of main-thread state that another thread could reach by
// mistake: off the main thread it aborts in debug builds (the sanitizer tests
// among them) and leaves one line on standard error otherwise, naming `what`,
// so the mistake is never silent.
void assertMainThread(const MainExecutor& executor, std::string_view what);

}  // namespace tavlo
