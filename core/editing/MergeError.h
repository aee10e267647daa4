#pragma once
// Why a merge of cells was refused. Carries what a caller needs to word its
// own message: the merge in the way, the cells that would lose content, or the
// range too large to fill with formatted blank cells. what() is short
// technical text only.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/model/CellAddress.h"

namespace tavlo {

class MergeError : public std::exception {
 public:
  enum class Kind : std::uint8_t { overlapsMerge, wouldDiscard, tooLarge };

  // The most positions a merge fills with the top-left cell's style; a merge
  // beyond it would store millions of blank cells (a whole column or sheet).
  static constexpr std::int64_t maxStyledPositions = 1'000'000;

  // An existing merge overlaps the range without lying wholly inside it.
  static MergeError overlapsMerge(CellRange merge) { return MergeError(Kind::overlapsMerge, merge, {}); }
  // Merging would discard the content of these cells, in row-major order.
  static MergeError wouldDiscard(std::vector<CellAddress> cells) {
    return MergeError(Kind::wouldDiscard, CellRange(), std::move(cells));
  }
  // The range has more than maxStyledPositions positions and its top-left cell
  // carries a style that every position would have to take.
  static MergeError tooLarge(CellRange range) { return MergeError(Kind::tooLarge, range, {}); }

  Kind kind() const noexcept { return kind_; }
  // The existing merge of `overlapsMerge`; the refused range of `tooLarge`.
  const CellRange& range() const noexcept { return range_; }
  // The cells of `wouldDiscard`.
  const std::vector<CellAddress>& cells() const noexcept { return cells_; }

  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const MergeError& a, const MergeError& b) {
    return a.kind_ == b.kind_ && a.range_ == b.range_ && a.cells_ == b.cells_;
  }

 private:
  MergeError(Kind kind, CellRange range, std::vector<CellAddress> cells);

  Kind kind_;
  CellRange range_;
  std::vector<CellAddress> cells_;
  std::string what_;
};

}  // namespace tavlo
