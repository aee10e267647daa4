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

struct KeptFormula;
using KeptFormulas = std::unordered_map<std::int64_t, KeptFormula>;
struct KeptAttributes;

// The bytes of the sheet's part. `existing` is the split current part (none
// for a new part), `baseline` the same sheet as last read or saved (none when
// there is no such twin); every text cell is looked up in `strings`, which must
// have numbered the sheet's texts (numberTexts) beforehand.
// `defaultRowHeight` is written when the sheet states none of its own.
// `kept`, when given, is what the existing part's cells keep (keptFormulas),
// read while its sheetData was passed over; otherwise it is read from there.
// `attributes` likewise: what the part's cell and row tags hold beside the
// model (keptAttributes), read from there when not given.
std::vector<std::uint8_t> worksheetPart(const Sheet& sheet, const XMLFragments* existing,
                                        const Sheet* baseline, const SharedStringTable& strings,
                                        double defaultRowHeight, const KeptFormulas* kept = nullptr,
                                        const KeptAttributes* attributes = nullptr);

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
// Where a row or column of a sheet stood in its part as last read or
// written (the baseline's), and back: the sheet's line moves past those the
// two share are undone, and the baseline's past them done again (after an
// undo to before a save). None for a line that was not there.
class LinePlaces {
 public:
  LinePlaces() = default;  // nothing moved
  LinePlaces(const Sheet& sheet, const Sheet& baseline);
  bool moved() const { return !undone_.empty() || !redone_.empty(); }
  std::optional<int> inPart(SheetAxis axis, int line) const;
  std::optional<int> inSheet(SheetAxis axis, int line) const;
  std::optional<CellAddress> inPart(CellAddress address) const;
  // The sheet's own moves since the part was written, in order, when the
  // baseline has none the sheet lacks; none otherwise.
  std::optional<std::span<const LineMove>> movesSince() const {
    if (!redone_.empty()) return std::nullopt;
    return std::span<const LineMove>(undone_);
  }

 private:
  std::vector<LineMove> undone_;  // the sheet's own, to undo last first
  std::vector<LineMove> redone_;  // the baseline's own, to do in order
};

// `existing` and `baseline`: a column run written with the format the
// baseline gives its first column keeps what the existing element that
// covered that column (where `places` says it stood) held beside the model.
std::optional<std::string> colsElement(std::span<const ColumnFormat> columns, std::string_view prefix,
                                       std::optional<std::string_view> existing = std::nullopt,
                                       const Sheet* baseline = nullptr, const LinePlaces& places = {});
std::string colElement(const ColumnFormat& column, std::string_view prefix, std::string_view kept = {});
// The prefix declarations of a start tag not among `declared`, each as
// ` xmlns:p="..."`; adds them to `declared`.
std::vector<std::string> prefixDeclarations(std::string_view tag,
                                            std::set<std::string, std::less<>>& declared);
// The start tag `<{prefix}{name}`, the declarations (but one of the
// writer's own prefix) and `>`.
std::string startTag(std::string_view prefix, std::string_view name,
                     std::span<const std::string> declarations);

// What the tags of cells and rows hold beyond what the model keeps of them:
// every other attribute as written (cm, vm and ph of a cell; thickTop,
// thickBot and ph of a row; one no reader here knows; a namespace
// declaration), each list as ` name="value"` texts. A row's cell count
// hint (spans) is not kept: a rewrite may change which cells it holds.
// The rewrite puts them back on the element they stood on, wherever
// inserted and deleted lines took it (LinePlaces), while what the model
// holds of it is what the baseline held there: a cell's formula (or,
// without one, its value), a row's format.
struct KeptAttributes {
  std::vector<std::string> texts;  // each distinct list once
  // By CellAddress key (row * CellAddress::maxColumns + column), and by row:
  // the index of the list in `texts`, sorted by key.
  std::vector<std::pair<std::int64_t, std::uint32_t>> cells;
  std::vector<std::pair<std::int64_t, std::uint32_t>> rows;
  // The prefixes the sheetData and row tags declare, each once as first
  // declared (` xmlns:p="..."` texts): the rewritten sheetData declares
  // them, so that an attribute kept on a cell or row whose declaring tag is
  // written anew (a row whose format changed) is still in its namespace.
  std::vector<std::string> declarations;
  bool empty() const { return cells.empty() && rows.empty(); }
  std::string_view cell(int row, int column) const;
  std::string_view row(int row) const;
};
// The attributes a start tag holds beside those named `held` (compared by
// local name, as the reader takes them), as written; `reference`, when
// given, takes the raw value of its "r".
std::string otherAttributes(std::string_view tag, std::initializer_list<std::string_view> held,
                            std::optional<std::string_view>* reference = nullptr);
// The kept attributes of an existing part's sheetData, whole or in pieces.
class KeptAttributeReader {
 public:
  KeptAttributeReader();
  ~KeptAttributeReader();
  void feed(std::string_view piece);
  KeptAttributes finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
KeptAttributes keptAttributes(std::string_view sheetData);
// Whether a sheetData may hold such attributes at all: some cell or row
// tag has an attribute other than those the model holds of it. `carry`
// holds the end of the text seen so far, for a tag cut between pieces.
// Errs towards yes.
bool mayKeepAttributes(std::string_view piece, std::string& carry);
// What a formula element of the part holds beyond what the model keeps: the
// whole element of a data table (t="dataTable" with its ref and inputs), and
// the flags cm, ca and aca of any other formula, as attribute text.
struct KeptFormula {
  std::optional<std::string> dataTable;  // the element without its prefix: `f ...>text</`
  std::string flags;                     // ` cm="1" ca="1"`, in that order
};
// KeptFormulas are keyed by row * CellAddress::maxColumns + column.
// The kept formulas of an existing part's sheetData; empty when none has any.
KeptFormulas keptFormulas(std::string_view sheetData);
// Whether a sheetData may keep formulas at all: the words they need appear.
// `carry` holds the end of the text seen so far, for a word cut between pieces.
bool mayKeepFormulas(std::string_view piece, std::string& carry);
// The same read from a sheetData that arrives in pieces.
class KeptFormulaReader {
 public:
  KeptFormulaReader();
  ~KeptFormulaReader();
  void feed(std::string_view piece);
  KeptFormulas finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `kept` and `baseline`: a cell whose formula equals the baseline's where
// the cell stood in the part is written with what `kept` holds for it there
// (a data table only where it stood).
std::string sheetDataElement(const Sheet& sheet, std::string_view prefix, const SharedStringTable& strings,
                             const KeptFormulas* kept = nullptr, const Sheet* baseline = nullptr,
                             const KeptAttributes* attributes = nullptr);
// A formula with no text is written as its value alone: an empty formula
// element is an error to other programs. `attributes` go on the cell's tag.
std::string cellElement(const Cell& cell, int row, int column, std::string_view prefix,
                        std::optional<std::int64_t> richSource, const SharedStringTable& strings,
                        const KeptFormula* kept = nullptr, std::string_view attributes = {});
std::optional<std::string> mergeCellsElement(std::span<const CellRange> merges, std::string_view prefix);

}  // namespace tavlo::WorksheetWriter
