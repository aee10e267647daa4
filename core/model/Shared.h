#pragma once
// Shared immutable storage for the large parts of model values. Copying a value
// that holds them costs a reference count; the first change after a copy clones
// only the part it changes. Counts are atomic because copies of a workbook are
// handed to the recovery writer's thread.

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace tavlo {

// Base of objects held through Ref. A copy of the object starts unshared.
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) noexcept {}
  RefCounted& operator=(const RefCounted&) noexcept { return *this; }
  virtual ~RefCounted() = default;

  // True when exactly one Ref holds the object. The acquire load pairs with the
  // release of the other holders, so their reads are finished before a change.
  bool isUniquelyReferenced() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }

 private:
  template <class>
  friend class Ref;
  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  bool release() const noexcept { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  mutable std::atomic<std::size_t> refs_{0};
};

// Intrusive counted pointer to a RefCounted object.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  explicit Ref(T* pointer) noexcept : pointer_(pointer) {
    if (pointer_) pointer_->retain();
  }
  Ref(const Ref& other) noexcept : Ref(other.pointer_) {}
  Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
  noexcept : Ref(other.get()) {}
  ~Ref() { reset(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }

  template <class... Args>
  static Ref make(Args&&... args) {
    return Ref(new T(std::forward<Args>(args)...));
  }

  void reset() noexcept {
    if (pointer_ && pointer_->release()) delete pointer_;
    pointer_ = nullptr;
  }

  T* get() const noexcept { return pointer_; }
  T& operator*() const noexcept { return *pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  bool isUnique() const noexcept { return pointer_ && pointer_->isUniquelyReferenced(); }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.pointer_ == b.pointer_; }

 private:
  T* pointer_ = nullptr;
};

// A value of T behind shared storage: copies share it until one of them calls
// mutate(). A default-constructed Shared allocates nothing and reads as T{}.
// Equality first compares the storage, so two copies compare in O(1).
template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(T value) : box_(Ref<Box>::make(std::move(value))) {}

  const T& get() const noexcept { return box_ ? box_->value : empty(); }
  const T& operator*() const noexcept { return get(); }
  const T* operator->() const noexcept { return &get(); }

  // The value for changing in place; clones it first when another copy shares it.
  T& mutate() {
    if (!box_) {
      box_ = Ref<Box>::make();
    } else if (!box_.isUnique()) {
      box_ = Ref<Box>::make(box_->value);
    }
    return box_->value;
  }

  bool sharesStorageWith(const Shared& other) const noexcept { return box_ == other.box_; }

  friend bool operator==(const Shared& a, const Shared& b) { return a.box_ == b.box_ || a.get() == b.get(); }

 private:
  struct Box final : RefCounted {
    Box() = default;
    explicit Box(const T& v) : value(v) {}
    explicit Box(T&& v) : value(std::move(v)) {}
    T value;
  };

  static const T& empty() noexcept {
    static const T instance{};
    return instance;
  }

  Ref<Box> box_;
};

}  // namespace tavlo
