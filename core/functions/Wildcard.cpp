/*
 * Compiles a pattern into pieces of lower-cased grapheme clusters and matches whole texts against
 * them with one backtracking walk. Pattern decides once, at construction, whether every character
 * piece is a lone ASCII byte. If it is, and the text is ASCII without CR, matching compares bytes
 * directly. Otherwise the text is folded into lower-cased clusters (Folded) and compared cluster
 * by cluster, with canonically equal spellings counting as equal.
 */
#include "core/functions/Wildcard.h"

#include "platform/Text.h"

namespace tavlo::Wildcard {

namespace {

// Changes only A to Z. The fast path applies it to text bytes only, because the pattern pieces
// were already lower-cased by compile.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The greedy walk with one point of return, the most recent "*": on a
// mismatch that star absorbs one more unit and the walk resumes after it.
// `Equal(pieceIndex, textIndex)` compares one character piece with one unit.
template <class Equal>
bool walk(const std::vector<Piece>& pieces, std::size_t units, Equal equal) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starPiece = std::string::npos;
  std::size_t starText = 0;
  // Example, pieces a,*,c against "abcc": "a" matches and the star is noted at text 1. "b" fails,
  // so the star takes it. The first "c" matches, but the pieces then run out before the text does,
  // so the star takes that "c" too, and the last "c" matches.
  while (t < units) {
    if (p < pieces.size() && pieces[p].kind == Piece::Kind::any) {
      starPiece = p++;
      starText = t;
    } else if (p < pieces.size() && (pieces[p].kind == Piece::Kind::one ||
                                     (pieces[p].kind == Piece::Kind::character && equal(p, t)))) {
      ++p;
      ++t;
    } else if (starPiece != std::string::npos) {
      p = starPiece + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pieces.size() && pieces[p].kind == Piece::Kind::any) ++p;
  // Pieces left over when the text ends match only if all of them are stars, so "ab?" fails
  // against "ab".
  return p == pieces.size();
}

}  // namespace

std::vector<Piece> compile(std::string_view pattern) {
  std::string lowered = Text::lowercased(pattern);
  std::vector<Piece> pieces;
  bool escaped = false;
  // Splitting into clusters means a "*", "?" or "~" followed by a combining mark becomes a
  // different cluster, and that cluster counts as a plain character.
  for (std::string_view cluster : Text::graphemes(lowered)) {
    if (escaped) {
      pieces.push_back({Piece::Kind::character, std::string(cluster)});
      escaped = false;
    } else if (cluster == "~") {
      escaped = true;
    } else if (cluster == "*") {
      pieces.push_back({Piece::Kind::any, {}});
    } else if (cluster == "?") {
      pieces.push_back({Piece::Kind::one, {}});
    } else {
      pieces.push_back({Piece::Kind::character, std::string(cluster)});
    }
  }
  // A closing "~" has nothing to escape, so it stands for itself.
  if (escaped) pieces.push_back({Piece::Kind::character, "~"});
  return pieces;
}

bool hasWildcardCharacters(std::string_view text) {
  return text.find_first_of("*?~") != std::string_view::npos;
}

Pattern::Pattern(std::string_view pattern) : pieces_(compile(pattern)) {
  for (const Piece& piece : pieces_) {
    if (piece.kind != Piece::Kind::character) continue;
    // CR followed by LF forms a single grapheme cluster. Counting one unit per byte would then
    // disagree with the cluster split, so a CR piece sends matching down the folded path.
    if (piece.character.size() != 1 || static_cast<unsigned char>(piece.character[0]) >= 0x80 ||
        piece.character[0] == '\r') {
      simple_ = false;
    }
  }
}

bool Pattern::matches(std::string_view text) const {
  // Outside ASCII without CR, every byte is one cluster, so the byte count is the unit count.
  if (simple_ && Text::isASCII(text) && text.find('\r') == std::string_view::npos) {
    return walk(pieces_, text.size(),
                [&](std::size_t p, std::size_t t) { return pieces_[p].character[0] == asciiLower(text[t]); });
  }
  return matchesFolded(Folded(text).units);
}

bool Pattern::matchesFolded(const std::vector<std::string_view>& units) const {
  return walk(pieces_, units.size(), [&](std::size_t p, std::size_t t) {
    // Bytes are compared first; the canonical comparison then lets a precomposed letter match its
    // decomposed spelling.
    return pieces_[p].character == units[t] || Text::canonicallyEqual(pieces_[p].character, units[t]);
  });
}

// `units` views into `lowered` and is built after it, which relies on `lowered` being declared
// first.
Folded::Folded(std::string_view text) : lowered(Text::lowercased(text)), units(Text::graphemes(lowered)) {}

// Compiles the pattern again on every call; a Pattern object avoids that for repeated use.
bool matches(std::string_view text, std::string_view pattern) {
  return Pattern(pattern).matches(text);
}

}  // namespace tavlo::Wildcard
