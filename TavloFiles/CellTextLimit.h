#pragma once
// A cell's text as it is read, held to the length other spreadsheet programs
// allow a cell: 32,767 UTF-16 code units. A crafted text of a gigabyte then
// costs what a long cell costs; the cut falls between characters, and a
// character beyond the Basic Multilingual Plane counts two units and is
// never split.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavlo {

class CellTextLimit {
 public:
  static constexpr std::size_t maximumUnits = 32767;
  // How much of an element's raw text a reader keeps: an escape (_xHHHH_)
  // gives one unit from seven bytes, so a text cut here still decodes to more
  // than the maximum, and the cut shows.
  static constexpr std::size_t rawBytes = 7 * (maximumUnits + 1);

  // Appends what still fits of the (UTF-8) piece to `text`: the text given
  // before, if any, which nothing else appends to in between.
  void append(std::string& text, std::string_view piece);
  // Whether something was left out.
  bool cut() const { return cut_; }

 private:
  std::size_t taken_ = 0;  // bytes, while their units are not counted
  bool counted_ = false;
  std::size_t units_ = 0;
  bool cut_ = false;
};

}  // namespace tavlo
