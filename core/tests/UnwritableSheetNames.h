#pragma once
// Sheet names that an .xlsx file cannot carry, each with the sentence that
// refuses it: for the tests of every road by which a sheet gets a name.

#include <string>
#include <vector>

namespace tavlo::testing {

struct UnwritableSheetName {
  std::string name;
  std::string message;
};

inline std::vector<UnwritableSheetName> unwritableSheetNames() {
  auto character = [](const char* code) {
    return std::string("Sheet names can't contain the character ") + code +
           ", which a saved file can't hold.";
  };
  std::vector<UnwritableSheetName> names = {
      {std::string("a\0z", 3), character("U+0000")},
      {"a\x01z", character("U+0001")},
      {"a\x08z", character("U+0008")},
      {"a\x0Bz", character("U+000B")},
      {"a\x0Cz", character("U+000C")},
      {"a\x0Ez", character("U+000E")},
      {"a\x1Fz", character("U+001F")},
      {"a\xEF\xBF\xBEz", character("U+FFFE")},
      {"a\xEF\xBF\xBFz", character("U+FFFF")},
      // A lone surrogate, as a text cut inside an emoji is encoded.
      {"a\xED\xA0\xBDz", character("U+D83D")},
      {"a\xFFz", "Sheet names must be UTF-8 text, and this one holds bytes that are not."},
  };
  return names;
}

}  // namespace tavlo::testing
