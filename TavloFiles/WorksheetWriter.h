#pragma once
// Writes one sheet as a worksheet part: into the fragments of the part the
// package already holds (every child the model does not cover keeps its bytes
// and place) or as a complete new part.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/XMLFragments.h"
#include "core/model/Sheet.h"

namespace tavlo::WorksheetWriter {

// The schema order of the children of the worksheet element.
inline constexpr std::array<std::string_view, 39> worksheetChildOrder = {"sheetPr",
                                                                         "dimension",
                                                                         "sheetViews",
                                                                         "sheetFormatPr",
                                                                         "cols",
                                                                         "sheetData",
                                                                         "sheetCalcPr",
                                                                         "sheetProtection",
                                                                         "protectedRanges",
                                                                         "scenarios",
                                                                         "autoFilter",
                                                                         "sortState",
                                                                         "dataConsolidate",
                                                                         "customSheetViews",
                                                                         "mergeCells",
                                                                         "phoneticPr",
                                                                         "conditionalFormatting",
                                                                         "dataValidations",
                                                                         "hyperlinks",
                                                                         "printOptions",
                                                                         "pageMargins",
                                                                         "pageSetup",
                                                                         "headerFooter",
                                                                         "rowBreaks",
                                                                         "colBreaks",
                                                                         "customProperties",
                                                                         "cellWatches",
                                                                         "ignoredErrors",
                                                                         "smartTags",
                                                                         "drawing",
                                                                         "legacyDrawing",
                                                                         "legacyDrawingHF",
                                                                         "drawingHF",
                                                                         "picture",
                                                                         "oleObjects",
                                                                         "controls",
                                                                         "webPublishItems",
                                                                         "tableParts",
                                                                         "extLst"};

// The bytes of the sheet's part. `existing` is the split current part (none
// for a new part), `baseline` the same sheet as last read or saved (none when
// there is no such twin); every text cell is looked up in `strings`, which must
// have numbered the sheet's texts (numberTexts) beforehand.
// `defaultRowHeight` is written when the sheet states none of its own.
// `keepsMarkup`: whether what cells, rows and columns kept of the file they
// were read from is written, as it is into the package it names (its cell
// metadata, its rich values); not into a package of its own.
std::vector<std::uint8_t> worksheetPart(const Sheet& sheet, const XMLFragments* existing,
                                        const Sheet* baseline, const SharedStringTable& strings,
                                        double defaultRowHeight, bool keepsMarkup = true);

// Gives every text of the sheet its shared-string index, in the order the
// writer meets them. Rendering afterwards only looks items up, so sheets
// numbered one after another can be rendered side by side.
void numberTexts(const Sheet& sheet, SharedStringTable& strings);

// --- Element writers (the prefix is the root element's, with its colon) ---

// The sheet properties with the tab colour as first child (or without one);
// none when there is neither a tab colour nor an existing element.
std::optional<std::string> sheetPrElement(const std::optional<std::string>& tabColor,
                                          std::optional<std::string_view> existing, std::string_view prefix);
// The sheet views with the frozen pane as first child of the first view; old
// panes and selections go.
std::string sheetViewsElement(const std::optional<FrozenPanes>& frozen,
                              std::optional<std::string_view> existing, std::string_view prefix);
std::string sheetFormatPrElement(const Sheet& sheet, std::optional<std::string_view> existing,
                                 std::string_view prefix, double defaultRowHeight);
// Kept markup written inside one element (sheetData, cols): the prefixes
// its attributes use are declared on that element, unless the part's root
// already binds them so; markup whose prefix is bound otherwise where it
// is written carries its declarations itself, and markup that would rebind
// the writer's own prefix is not written. Under a root of the writer's own
// (a new part), which marks no namespace as one a reader may ignore, only
// attributes in no namespace are written.
class KeptMarkupScope {
 public:
  // `rootStart`: the part's root start tag; `prefix`: the writer's own, with
  // its colon; `newRoot`: the root is the writer's own.
  KeptMarkupScope(std::string_view rootStart, std::string_view prefix, bool newRoot = false);
  // Appends the markup's attributes (and declarations, where it must carry
  // them); true when it carried them, which then bind inside the element too
  // (enter).
  bool append(std::string& out, const KeptMarkup& markup);
  // While an element whose markup carried declarations is open, markup
  // written inside it is written under them.
  void enter(const KeptMarkup& markup);
  void leave() { inner_.clear(); }
  // The declarations the enclosing element must carry, each ` xmlns:p="..."`.
  std::string declarations() const;

 private:
  enum class Fit : std::uint8_t { declared, carried, plain, dropped };
  Fit fit(const KeptMarkup& markup);
  std::optional<std::string> bound(std::string_view prefix) const;
  const std::string& plain(const KeptMarkup& markup);

  std::vector<std::pair<std::string, std::string>> root_;     // decoded
  std::vector<std::pair<std::string, std::string>> claimed_;  // declared on the enclosing element
  std::vector<std::pair<std::string, std::string>> inner_;    // carried by the open element
  std::string own_;
  bool newRoot_;
  std::unordered_map<const KeptMarkup*, Fit> fits_;  // outside elements that carried declarations
  std::unordered_map<const KeptMarkup*, std::string> plain_;
  const KeptMarkup* last_ = nullptr;
  Fit lastFit_ = Fit::dropped;
};

// `scope`, when given: each column's kept markup is written.
std::optional<std::string> colsElement(std::span<const ColumnFormat> columns, std::string_view prefix,
                                       KeptMarkupScope* scope = nullptr);
std::string colElement(const ColumnFormat& column, std::string_view prefix, KeptMarkupScope* scope = nullptr);

// `scope`, when given: what cells and rows kept is written.
std::string sheetDataElement(const Sheet& sheet, std::string_view prefix, const SharedStringTable& strings,
                             KeptMarkupScope* scope = nullptr);
// A formula with no text is written as its value alone: an empty formula
// element is an error to other programs.
std::string cellElement(const Cell& cell, int row, int column, std::string_view prefix,
                        std::optional<std::int64_t> richSource, const SharedStringTable& strings);
std::optional<std::string> mergeCellsElement(std::span<const CellRange> merges, std::string_view prefix);

}  // namespace tavlo::WorksheetWriter
