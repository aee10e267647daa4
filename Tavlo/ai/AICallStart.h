#pragma once
// Whether a call handed to the main thread may still start. The bridge stops
// waiting for a call after its time-out and tells the AI that the call did not
// finish; a call that had not started by then must never start later, or a
// write the AI sends again would happen twice. Shared by the waiting call
// thread and the main thread; the first of them to decide wins.

#include <atomic>

namespace tavlo {

class AICallStart {
 public:
  // On the main thread, right before the tool runs: false once the call was given up.
  bool begin() {
    State expected = State::waiting;
    return state_.compare_exchange_strong(expected, State::started);
  }
  // By the waiting thread when it stops waiting: true when the call had not
  // started, and now never will.
  bool abandon() {
    State expected = State::waiting;
    return state_.compare_exchange_strong(expected, State::abandoned);
  }
  bool isAbandoned() const { return state_.load() == State::abandoned; }

 private:
  enum class State { waiting, started, abandoned };
  std::atomic<State> state_ = State::waiting;
};

}  // namespace tavlo
