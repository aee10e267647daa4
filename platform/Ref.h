#pragma once
// The one counted handle for values many owners share: one pointer wide
// (std::shared_ptr is two), with atomic counts so copies may travel to other
// threads (copies of a workbook go to the recovery writer). Texts, formulas,
// copy-on-write parts of the model and the grid's nodes all live behind it.
//
// A plain type is kept in a small block beside its count, with no vtable;
// a type derived from RefCounted carries the count itself, which lets a
// Ref<Base> hold a derived object. Ref<const T> hands out only reading access.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tavlo {

// Base of objects that carry their own count. It adds no vtable: Ref deletes
// the object as the type it holds, so a Ref<Base> made from a Ref<Derived>
// needs Base to have a virtual destructor (Ref checks that when converting).
class RefCounted {
 protected:
  RefCounted() = default;
  // A copy of the object starts unshared.
  RefCounted(const RefCounted&) noexcept {}
  RefCounted& operator=(const RefCounted&) noexcept { return *this; }
  ~RefCounted() = default;

 private:
  template <class>
  friend class Ref;
  mutable std::atomic<std::uint64_t> refs_{0};
};

namespace ref_detail {

// Holds a value of a type that carries no count of its own.
template <class T>
struct Box final : RefCounted {
  template <class... Args>
  explicit Box(Args&&... args) : value(std::forward<Args>(args)...) {}
  T value;
};

template <class T>
inline constexpr bool carriesCount = std::is_base_of_v<RefCounted, std::remove_cv_t<T>>;

template <class T>
using Storage = std::conditional_t<carriesCount<T>, T, Box<T>>;

}  // namespace ref_detail

template <class T>
class Ref {
  using Storage = ref_detail::Storage<T>;

 public:
  // No value.
  constexpr Ref() noexcept = default;
  constexpr Ref(std::nullptr_t) noexcept {}

  template <class... Args>
  static Ref make(Args&&... args) {
    Ref handle;
    handle.storage_ = new Storage(std::forward<Args>(args)...);
    handle.retain();
    return handle;
  }

  Ref(const Ref& other) noexcept : storage_(other.storage_) { retain(); }
  Ref(Ref&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {}

  // A handle to a derived object (or to the same type, made const) as a handle
  // to its base.
  template <class U>
  requires(ref_detail::carriesCount<U> && !std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
      Ref(const Ref<U>& other)
  noexcept : storage_(other.storage_) {
    checkDeletable<U>();
    retain();
  }
  template <class U>
  requires(ref_detail::carriesCount<U> && !std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
      Ref(Ref<U>&& other)
  noexcept : storage_(std::exchange(other.storage_, nullptr)) { checkDeletable<U>(); }

  // By value, so it serves copies, moves, conversions and self-assignment alike.
  Ref& operator=(Ref other) noexcept {
    swap(other);
    return *this;
  }
  ~Ref() { release(); }

  void swap(Ref& other) noexcept { std::swap(storage_, other.storage_); }
  void reset() noexcept { Ref().swap(*this); }

  T* get() const noexcept {
    if constexpr (ref_detail::carriesCount<T>) {
      return storage_;
    } else {
      return storage_ ? &storage_->value : nullptr;
    }
  }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  explicit operator bool() const noexcept { return storage_ != nullptr; }

  // True when this is the only handle to the value, so it may be changed in
  // place. The acquire load pairs with the release of the other handles, so
  // their reads are finished before the change.
  bool isUnique() const noexcept { return storage_ && storage_->refs_.load(std::memory_order_acquire) == 1; }

  // Identity, not value: the same shared value (or both empty).
  bool sameAs(const Ref& other) const noexcept { return storage_ == other.storage_; }

 private:
  template <class>
  friend class Ref;

  template <class U>
  static constexpr void checkDeletable() {
    static_assert(
        std::is_same_v<std::remove_cv_t<U>, std::remove_cv_t<T>> || std::has_virtual_destructor_v<T>,
        "a Ref to a base deletes through it: the base needs a virtual destructor");
  }

  void retain() const noexcept {
    if (storage_) storage_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    // The last owner must see every write other owners made before letting go.
    if (storage_ && storage_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete storage_;
  }

  Storage* storage_ = nullptr;
};

}  // namespace tavlo
