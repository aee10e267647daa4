/*
 * Rewrites formula text by tokenizing it and splicing replacements over the token ranges an edit
 * concerns, leaving every other byte as written. Sheet renames and removals, line shifts and the
 * storage form each walk the tokens in order and finish a TokenSplice. When tokenizing fails,
 * renames return the text, storageForm returns it without its "=", and shiftLines returns none.
 * quotedSheetName decides the sheet prefix written back for renamed sheets.
 */
#include "core/editing/FormulaRewriter.h"

#include <algorithm>
#include <array>

#include "core/editing/ReferenceShift.h"
#include "core/editing/TokenSplice.h"
#include "core/formula/FormulaToken.h"
#include "core/formula/FunctionLibrary.h"
#include "core/model/CellAddress.h"
#include "platform/Text.h"

namespace tavlo::FormulaRewriter {

namespace {

bool isBareNameCharacter(char32_t c) {
  // Only ASCII digits, "_", "\" and alphabetic characters may stand in a bare sheet name.
  return (c >= '0' && c <= '9') || c == '_' || c == '\\' || Text::isAlphabetic(c);
}

bool names(const FormulaToken& token, std::string_view sheet) {
  // Only reference tokens that carry a sheet can match. The sheet is compared ignoring case, so a
  // reference without a sheet never matches.
  if (token.kind != FormulaToken::Kind::reference) return false;
  const auto& written = token.reference().sheet;
  return written && Text::equalsCaseInsensitive(*written, sheet);
}

// The component of a point on the axis: its row or its column.
std::optional<int>& component(ReferencePoint& point, SheetAxis axis) {
  return axis == SheetAxis::rows ? point.row : point.column;
}

// The reference after the shift, or none when its lines are all gone.
std::optional<ReferenceToken> shifted(ReferenceToken reference, const LineShift& shift) {
  // end is null for a single cell, which shiftPositions maps alone. A range is mapped as one span.
  std::optional<int>* end = reference.end ? &component(*reference.end, shift.axis()) : nullptr;
  if (!shiftPositions(component(reference.start, shift.axis()), end, shift)) return std::nullopt;
  return reference;
}

}  // namespace

std::string quotedSheetName(std::string_view name) {
  // An empty name, or one starting with an ASCII digit, is quoted at once.
  bool bare = !name.empty() && !(name.front() >= '0' && name.front() <= '9');
  for (std::size_t at = 0; bare && at < name.size();) {
    // decodeNext moves `at` past one character. The loop stops at the first character that cannot
    // stand bare.
    bare = isBareNameCharacter(Text::decodeNext(name, at));
  }
  // A name that reads as a cell address, such as "A1", is quoted.
  if (bare && CellAddress::looksLikeReference(name)) bare = false;
  if (bare) {
    const std::string upper = Text::uppercased(name);
    // The comparison is made in upper case, so "true" and "False" are quoted as well.
    bare = upper != "TRUE" && upper != "FALSE";
  }
  if (bare) return std::string(name);
  std::string quoted = "'";
  for (char c : name) {
    quoted += c;
    // Each apostrophe is doubled: it's becomes 'it''s'.
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

std::string renameSheet(std::string_view text, std::string_view from, std::string_view to) {
  const SheetRename rename{std::string(from), std::string(to)};
  return renameSheets(text, std::span(&rename, 1));
}

std::string removeSheet(std::string_view text, std::string_view name) {
  const SheetRename removal{std::string(name), std::nullopt};
  return renameSheets(text, std::span(&removal, 1));
}

std::string renameSheets(std::string_view text, std::span<const SheetRename> renames) {
  auto tokens = FormulaToken::tokenize(text);
  if (!tokens) return std::string(text);
  TokenSplice splice(text);
  for (const FormulaToken& token : *tokens) {
    const auto rename = std::find_if(renames.begin(), renames.end(),
                                     [&](const SheetRename& r) { return names(token, r.from); });
    if (rename == renames.end()) continue;
    if (!rename->to) {
      // A removal replaces the whole token, sheet prefix included.
      splice.replace(token.range, "#REF!");
      continue;
    }
    // The cell part starts after the old prefix and is copied as written. Only the sheet name and
    // "!" are regenerated.
    const std::size_t cellStart = token.range.begin + sheetPrefix(text, token).size();
    splice.replace(token.range, quotedSheetName(*rename->to) + "!" +
                                    std::string(text.substr(cellStart, token.range.end - cellStart)));
  }
  return std::move(splice).finish();
}

std::optional<std::string> shiftLines(std::string_view text, std::string_view sheet, bool local,
                                      const LineShift& shift) {
  auto tokens = FormulaToken::tokenize(text);
  if (!tokens) return std::nullopt;
  TokenSplice splice(text);
  for (const FormulaToken& token : *tokens) {
    if (token.kind != FormulaToken::Kind::reference) continue;
    const ReferenceToken& reference = token.reference();
    if (!followsShift(reference, sheet, local)) continue;
    const auto moved = shifted(reference, shift);
    // References that are unchanged keep their original bytes.
    if (moved == reference) continue;
    // The sheet prefix is kept as written. Only the cell part is regenerated, or becomes "#REF!".
    std::string replacement(sheetPrefix(text, token));
    replacement += moved ? ReferenceShift::cellText(*moved) : "#REF!";
    splice.replace(token.range, replacement);
  }
  return std::move(splice).finish();
}

bool followsShift(const ReferenceToken& reference, std::string_view sheet, bool local) {
  // A reference with a sheet follows when that sheet matches ignoring case. A reference without
  // one follows only when `local` is true.
  return reference.sheet ? Text::equalsCaseInsensitive(*reference.sheet, sheet) : local;
}

bool shiftPositions(std::optional<int>& start, std::optional<int>* end, const LineShift& shift) {
  // A reference with no position on this axis stays, and counts as kept.
  if (!start) return true;
  if (!end) {
    const auto mapped = shift.map(*start);
    if (!mapped) return false;
    start = *mapped;
    return true;
  }
  std::optional<int>& q = *end;
  // A range whose end has no position on this axis also stays.
  if (!q) return true;
  // A range may be written upper bound first, as in B5:B2. The span is mapped in sorted order, and
  // each bound goes back to the side it came from, so the written direction is kept.
  const bool startIsLower = *start <= *q;
  const auto mapped = shift.map(LineSpan{std::min(*start, *q), std::max(*start, *q)});
  if (!mapped) return false;
  (startIsLower ? start : q) = mapped->lower;
  (startIsLower ? q : start) = mapped->upper;
  return true;
}

std::string storageForm(std::string_view text) {
  // Only one leading "=" is removed.
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  auto tokens = FormulaToken::tokenize(text);
  if (!tokens) return std::string(text);
  static constexpr std::array<std::string_view, 5> needPrefix = {"CONCAT", "IFS", "XLOOKUP", "DAYS",
                                                                 "RANK.EQ"};
  TokenSplice splice(text);
  for (const FormulaToken& token : *tokens) {
    if (token.kind != FormulaToken::Kind::function) continue;
    const std::string canonical = FunctionLibrary::canonicalName(token.string());
    if (std::find(needPrefix.begin(), needPrefix.end(), canonical) == needPrefix.end()) continue;
    // A function already carrying the prefix, in any letter case, gets no second one.
    if (Text::uppercased(token.string()).starts_with("_XLFN.")) continue;
    // The function's own spelling is kept after the inserted prefix.
    splice.insertBefore(token.range, "_xlfn.");
  }
  return std::move(splice).finish();
}

}  // namespace tavlo::FormulaRewriter
