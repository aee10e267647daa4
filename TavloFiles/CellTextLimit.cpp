#include "TavloFiles/CellTextLimit.h"

namespace tavlo {

void CellTextLimit::append(std::string& text, std::string_view piece) {
  if (cut_) return;
  std::size_t taken = 0;
  for (; taken < piece.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(piece[taken]);
    if ((byte & 0xC0) == 0x80) continue;  // within a character
    const std::size_t units = byte >= 0xF0 ? 2 : 1;
    if (units_ + units > maximumUnits) {
      cut_ = true;
      break;
    }
    units_ += units;
  }
  text.append(piece.substr(0, taken));
}

}  // namespace tavlo
