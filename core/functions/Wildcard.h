#pragma once
// Text patterns with "*" (any run of characters, none included), "?" (one
// character) and "~" (the next character taken literally), matched against a
// whole text without regard to letter case. Used by the text criteria of the
// conditional aggregates and by the exact lookups.

#include <string>
#include <string_view>
#include <vector>

namespace tavlo::Wildcard {

struct Piece {
  enum class Kind { character, any, one };
  Kind kind = Kind::character;
  std::string character;  // one extended grapheme cluster, lower-cased; only for `character`

  friend bool operator==(const Piece&, const Piece&) = default;
};

// The pieces of a pattern, lower-cased.
std::vector<Piece> compile(std::string_view pattern);

// Whether the text holds "*", "?" or "~", the characters that make a lookup
// value a pattern.
bool hasWildcardCharacters(std::string_view text);

// A pattern compiled once and matched against many texts.
class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(std::string_view pattern);

  bool matches(std::string_view text) const;
  // The same for a text already folded: lower-cased and split into extended
  // grapheme clusters (Folded), so a text met by many patterns is folded once.
  bool matchesFolded(const std::vector<std::string_view>& units) const;

 private:
  std::vector<Piece> pieces_;
  // Every piece is one ASCII character other than CR: texts of the same kind
  // then match byte by byte without lower-casing into a new string.
  bool simple_ = true;
};

// A text lower-cased and split into extended grapheme clusters once, for
// matching against many patterns.
struct Folded {
  explicit Folded(std::string_view text);
  Folded(const Folded&) = delete;
  Folded& operator=(const Folded&) = delete;

  std::string lowered;
  std::vector<std::string_view> units;  // views into `lowered`
};

bool matches(std::string_view text, std::string_view pattern);

}  // namespace tavlo::Wildcard
