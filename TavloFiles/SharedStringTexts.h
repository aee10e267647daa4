#pragma once
// The texts of a workbook's shared-string items, in order, held in one
// buffer. A part may hold millions of items (an empty one is five bytes of
// markup); a string object per item would cost 32 bytes of fresh memory each,
// read once at open and once more by the save's check.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

class SharedStringTexts {
 public:
  SharedStringTexts() = default;
  SharedStringTexts(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) push_back(text);
  }

  std::size_t size() const noexcept { return ends_.size(); }
  bool empty() const noexcept { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const noexcept {
    const std::size_t begin = i == 0 ? 0 : std::size_t(ends_[i - 1]);
    return std::string_view(bytes_).substr(begin, std::size_t(ends_[i]) - begin);
  }
  std::string_view at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("no such shared-string item");
    return (*this)[i];
  }

  void push_back(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(bytes_.size());
  }
  void reserve(std::size_t items) { ends_.reserve(items); }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*texts_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    friend class SharedStringTexts;
    const_iterator(const SharedStringTexts* texts, std::size_t i) : texts_(texts), i_(i) {}
    const SharedStringTexts* texts_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Whether the first items are `other`'s, text for text.
  bool startsWith(const SharedStringTexts& other) const noexcept {
    if (other.size() > size()) return false;
    const std::size_t bytes = other.empty() ? 0 : std::size_t(other.ends_.back());
    return std::equal(other.ends_.begin(), other.ends_.end(), ends_.begin()) &&
           std::string_view(bytes_).substr(0, bytes) == other.bytes_;
  }

  // Equal texts in the same order are equal bytes at equal ends.
  friend bool operator==(const SharedStringTexts&, const SharedStringTexts&) = default;

 private:
  std::string bytes_;                // every item's text, one after another
  std::vector<std::uint64_t> ends_;  // where each item's text ends in `bytes_`
};

}  // namespace tavlo
