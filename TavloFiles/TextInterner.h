#pragma once
// Shares repeated texts within one read: a column of a few distinct values
// then costs one text each, not a heap text (and a normalisation check) per
// cell. Lives for one read; the texts it hands out outlive it.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/model/Cell.h"

namespace tavlo {

class TextInterner {
 public:
  // The shared text equal (byte for byte) to `text`.
  SharedText text(std::string_view text);

 private:
  // Texts longer than this rarely repeat, and cost a hash for nothing.
  static constexpr std::size_t maxLength = 256;
  // A read of all-different texts stops remembering new ones here, so the
  // table never costs more than a bounded amount beside the cells.
  static constexpr std::size_t maxEntries = std::size_t(1) << 16;

  // Open addressing, probed slot after slot, at most half full: a lookup is
  // one hash and, nearly always, one comparison of bytes, with no node to
  // follow as a chained map has.
  struct Slot {
    std::size_t hash = 0;
    SharedText text;  // empty: a free slot (the empty text is never kept)
  };
  void remember(std::size_t hash, SharedText text);
  void place(std::size_t hash, SharedText text);

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t count_ = 0;
};

}  // namespace tavlo
