/*
 * Builds the error's sentence once, at construction, from its kind, character and cell, and gives
 * callers one call, check, that throws at the first character Text::firstUnwritable reports.
 * what() returns a pointer into the stored sentence, so it stays valid while the error lives.
 */
#include "core/model/UnwritableTextError.h"

#include "platform/Text.h"

namespace tavlo {

namespace {

// A number-format sentence ignores the cell even when one is given. Only the formula sentence
// names it, in A1 form.
std::string sentence(UnwritableTextError::Kind kind, char32_t character,
                     const std::optional<CellAddress>& cell) {
  const std::string code = Text::codeText(character);
  if (kind == UnwritableTextError::Kind::numberFormat)
    return "Number formats can't contain the character " + code + ", which a saved file can't hold.";
  std::string text = "Formulas can't contain the character " + code + ", which a saved file can't hold";
  if (cell) text += " (the formula for " + cell->a1() + ")";
  // No function makes such a character, so the one way on is without it.
  return text + ". Delete it from the formula.";
}

}  // namespace

UnwritableTextError::UnwritableTextError(Kind kind, char32_t character, std::optional<CellAddress> cell)
    : kind_(kind), character_(character), cell_(cell), what_(sentence(kind, character, cell)) {}

// Returns without effect when Text::firstUnwritable reports nothing. Otherwise the error carries
// only that first character, not every offending one.
void UnwritableTextError::check(Kind kind, std::string_view text, std::optional<CellAddress> cell) {
  if (const std::optional<char32_t> character = Text::firstUnwritable(text))
    throw UnwritableTextError(kind, *character, cell);
}

}  // namespace tavlo
