#pragma once
// The process-wide cache of parsed number-format codes. Grids format every
// visible cell on every redraw, so a lookup is one hashed probe under a mutex
// without allocating. A code is parsed outside the lock; when two threads
// miss on the same text the first insertion wins and both get equal codes.
//
// Keys come from file and user text, so the cache is capped: when it reaches
// `capacity` entries it is emptied before the next insertion. Codes already
// handed out stay valid, since callers share ownership of them.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/formats/FormatCode.h"

namespace tavlo {

class FormatCodeCache {
 public:
  static constexpr std::size_t capacity = 10000;

  // The one instance of the process, created on first use, never destroyed.
  static FormatCodeCache& shared();

  // The parsed code of `code`, parsed at most once while it stays cached.
  std::shared_ptr<const FormatCode> sections(std::string_view code);

  std::size_t size() const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const FormatCode>, Hash, std::equal_to<>> storage_;
};

}  // namespace tavlo
