#pragma once
// An alert presenter for tests: keeps the alerts shown and answers them when told.

#include <deque>
#include <string>

#include "Tavlo/session/AlertPresenter.h"

namespace tavlo::testing {

struct FakeWindow : AlertPresenter {
  struct Shown {
    Alert alert;
    Completion completion;
  };
  void present(Alert alert, Completion completion) override {
    shown.push_back({std::move(alert), std::move(completion)});
  }
  // Answers the oldest alert still open.
  void answer(std::size_t button, const std::string& field = "") {
    Shown first = std::move(shown.front());
    shown.pop_front();
    first.completion(button, field);
  }
  std::deque<Shown> shown;
};

}  // namespace tavlo::testing
