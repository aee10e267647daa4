#pragma once
// Reads one worksheet part into a sheet while the scanner streams it: typed
// cell values, formulas (the cells of a shared formula sharing its master's
// formula, array ranges kept), styles, row
// and column formats, frozen panes, merged ranges, the tab colour and the
// default sizes. Everything else in the part is left to the writer, which
// keeps it as written. Cells go into a SparseGrid::Appender, so cells in the
// file's row-major order fill leaves one after another; sizes are clamped
// (Sheet::maxColumnWidth, Sheet::maxRowHeight); the frozen pane is that of
// the first sheetView; a cell past the sheet's last row or column is counted
// (cellsOutsideSheet), not stored.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/CellTextLimit.h"
#include "TavloFiles/SharedStringTexts.h"
#include "TavloFiles/TextInterner.h"
#include "TavloFiles/XMLScanHandler.h"
#include "core/editing/ReferenceShift.h"
#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "core/model/DateSystem.h"
#include "core/model/Sheet.h"

namespace tavlo {

class WorksheetPart final : public XMLScanHandler {
 public:
  // `sharedStrings` and `richIndices` are the workbook's shared-string items
  // (one SharedText per item, so every cell that uses an item shares its text)
  // and the items with formatted runs; `cutStrings`, when given, the items
  // whose text was cut to what a cell holds. All must outlive the handler.
  WorksheetPart(Sheet sheet, std::span<const SharedText> sharedStrings,
                const std::set<std::int64_t>& richIndices, DateSystem dateSystem,
                const std::set<std::int64_t>* cutStrings = nullptr);

  // The items of a shared-strings part as texts to hand to every worksheet.
  static std::vector<SharedText> sharedTexts(const SharedStringTexts& strings);

  // The sheet being filled; take it after the scan.
  Sheet sheet;
  // Cells with content whose position lies past the sheet's last row or
  // column: no sheet can hold them, so they are left out, and counted so that
  // the user can be told.
  std::int64_t cellsOutsideSheet = 0;
  // Cells whose text was longer than a cell holds and was cut to that
  // length (CellTextLimit), counted so that the user can be told.
  std::int64_t cellsWithTextCut = 0;
  // One past the last shared-string item any cell names, as any program
  // reads its index. A cell naming an item past the last reads as the empty
  // text; a save that appends texts pads the shared strings up to here, or
  // the appended text would show in that cell.
  std::int64_t sharedStringsReferred = 0;

  void start(std::string_view name, const XMLAttributes& attributes) override;
  void end(std::string_view name, std::string_view text) override;
  // Values, formulas and inline-string runs.
  bool keepsText(std::string_view name) const override { return name == "v" || name == "f" || name == "t"; }
  // The attributes kept beside the model keep their namespaces.
  bool resolvesPrefixes() const override { return true; }
  // A value or a run of an inline string is a cell's text at most; a
  // formula is kept whole.
  std::size_t textLimit(std::string_view name) const override {
    return name == "f" ? XMLScanHandler::textLimit(name) : CellTextLimit::rawBytes;
  }

 private:
  // The cell types that read their value differently; any other is a number.
  enum class CellType : std::uint8_t { number, sharedString, string, inlineString, boolean, error, date };

  struct PendingCell {
    CellAddress address;
    CellType type = CellType::number;
    int style = 0;
    // Read from the text of "v" when it ends, so the text is never copied.
    std::optional<CellValue> value;
    std::optional<int> richIndex;  // the shared-string item with formatted runs
    std::optional<std::string> formula;
    bool hasFormulaElement = false;
    // The formula attributes that matter: "t", "si" and "ref".
    std::optional<std::string> formulaType;
    std::optional<std::string> sharedIndex;
    std::optional<std::string> arrayRef;
    std::string inlineText;
    CellTextLimit inlineLimit;
    bool textCut = false;       // its text was longer than a cell holds
    bool outsideSheet = false;  // read, then left out
    // What the cell's and formula's tags held beside the model.
    KeptMarkupRef kept;
    std::string formulaFlags;
    std::optional<KeptDataTable> dataTable;
  };
  // Makes the kept markup of a tag: its attributes but those the model holds,
  // with the declarations of their prefixes. Equal ones are shared, and a
  // tag like the one before (a sheet's rows mostly are) costs a comparison.
  class KeptMarkupReader {
   public:
    // `held`: whether the model holds an attribute of that local name.
    template <class Held>
    KeptMarkupRef take(const XMLAttributes& attributes, Held&& held);

   private:
    struct Seen {
      std::string name, value, namespaceName;
      bool bound = false;
    };
    KeptMarkupRef make();
    std::vector<const XMLAttribute*> others_;
    std::vector<Seen> last_;
    KeptMarkupRef lastMade_;
    std::map<std::string, KeptMarkupRef, std::less<>> made_;
  };
  // The latest master of one shared index: every cell of the group shares one
  // formula (with or without the cell's value as its saved result), whose
  // text is the master's, anchored at the master.
  struct SharedGroup {
    CellAddress anchor;
    std::string source;
    std::uint32_t masters = 0;  // masters met so far for the index
    // Where the text may be shared: moves that write no "#REF!", and a text
    // that parses or does not tokenize (a parse failure names tokens, which
    // differ from cell to cell).
    ReferenceShift::ShiftRoom room;
    bool sharable = true;
    Ref<const CellFormula> withCached;
    Ref<const CellFormula> withoutCached;
    // Variants for followers that keep markup, by what they keep.
    std::map<std::pair<const KeptFormulaMarkup*, bool>, Ref<const CellFormula>> keeping;

    void setMaster(CellAddress at, std::string text);
    // The formula of the follower at `at`: the group's, or one of its own
    // where the text cannot be shared there.
    Cell follower(CellAddress at, CellValue value, std::optional<CellValue> cached, int style,
                  const Ref<const KeptFormulaMarkup>& kept);
  };
  // A follower and the master it was given when met (none yet: 0), so that
  // the followers of a master that a later one replaced follow the last.
  struct SharedFollower {
    CellAddress address;
    SharedGroup* group;
    std::uint32_t master;
  };

  void startRow(const XMLAttributes& attributes);
  void startCell(const XMLAttributes& attributes);
  void startColumn(const XMLAttributes& attributes);
  void startPane(const XMLAttributes& attributes);
  void finishCell();
  void storeCell(PendingCell& pending);
  CellValue cellValue(CellType type, std::optional<std::string_view> text, std::optional<int>& richIndex,
                      bool& textCut);
  // A text of the part as a cell holds it.
  SharedText cellText(std::string_view text, bool& textCut);
  void store(CellAddress address, Cell cell);
  void finishBuilding();
  std::optional<Decimal> dateValue(std::string_view text) const;
  void resolveSharedFormulas();
  // The kept markup of a formula: shared by cells that keep the same.
  Ref<const KeptFormulaMarkup> keptFormula(PendingCell& pending);
  void flushRowFormats();

  std::span<const SharedText> sharedStrings_;
  const std::set<std::int64_t>& richIndices_;
  const std::set<std::int64_t>* cutStrings_;
  DateSystem dateSystem_;
  std::int64_t row_ = -1;
  std::int64_t nextColumn_ = 0;
  std::optional<PendingCell> cell_;
  bool inInlineString_ = false;
  // Texts of the part (inline strings, saved formula texts) that repeat
  // share one text.
  TextInterner texts_;
  int sheetViews_ = 0;  // sheetView elements met so far
  bool inFirstSheetView_ = false;
  int phoneticDepth_ = 0;
  // The sheet's cells while they stream in: in row-major order they fill
  // leaves one after another, not through the tree; the end of sheetData (or
  // of the part) makes them the sheet's grid.
  std::optional<SparseGrid<Cell>::Appender> building_;
  int depth_ = 0;
  std::map<std::string, SharedGroup, std::less<>> sharedGroups_;  // nodes stay where they are
  std::vector<SharedFollower> sharedFollowers_;
  KeptMarkupReader keptCells_, keptRows_, keptColumns_, keptDataTables_;
  std::map<std::pair<const KeptMarkup*, std::string>, Ref<const KeptFormulaMarkup>> keptFormulas_;
  // The furthest cell (row * columns + column) given kept markup: a cell
  // met again at or before it may replace one that kept some.
  std::int64_t furthestKeptCell_ = -1;
  // Row formats as read, consecutive equal ones joined: most sheets give
  // every row the same kept markup, which makes one run, not a change per row.
  std::vector<RowRun> rowRuns_;
};

}  // namespace tavlo
