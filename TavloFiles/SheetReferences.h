#pragma once
// Sheet names in the parts a save keeps: a chart's series ranges, another
// sheet's data validations, conditional formats and hyperlinks name sheets in
// formula text the writer otherwise copies byte for byte. When a sheet read
// from the package is renamed or deleted, the save rewrites those formulas
// as the workbook's own formulas were rewritten; a sheet named anywhere the
// formula rewriter cannot reach (a pivot cache's source, a text link of a
// shape) may not be renamed or deleted, or that part would name a sheet that
// no longer exists. Parts are searched as they inflate; only a part that
// names a sheet is held whole to be rewritten, and only up to
// largestRewrittenPart: a larger one counts as unreachable.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XMLFragments.h"
#include "core/editing/FormulaRewriter.h"
#include "core/model/Workbook.h"

namespace tavlo::SheetReferences {

using FormulaRewriter::SheetRename;

// The sheets of the source that the workbook renamed or deleted, by their
// names as read.
std::vector<SheetRename> renamesSince(const XLSXSource& source, const Workbook& workbook);

// The largest part (in inflated bytes) that is held whole to rewrite the
// sheet names in it; a worksheet part is split whole, and HeldPart::splitChild
// bytes for each of its top-level children are bound by it too.
inline constexpr std::uint64_t largestRewrittenPart = std::uint64_t(64) << 20;

// Whether the writer keeps the entry (lower-cased name) as it is unless it
// names a renamed sheet: the XML and VML parts beside the workbook-wide ones
// it writes itself, the document properties and the themes.
bool mayNameSheets(const XLSXSource& source, std::string_view loweredEntry);

// The XML text with the sheet names of its formulas renamed: the text of
// every formula element (a chart's f, a validation's formula1, a conditional
// format's formula, a form control's FmlaLink) and a hyperlink's location.
// None when nothing changed.
std::optional<std::string> renamingInFormulas(std::string_view xml, std::span<const SheetRename> renames);

// The same for a worksheet part's children other than its cells (which the
// worksheet writer writes from the workbook); false when nothing changed.
bool renameInChildren(XMLFragments& worksheet, std::span<const SheetRename> renames);

// Hands `renamed` each kept part that names renamed or deleted sheets in
// formulas: its entry name and its bytes with the new names written in.
// `skip` (the lower-cased entry name) leaves out parts the caller writes
// itself. A part that cannot be read or split, or is larger than
// largestRewrittenPart, is left as it is.
void renameInKeptParts(const XLSXSource& source, std::span<const SheetRename> renames,
                       const std::function<bool(const std::string&)>& skip,
                       const std::function<void(const std::string&, std::vector<std::uint8_t>)>& renamed);

// For each sheet of the source that a kept part names outside the formulas
// renamingInFormulas rewrites, or in a part larger than largestRewrittenPart:
// the first such part's entry name. A sheet's own part counts too: what it
// holds beside its cells is kept as well. A worksheet part that does not
// split names every sheet, as for the structure lock.
std::map<std::int64_t, std::string> unrewritableReferences(const XLSXSource& source);

}  // namespace tavlo::SheetReferences
