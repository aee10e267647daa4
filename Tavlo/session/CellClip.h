#pragma once
// A copied block of cells: where its top-left cell was and the edit text of each
// cell, row by row. Its JSON form travels on the clipboard under the
// application's private type, so decoding treats it as outside input.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

struct CellClip {
  int originRow = 0;     // zero-based row of the top-left cell
  int originColumn = 0;  // zero-based column of the top-left cell
  std::vector<std::vector<std::string>> rows;

  // {"originRow":…,"originColumn":…,"rows":[[…],…]}, keys in that order.
  std::string encoded() const;
  // The clip of a JSON text holding exactly those three keys (others are
  // ignored) with an origin on the sheet and rows of texts; none for anything
  // else, and the caller pastes the plain text instead.
  static std::optional<CellClip> decode(std::string_view json);

  friend bool operator==(const CellClip&, const CellClip&) = default;
};

}  // namespace tavlo
