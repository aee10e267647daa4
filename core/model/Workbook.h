#pragma once
// The whole document model: sheets in tab order, the style table, the date
// system, defined names, theme colours and the id of the next new sheet. A
// plain value that every edit copies, changes and compares with the old one:
// its large members sit behind shared storage, so a copy costs O(1) and a
// comparison costs what differs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/DateSystem.h"
#include "core/model/Shared.h"
#include "core/model/Sheet.h"
#include "core/model/SheetAxis.h"
#include "core/model/StyleTable.h"
#include "core/model/SuggestedFormat.h"

namespace tavlo {

class CellInput;
class LineShift;
struct StructureEditReport;

struct DefinedName {
  std::string name;
  std::string formula;  // as the file gives it
  // The position in the workbook's sheets of the sheet the name is local to;
  // none for a name of the whole workbook.
  std::optional<int> sheetIndex;
  // Every other attribute of the file's defined name, kept for writing back.
  std::map<std::string, std::string> extraAttributes;

  friend bool operator==(const DefinedName& a, const DefinedName& b);
};

class Workbook {
 public:
  // A formatting edit of a range: every field that is given changes that aspect
  // of each cell; absent fields leave it alone.
  struct CellStyleChange {
    // A colour to apply: rgb hex text (stored as given) or the automatic colour.
    struct Color {
      static Color rgb(std::string hex) { return Color{std::move(hex), false}; }
      static Color automatic() { return Color{{}, true}; }
      std::string hex;
      bool isAutomatic = false;
      friend bool operator==(const Color&, const Color&) = default;
    };
    enum class Horizontal : std::uint8_t { general, left, center, right };
    enum class Vertical : std::uint8_t { top, center, bottom };

    std::optional<std::string> numberFormat = std::nullopt;
    std::optional<bool> bold = std::nullopt;
    std::optional<bool> italic = std::nullopt;
    std::optional<Color> fontColor = std::nullopt;
    std::optional<Color> fillColor = std::nullopt;
    std::optional<Horizontal> horizontal = std::nullopt;
    std::optional<Vertical> vertical = std::nullopt;
    std::optional<bool> wrapText = std::nullopt;

    bool isEmpty() const { return *this == CellStyleChange{}; }

    // "general", "left", "center", "right" / "top", "center", "bottom", matched exactly.
    static std::optional<Horizontal> horizontalFrom(std::string_view text);
    static std::optional<Vertical> verticalFrom(std::string_view text);
    static std::string_view text(Horizontal horizontal);
    static std::string_view text(Vertical vertical);

    friend bool operator==(const CellStyleChange&, const CellStyleChange&) = default;
  };

  // nextSheetID is raised above the largest sheet id when it is absent or not above it.
  Workbook(std::vector<Sheet> sheets, StyleTable styles, DateSystem dateSystem,
           std::vector<DefinedName> definedNames, std::vector<std::string> themeColors,
           std::optional<std::int64_t> nextSheetID = std::nullopt);

  Shared<std::vector<Sheet>> sheets;  // in tab order
  Shared<StyleTable> styles;
  DateSystem dateSystem;
  Shared<std::vector<DefinedName>> definedNames;  // in file order
  // RGB hex per slot: dk1, lt1, dk2, lt2, accent1 to accent6, hlink, folHlink.
  std::vector<std::string> themeColors;
  // The id the next new sheet takes; above every sheet's id while one is left.
  std::int64_t nextSheetID;

  // What edits made on this value moved, renamed, added or wrote, in order,
  // for those who hold a cell or a formula text outside the workbook and
  // must follow it (the user's open entry): lines inserted or deleted,
  // sheets renamed, deleted or added, cells written. Not part of the value:
  // equality and hashing ignore it. Whoever reads it marks it first with
  // `edit`, so that a workbook replaced whole (by an assignment) is told
  // apart by the mark it brings.
  struct Journal {
    struct Entry {
      enum class Kind : std::uint8_t { lines, renamed, deleted, added, written };
      Kind kind = Kind::lines;
      std::int64_t sheetID = 0;
      std::string name;                      // the sheet's name before this entry (added: its name)
      std::optional<std::string> renamedTo;  // renamed: the new name
      // Lines inserted (count before start) or deleted (count from start) on the sheet.
      struct Lines {
        SheetAxis axis;
        bool inserted;
        int start;
        int count;
      };
      std::optional<Lines> lines;      // lines
      std::optional<CellRange> cells;  // written: every cell written lies in it
    };
    std::uint64_t edit = 0;
    std::vector<Entry> entries;
    // Notes the cells written on the sheet, whether or not their content
    // changed (what is written over the cell someone is typing in matters
    // either way); joined with the entry before when that notes cells of
    // the same sheet, into the range holding both, so a block written cell
    // by cell is one entry.
    void noteWritten(std::int64_t sheetID, const CellRange& range);
  };
  Journal journal;

  // The twelve colours of the default theme, for files that bring none.
  static const std::vector<std::string>& defaultThemeColors();

  // The position of the first sheet whose name matches without regard to case
  // (full case folding, canonical equivalence, nothing trimmed).
  std::optional<std::size_t> sheetIndex(std::string_view name) const;
  // The position of the sheet with this id; none once it is deleted. Ids stay
  // with their sheets while positions move.
  std::optional<std::size_t> sheetIndexWithID(std::int64_t id) const;

  std::size_t sheetCount() const { return sheets->size(); }
  const Sheet& sheet(std::size_t index) const { return (*sheets)[index]; }
  // The sheet for changing in place; the sheet list is unshared first.
  Sheet& mutableSheet(std::size_t index) { return sheets.mutate()[index]; }

  // Hands out nextSheetID for a new sheet and moves it on to an unused id.
  // Never overflows: past the largest integer it takes the smallest free id.
  std::int64_t takeSheetID();

  // --- Sheet operations (core/editing/WorkbookSheets.cpp) --------------------------
  // Those that check a name throw SheetEditError (core/editing/SheetName.h) and
  // then change nothing. None of them recalculates.

  // A new empty, visible sheet at the position (the end when none or beyond the
  // count, 0 when negative); returns its index.
  std::size_t addSheet(std::string name, std::optional<std::int64_t> position, SheetRole role);
  // A full copy of the sheet (cells, formats, merges, role; visible) right after
  // it, under the given name or the next free copy name; returns its index.
  // Its formulas and the names scoped to the source are not copied over.
  std::size_t copySheet(std::size_t source, std::optional<std::string> name = std::nullopt);
  // copySheet under the copy name; the source index should the copy fail.
  std::size_t duplicateSheet(std::size_t source);
  // Moves a sheet to another position (clamped); sheet-scoped names follow
  // their sheets. Ignores a `from` that names no sheet.
  void moveSheet(std::int64_t from, std::int64_t to);
  // Renames the sheet and every reference to it in formulas and defined names.
  void renameSheet(std::size_t index, std::string name);
  // Deletes the sheet: names scoped to it go, references to it become #REF!.
  // Refuses to leave no visible sheet, and to leave no sheet at all.
  void deleteSheet(std::size_t index);
  // Copies the cells of `row` in the columns to every row below it through
  // `through`, moving relative references; an empty source empties the targets.
  void fillDown(int row, LineSpan columns, int through, std::size_t sheet);
  // Inserts the sheet at the position; names scoped to sheets at or after it
  // move up by one.
  void insertSheet(Sheet sheet, std::size_t position);

  // --- Row and column formats of the sheet at a position -------------------------
  void setColumnWidth(std::optional<double> width, LineSpan columns, std::size_t sheet);
  void setRowHeight(std::optional<double> height, LineSpan rows, std::size_t sheet);
  void setHidden(bool hidden, SheetAxis axis, LineSpan span, std::size_t sheet);
  void freeze(int rows, int columns, std::size_t sheet);

  // --- Style changes ---------------------------------------------------------------

  // Applies the change to every position of the range on the sheet; positions
  // without a cell gain a styled empty cell when their new style is not 0, and
  // cells left blank are removed. Style entries are only ever appended.
  void restyle(const CellRange& range, std::size_t sheet, const CellStyleChange& change);
  // The style index a cell of style `restyling` gets under the change; appends
  // to the style table what it does not hold yet.
  int styleIndex(int restyling, const CellStyleChange& change);
  // The id under which the workbook knows a number-format code; a code that is
  // neither built in nor custom yet gets a new custom id (164 upward). A code
  // no file can hold is refused (UnwritableTextError), as restyle refuses it.
  int numberFormatID(std::string_view code);

  // --- Cell entry (core/editing/WorkbookEntry.cpp) ------------------------------

  // A formula no file can hold is refused (UnwritableTextError), here and by paste.
  // Writes the input into the cell at the address, or into the top-left cell of
  // the first merge that holds it; a cell left blank is removed. A number with a
  // suggested format gives an unformatted (General) cell that format.
  void enter(const CellInput& input, CellAddress address, std::size_t sheet);
  // The index of a cell format equal to the one at `basedOn` (the default
  // format when none is there) but with the suggested number format; appended
  // when the style table does not hold it yet.
  int styleIndex(int basedOn, const SuggestedFormat& numberFormat);
  // Reads every text as typed input and enters it, rows downwards and texts
  // rightwards from `origin`; texts that fall off the sheet are dropped.
  void paste(const std::vector<std::vector<std::string>>& rows, CellAddress origin, std::size_t sheet);
  // Empties the cells stored inside the range, keeping their styles; costs the
  // stored cells, not the positions.
  void clearContents(const CellRange& range, std::size_t sheet);

  // --- Merged cells (core/editing/WorkbookMerge.cpp) ------------------------------

  // The cells other than the top-left whose value or formula a merge of the
  // range would discard, in row-major order.
  std::vector<CellAddress> cellsLostByMerging(const CellRange& range, std::size_t sheet) const;
  // Merges the range: the other cells are cleared and take the top-left cell's
  // style, merges inside the range are replaced. Throws MergeError
  // (core/editing/MergeError.h) and changes nothing when an existing merge
  // overlaps the range, when content would be lost without `discardingOthers`,
  // or when a styled top-left cell would have to fill too many positions.
  void merge(const CellRange& range, std::size_t sheet, bool discardingOthers);
  // Removes every merge that touches the range; returns how many. Cells stay.
  int unmerge(const CellRange& range, std::size_t sheet);

  // --- Row and column insertion and deletion (core/editing/StructureEdit.h) ---------

  // Inserts or deletes whole lines of the sheet at that position and keeps the
  // workbook consistent: cells, rich-text sources, row or column formats,
  // merges, frozen panes and array ranges follow, and formula references in
  // every sheet and defined name are rewritten. Throws StructureEditError and
  // changes nothing when the edit would lose content, cut an array formula or
  // meet a formula it has to rewrite but cannot read. Does not recalculate.
  StructureEditReport shiftLines(const LineShift& shift, std::size_t sheet);
  // shiftLines with LineShift::insert and LineShift::remove.
  StructureEditReport insert(std::int64_t count, SheetAxis axis, std::int64_t start, std::size_t sheet);
  StructureEditReport deleteLines(LineSpan lines, SheetAxis axis, std::size_t sheet);

  friend bool operator==(const Workbook& a, const Workbook& b);

 private:
  static std::int64_t unusedSheetID(const std::vector<Sheet>& sheets, std::int64_t from);
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::DefinedName> {
  std::size_t operator()(const tavlo::DefinedName& name) const;
};
template <>
struct std::hash<tavlo::Workbook> {
  // Visits every stored cell.
  std::size_t operator()(const tavlo::Workbook& workbook) const;
};
