#include "platform/Observation.h"

#include <algorithm>

namespace tavlo {

void ChangeNotifier::Subscription::cancel() {
  if (auto handlers = state_.lock()) {
    std::erase_if(*handlers, [this](const auto& entry) { return entry.first == id_; });
  }
  state_.reset();
}

ChangeNotifier::Subscription ChangeNotifier::subscribe(Handler handler) {
  handlers_->emplace_back(++lastID_, std::make_shared<Handler>(std::move(handler)));
  return Subscription(handlers_, lastID_);
}

ChangeNotifier::Subscription ChangeNotifier::subscribe(Property property, std::function<void()> handler) {
  return subscribe([property, handler = std::move(handler)](Property changed) {
    if (changed == property) handler();
  });
}

void ChangeNotifier::notify(Property property) const {
  // A handler may subscribe or cancel others; this round goes to those present
  // when it started and still subscribed when their turn comes.
  const Handlers snapshot = *handlers_;
  for (const auto& [id, handler] : snapshot) {
    const bool stillSubscribed = std::any_of(handlers_->begin(), handlers_->end(),
                                             [id = id](const auto& entry) { return entry.first == id; });
    if (stillSubscribed) (*handler)(property);
  }
}

}  // namespace tavlo
