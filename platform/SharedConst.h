#pragma once
// An immutable value shared by every copy of its handle: one pointer wide
// (std::shared_ptr is two), with an atomic count, so copies may travel to
// other threads. Model values use it for texts and formulas, which copies of a
// workbook share instead of duplicating.

#include <atomic>
#include <cstdint>
#include <utility>

namespace tavlo {

template <class T>
class SharedConst {
 public:
  // No value.
  constexpr SharedConst() noexcept = default;

  template <class... Args>
  static SharedConst make(Args&&... args) {
    SharedConst handle;
    handle.node_ = new Node{std::forward<Args>(args)...};
    return handle;
  }

  SharedConst(const SharedConst& other) noexcept : node_(other.node_) { retain(); }
  SharedConst(SharedConst&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  SharedConst& operator=(const SharedConst& other) noexcept {
    SharedConst copy(other);
    swap(copy);
    return *this;
  }
  SharedConst& operator=(SharedConst&& other) noexcept {
    SharedConst moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~SharedConst() { release(); }

  void swap(SharedConst& other) noexcept { std::swap(node_, other.node_); }
  void reset() noexcept { SharedConst().swap(*this); }

  const T* get() const noexcept { return node_ ? &node_->value : nullptr; }
  const T& operator*() const noexcept { return node_->value; }
  const T* operator->() const noexcept { return &node_->value; }
  explicit operator bool() const noexcept { return node_ != nullptr; }

  // Identity, not value: the same shared value (or both empty).
  bool sameAs(const SharedConst& other) const noexcept { return node_ == other.node_; }

 private:
  struct Node {
    template <class... Args>
    explicit Node(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
    std::atomic<std::uint64_t> count{1};
  };

  void retain() const noexcept {
    if (node_) node_->count.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    // The last owner must see every write other owners made before letting go.
    if (node_ && node_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
  }

  Node* node_ = nullptr;
};

}  // namespace tavlo
