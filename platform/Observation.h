#pragma once
// Change notification for observable objects: each observed property has a small
// number, assignments through `update` notify only when the value really
// changes, and `notify` announces a change unconditionally where a caller must
// hear of every write (a counter raised, an in-place edit). Handlers run
// synchronously on the writer's thread; a view that wants one update per
// event-loop turn merges them itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavlo {

class ChangeNotifier {
 public:
  using Property = std::uint32_t;
  using Handler = std::function<void(Property)>;

  // Keeps a handler subscribed while it lives; may outlive the notifier.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
      cancel();
      state_ = std::move(other.state_);
      id_ = other.id_;
      return *this;
    }
    ~Subscription() { cancel(); }
    void cancel();

   private:
    friend class ChangeNotifier;
    Subscription(std::weak_ptr<std::vector<std::pair<int, std::shared_ptr<Handler>>>> state, int id)
        : state_(std::move(state)), id_(id) {}
    std::weak_ptr<std::vector<std::pair<int, std::shared_ptr<Handler>>>> state_;
    int id_ = 0;
  };

  // The handler hears of every property that changes.
  [[nodiscard]] Subscription subscribe(Handler handler);
  // The handler hears only of the one property.
  [[nodiscard]] Subscription subscribe(Property property, std::function<void()> handler);

  // Announces a change of the property to every handler subscribed when it starts.
  void notify(Property property) const;

  // Stores the value and announces the change when it differs from the stored
  // one; an equal value is stored too, silently. Returns whether it notified.
  template <class T, class U>
  bool update(T& stored, U&& value, Property property) {
    const bool changed = !(stored == value);
    stored = std::forward<U>(value);
    if (changed) notify(property);
    return changed;
  }

 private:
  using Handlers = std::vector<std::pair<int, std::shared_ptr<Handler>>>;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
  int lastID_ = 0;
};

}  // namespace tavlo
