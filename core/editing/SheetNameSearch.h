#pragma once
// The quick test that lets a structure edit skip formulas that cannot refer
// to the edited sheet without tokenizing them: does the text contain the
// sheet's name, as written or with its apostrophes doubled (its quoted form),
// ignoring case? It is never stricter than the sheet-name match of a
// reference (full case folding, canonical equivalence), so it never skips a
// formula whose references name the sheet.

#include <string>
#include <string_view>

namespace tavlo {

class SheetNameSearch {
 public:
  explicit SheetNameSearch(std::string_view name);

  // True when the text may name the sheet.
  bool mayMention(std::string_view text) const;

 private:
  // The name and its quoted spelling, case-folded (folding leaves "'" alone).
  std::string folded_;
  std::string foldedQuoted_;
  bool foldedIsASCII_;
};

}  // namespace tavlo
