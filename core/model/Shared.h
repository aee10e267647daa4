#pragma once
// Shared storage for the large parts of model values. Copying a value that
// holds them costs a reference count; the first change after a copy clones
// only the part it changes.

#include <utility>

#include "platform/Ref.h"

namespace tavlo {

// A value of T behind shared storage: copies share it until one of them calls
// mutate(). A default-constructed Shared allocates nothing and reads as T{}.
// Equality first compares the storage, so two copies compare in O(1).
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(T value) : box_(Ref<T>::make(std::move(value))) {}

  const T& get() const noexcept { return box_ ? *box_ : empty(); }
  const T& operator*() const noexcept { return get(); }
  const T* operator->() const noexcept { return &get(); }

  // The value for changing in place; clones it first when another copy shares it.
  T& mutate() {
    if (!box_) {
      box_ = Ref<T>::make();
    } else if (!box_.isUnique()) {
      box_ = Ref<T>::make(*box_);
    }
    return *box_;
  }

  bool sharesStorageWith(const Shared& other) const noexcept { return box_.sameAs(other.box_); }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.box_.sameAs(b.box_) || a.get() == b.get();
  }

 private:
  static const T& empty() noexcept {
    static const T instance{};
    return instance;
  }

  Ref<T> box_;
};

}  // namespace tavlo
