#include "core/editing/SheetNameSearch.h"

#include <algorithm>

#include "platform/Text.h"

namespace tavlo {

namespace {

std::string doubledApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool containsFoldedASCII(std::string_view text, std::string_view folded) {
  const auto same = [](char a, char b) { return asciiLower(a) == b; };
  return std::search(text.begin(), text.end(), folded.begin(), folded.end(), same) != text.end();
}

}  // namespace

SheetNameSearch::SheetNameSearch(std::string_view name)
    : folded_(Text::caseFold(name)),
      foldedQuoted_(doubledApostrophes(folded_)),
      foldedIsASCII_(Text::isASCII(folded_)) {}

bool SheetNameSearch::mayMention(std::string_view text) const {
  if (Text::isASCII(text)) {
    // An ASCII text folds to its ASCII lower case, which holds no folded
    // non-ASCII name; a non-ASCII name can still fold to ASCII ("ß" to "ss",
    // the Kelvin sign to "k"), so the folded name is what is looked for.
    if (!foldedIsASCII_) return false;
    return containsFoldedASCII(text, folded_) || containsFoldedASCII(text, foldedQuoted_);
  }
  // Folding works on the canonical decomposition and recomposes, so a name
  // written precomposed in one place and decomposed in the other still meets.
  const std::string haystack = Text::caseFold(text);
  return haystack.find(folded_) != std::string::npos || haystack.find(foldedQuoted_) != std::string::npos;
}

}  // namespace tavlo
