#include "TavloFiles/CellTextLimit.h"

#include <cstdint>
#include <cstring>

#include "TavloFiles/XMLTokens.h"

namespace tavlo {

namespace {

std::size_t unitsOf(std::string_view bytes) {
  std::size_t units = 0;
  for (const char c : bytes) {
    if (!XMLTokens::continuesCharacter(c)) units += XMLTokens::characterLength(c) == 4 ? 2 : 1;
  }
  return units;
}

}  // namespace

void CellTextLimit::append(std::string& text, std::string_view piece) {
  if (cut_) return;
  // No whole character counts more units than it has bytes, and the first
  // byte of one cut by the piece's end counts at most one more: while the
  // bytes taken stay below the limit, so do their units, which are not
  // counted. Most texts, and every run of a rich text, come nowhere near it.
  if (!counted_ && taken_ + piece.size() < maximumUnits) {
    taken_ += piece.size();
    text.append(piece);
    return;
  }
  if (!counted_) {
    // The bytes taken so far end the text: counted once.
    units_ = unitsOf(std::string_view(text).substr(text.size() - taken_));
    counted_ = true;
  }
  std::size_t taken = 0;
  while (taken < piece.size()) {
    // Eight bytes of ASCII at a time, one unit each, while all eight fit: a
    // file may hold hundreds of megabytes of cell text.
    std::uint64_t word;
    if (taken + 8 <= piece.size() && units_ + 8 <= maximumUnits &&
        (std::memcpy(&word, piece.data() + taken, 8), (word & 0x8080808080808080ull) == 0)) {
      taken += 8;
      units_ += 8;
      continue;
    }
    if (!XMLTokens::continuesCharacter(piece[taken])) {
      const std::size_t units = XMLTokens::characterLength(piece[taken]) == 4 ? 2 : 1;
      if (units_ + units > maximumUnits) {
        cut_ = true;
        break;
      }
      units_ += units;
    }
    ++taken;
  }
  text.append(piece.substr(0, taken));
}

}  // namespace tavlo
