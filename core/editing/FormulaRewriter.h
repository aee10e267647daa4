#pragma once
// Edits formula text without building formula trees: the text is tokenized,
// the tokens that an edit concerns are replaced, and every other byte
// (spaces, letter case, other tokens) is copied unchanged. Serves renaming and
// deleting a sheet, inserting and deleting rows and columns, and the form in
// which .xlsx files store formulas; owns the rule for writing a sheet name
// in front of a reference.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/editing/LineShift.h"
#include "core/formula/FormulaToken.h"

namespace tavlo::FormulaRewriter {

// The sheet name as it must stand before "!": bare when it reads as a name
// (letters, ASCII digits, "_" and "\", not starting with a digit, not a cell
// address, not TRUE or FALSE), otherwise quoted with apostrophes doubled.
std::string quotedSheetName(std::string_view name);

// Every reference naming sheet `from` (ignoring case) names `to` instead.
// Unreadable text comes back unchanged.
std::string renameSheet(std::string_view text, std::string_view from, std::string_view to);

// Every reference naming the sheet becomes "#REF!", its sheet prefix
// included. Unreadable text comes back unchanged.
std::string removeSheet(std::string_view text, std::string_view name);

// One sheet's new name, or none for a sheet that is gone.
struct SheetRename {
  std::string from;
  std::optional<std::string> to;
};

// renameSheet and removeSheet for several sheets at once, so that names that
// trade places (A to B and B to A) do not run into each other: each reference
// follows the first entry naming its sheet. Unreadable text comes back
// unchanged.
std::string renameSheets(std::string_view text, std::span<const SheetRename> renames);

// The references that the shift concerns follow it: those naming `sheet`,
// and those without a sheet when the formula lives on that sheet (`local`).
// A reference whose lines all go becomes "#REF!" behind its sheet prefix.
// None when the text cannot be tokenized, so that the edit can be refused.
std::optional<std::string> shiftLines(std::string_view text, std::string_view sheet, bool local,
                                      const LineShift& shift);

// Whether a shift of the lines of `sheet` concerns the reference: it names
// that sheet, or no sheet in a formula living there (`local`).
bool followsShift(const ReferenceToken& reference, std::string_view sheet, bool local);

// Where the positions a reference names on the shift's axis go: `start`, and
// `end` for a range (null for a single cell). A reference without a position
// on the axis (whole columns under a row shift) stays. False when all its
// lines go. What `shiftLines` does to each reference it concerns.
bool shiftPositions(std::optional<int>& start, std::optional<int>* end, const LineShift& shift);

// The text as .xlsx files store it: without a leading "=", and with "_xlfn."
// before the functions that need it there (CONCAT, IFS, XLOOKUP, DAYS,
// RANK.EQ). Unreadable text only loses its "=".
std::string storageForm(std::string_view text);

}  // namespace tavlo::FormulaRewriter
