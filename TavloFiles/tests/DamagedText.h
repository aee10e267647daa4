#pragma once
// Text with a few random edits where XML's structure lives (brackets, quotes,
// references, a byte that is no UTF-8), for tests that readers and splitters
// end in a result or a refusal whatever they are given.

#include <random>
#include <string>

namespace tavlo {

inline std::string damagedText(std::string text, std::mt19937& random) {
  static const std::string alphabet = "<>/!?-[]\"'=&;: x\xC3\xA9\xFF";
  for (int i = 0, edits = 1 + int(random() % 6); i < edits; ++i) {
    const std::size_t at = random() % text.size();
    if (random() % 3 == 0) {
      text.erase(at, 1 + random() % 8);
    } else {
      text[at] = alphabet[random() % alphabet.size()];
    }
    if (text.empty()) text = "<";
  }
  return text;
}

}  // namespace tavlo
