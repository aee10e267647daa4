#pragma once
// The editing session of one open document: the workbook being edited with its
// resolved styles, the sheet on show, the selection, the zoom, the open cell
// edit, a revision counter, the cells an AI changed and the live resize
// preview. Every change to the workbook goes through performEdit as one named,
// undoable edit. Observers subscribe to the numbered properties; a property
// announces a change only when its value really changes (revision, styles, the
// in-place edit text and the few writes documented below always announce).
//
// Main thread only; no locks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Tavlo/session/CellClip.h"
#include "Tavlo/session/Selection.h"
#include "TavloFiles/StructureLock.h"
#include "core/editing/LineShift.h"
#include "core/editing/StructureEdit.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "core/model/Workbook.h"
#include "display/StyleResolver.h"
#include "platform/Clock.h"
#include "platform/Observation.h"
#include "platform/UndoManager.h"

namespace tavlo {

// Who made an edit: an AI client (and its model when known). The user is no author.
struct EditAuthor {
  std::string client;
  std::optional<std::string> model;
  friend bool operator==(const EditAuthor&, const EditAuthor&) = default;
};

class SheetSession {
 public:
  // The observed properties, as ChangeNotifier numbers.
  enum class Property : ChangeNotifier::Property {
    workbook,
    styles,
    sheetIndex,
    selection,
    zoom,
    editing,
    revision,
    aiTouched,
    resizePreview,
  };

  using AITouched = std::map<std::int64_t, std::set<CellAddress>>;  // by Sheet::id
  using StructureLockLookup = std::function<std::optional<StructureLock>(std::int64_t sheetID)>;

  // What an undo step puts back: the whole workbook, the sheet on show and the selection.
  struct UndoStep {
    Workbook workbook;
    std::size_t sheetIndex;
    Selection selection;
    std::string actionName;
    // What the edit it undoes moved and renamed (its journal), for an open
    // entry to follow: putting an undo step back reverses it, putting a redo
    // step back (`backwards` false) does it again. None when not known.
    std::optional<Workbook::Journal> journal = std::nullopt;
    bool backwards = true;
    // The open entry across the change from this step's workbook: as it
    // stood with that workbook, and as the change left it. Putting the step
    // back puts the first back while the entry is still the second, whatever
    // moved. None when no entry was open.
    struct Entry {
      std::int64_t sheetID;
      CellEditing before;
      CellEditing after;
    };
    std::optional<Entry> entry = std::nullopt;
  };

  // The largest block copy and paste handle (and the most cells formatting commands restyle).
  static constexpr std::int64_t maxBlockCells = 200'000;

  // A workbook without sheets is given one empty sheet: the session always shows one.
  // `recalculation` is what recalculating the workbook left (the loader's),
  // so the first edit costs what any edit costs; without it the first edit
  // recalculates everything. Either way every edit leaves the cells of a full
  // recalculation.
  explicit SheetSession(Workbook workbook, IncrementalRecalculator recalculation = {});
  ~SheetSession();
  SheetSession(const SheetSession&) = delete;
  SheetSession& operator=(const SheetSession&) = delete;

  // --- Observed state ----------------------------------------------------------------

  const Workbook& workbook() const { return workbook_; }
  const StyleResolver& styles() const { return *styles_; }
  // The same styles, for snapshots that keep them past the next restyle.
  const std::shared_ptr<const StyleResolver>& sharedStyles() const { return styles_; }
  std::size_t sheetIndex() const { return sheetIndex_; }
  const Sheet& currentSheet() const { return workbook_.sheet(sheetIndex_); }
  const Selection& selection() const { return selection_; }
  double zoom() const { return zoom_; }
  const std::optional<CellEditing>& editing() const { return editing_; }
  std::uint64_t revision() const { return revision_; }
  const AITouched& aiTouched() const { return aiTouched_; }
  const std::optional<ResizePreview>& resizePreview() const { return resizePreview_; }

  void setSelection(Selection selection);
  void setZoom(double zoom);
  // Absent drops the open edit without touching the cell.
  void setEditing(std::optional<CellEditing> editing);
  // Changes the open edit in place (the editor rewriting its text); always
  // announces. Nothing happens when no edit is open. A changed text is no
  // longer untouched.
  void modifyEditing(const std::function<void(CellEditing&)>& body);
  void setAITouched(AITouched touched);
  void setResizePreview(std::optional<ResizePreview> preview);

  ChangeNotifier& notifier() { return notifier_; }
  [[nodiscard]] ChangeNotifier::Subscription observe(Property property, std::function<void()> handler) {
    return notifier_.subscribe(static_cast<ChangeNotifier::Property>(property), std::move(handler));
  }

  // --- Installed by the document and the window ----------------------------------------

  // Where undo steps go; the document owns the manager. Absent: edits cannot be undone.
  std::weak_ptr<UndoManager> undoManager;
  // Why rows and columns of a sheet must not be inserted or deleted; the session only keeps it.
  StructureLockLookup structureLock;
  // Why a sheet must not be renamed or deleted; renameSheet and deleteSheet refuse with it.
  StructureLockLookup sheetNameLock;
  // Tells the user why an entry of theirs was refused (a formula no file can
  // hold); the document shows it on its window. Absent: the refusal is silent.
  std::function<void(const std::string&)> showRefusal;
  // Gives the keyboard focus back to the grid; the formula bar calls it, the session never does.
  std::function<void()> focusGrid;
  // Takes what an input method is composing, in the cell editor or the
  // formula bar, into the open edit as typed (opening one when the
  // composition is all that was typed); the window installs it. Called before
  // the edit is committed for something that shows another sheet, changes the
  // sheet list, saves or closes.
  std::function<void()> keepComposition;
  // Whether an input method is composing in either field now; the window
  // installs it. The text of an entry being composed is never rewritten
  // under the composition.
  std::function<bool()> composing;
  // The time edits are stamped with; tests replace it.
  std::function<Clock::TimePoint()> clock = Clock::now;

  // --- Sheets and selection -------------------------------------------------------------

  // Indices of the visible sheets, ascending.
  std::vector<std::size_t> visibleSheetIndices() const;
  // The sheet on show with the resize preview applied (a copy while one is set).
  Sheet displayedSheet() const;
  // The selected cells: the range of a cell selection; for whole rows or columns
  // their part from A1 to the end of the used range; none when that is empty.
  std::optional<CellRange> selectedCellRange() const;
  void setCursor(std::int64_t row, std::int64_t column, bool extending, bool keepingLineKind);
  void select(const CellRange& range);
  void selectAll();
  void moveCursor(std::int64_t rows, std::int64_t columns, bool extending);
  void resetSelection();
  void selectSheet(std::size_t index);
  // The smallest range holding the range and every merge it touches, directly or through another.
  CellRange expandedOverMerges(const CellRange& range) const;

  // --- Edit pipeline --------------------------------------------------------------------

  // Runs the edit on a copy of the workbook. A throw changes nothing and reaches
  // the caller. An edit that changes nothing, neither the workbook nor where
  // the open entry stands and what it says, leaves no trace; otherwise the copy
  // is recalculated, its changed AI sheets stamped, installed, and one undo step
  // registered under the action name. Returns whether a change was installed.
  //
  // An open cell edit is the user's typing, and only the user closes it:
  // every edit but its own commit (which closes it first) is someone else's
  // change under it, which leaves it open. The edit follows its cell through
  // the lines the edit inserts and deletes, and its formula text follows
  // them and the sheets renamed or deleted as the formulas in cells do, so
  // that entered afterwards it reads what it would have read entered before;
  // the edit's journal (Workbook::journal) says what moved. Where it cannot
  // follow (its sheet, row or column deleted, a merge over its cell, cells
  // written over it, which Return would replace unseen, its text
  // to be rewritten while an input method composes in it, a formula too
  // broken to read that may name what moved, a workbook replaced whole where
  // its sheet or a sheet it may name changed, or once the entry has followed
  // a move, which the workbooks need not show) the edit is refused with
  // OpenEditInTheWay and nothing changes.
  bool performEdit(const std::string& actionName, const std::optional<EditAuthor>& author,
                   const std::function<void(Workbook&)>& edit);
  // A change refused because the user's open entry could not follow it.
  struct OpenEditInTheWay : std::runtime_error {
    OpenEditInTheWay(std::string sheetName, CellAddress cell);
    std::string sheetName;
    CellAddress cell;
  };
  // Installs a workbook (the pipeline, undo and redo, a revert): the shown sheet
  // is followed by its id, styles are rebuilt when they changed, revision + 1.
  // A workbook without sheets is refused (std::invalid_argument) and nothing changes.
  // An open cell edit is dropped when its sheet is no longer the one on show.
  void replaceWorkbook(Workbook workbook);
  // Takes what recalculating the installed workbook left (a revert's loader
  // made it), so the next edit starts from it.
  void adoptRecalculation(IncrementalRecalculator recalculation);
  // What the last recalculation of an edit did, for tests and benchmarks.
  const IncrementalRecalculator::RunStatistics& lastRecalculation() const { return recalculator_.lastRun(); }
  // Ids of the sheets an edit touched: new ones, renamed ones and those whose content changed.
  static std::set<std::int64_t> changedSheetIDs(const Workbook& from, const Workbook& to);
  // Stamps the last change of the touched AI sheets with the author (the user when absent).
  void stampAuthorship(Workbook& workbook, const std::set<std::int64_t>& changedSheetIDs,
                       const std::optional<EditAuthor>& author) const;
  // Puts back an undo step and registers its inverse. An open entry (only
  // the AI's undo meets one: the user's takes it in first) stays open when
  // it can follow: still as the step's change left it, it goes back to what
  // it was before (UndoStep::entry); otherwise it follows the step's moves
  // where reversing them is exact. Where it cannot, OpenEditInTheWay, and
  // nothing changes.
  void restoreForUndo(UndoStep step);

  // --- Cell editing and the clip ------------------------------------------------------

  // Opens an edit on the cursor cell (the top-left cell of its merge) with the
  // given text, or the cell's edit text (an untouched edit).
  void beginEditing(CellEditing::Origin origin, std::optional<std::string> text = std::nullopt);
  // Commits the open edit as "Typing" when the user changed its text and it
  // differs from the cell's edit text, then moves the cursor; nothing at all
  // when no edit is open. A text refused for what no file can hold stays open
  // in the editor, and showRefusal says why; on any other throw the edit is
  // open again as it was before the throw goes on.
  void commitEditing(std::int64_t movingRows, std::int64_t columns);
  // Takes in the user's typed text before anything else happens to the sheet
  // it was typed on (another sheet shown, the sheet list or a name changed,
  // a save, a close): what is being composed for it (keepComposition) joins
  // the open edit, which is committed on the sheet it was opened on, as an
  // undo step of its own when no group is open. Answers whether the way is
  // clear: false while a refused edit stays open (editing()), told to the user
  // once, and the caller then waits for the user to mend it. A throw leaves
  // the edit open and no undo group open.
  bool commitOpenEdit();
  // The edit text of a cell of the sheet on show; "" when none is stored.
  std::string editText(std::int64_t row, std::int64_t column) const;
  void clearSelectedCells();
  // The clip of the selected cells (the cursor cell when none); none, with
  // nothing changed, when the block holds more than maxBlockCells cells.
  std::optional<CellClip> copySelection() const;
  // Pastes texts at the selection as one edit named actionName; formulas'
  // relative references move by the distance from origin to target. Returns
  // false, changing nothing, when the block (or the filled selection) holds
  // more than maxBlockCells cells: the caller beeps.
  bool paste(const std::vector<std::vector<std::string>>& rows, std::optional<CellAddress> origin,
             const std::string& actionName);

  // --- Layout and structure -------------------------------------------------------------

  // The range formatting commands act on: the selected cells, cut to the used
  // range above maxBlockCells, none when still larger.
  std::optional<CellRange> formattingRange() const;
  // Throws MergeError when another merge overlaps the selection partly.
  void mergeSelection();
  void unmergeSelection();
  void setHidden(bool hidden, SheetAxis axis, LineSpan lines);
  void setSize(std::optional<double> size, SheetAxis axis, LineSpan lines);
  // Why the sheet's rows and columns must not move; none without a lookup.
  std::optional<StructureLock> structureLockOf(std::int64_t sheetID) const;
  // A shift refused because the sheet's structure is locked. The user's alert and
  // the AI's answer word it differently, so the session leaves the words to them.
  struct StructureLocked : std::runtime_error {
    StructureLocked(StructureLock lock, std::string sheetName);
    StructureLock lock;
    std::string sheetName;
  };
  // How an edit reaches the pipeline: the user's road by default, the AI's with its author and undo group.
  using EditRoad =
      std::function<void(const std::string& actionName, const std::function<void(Workbook&)>& edit)>;
  // The one road for inserting and deleting lines: throws StructureLocked for a
  // locked sheet (nothing changed), StructureEditError for a shift the workbook
  // refuses; the AI marks of the sheet follow the shift.
  StructureEditReport shiftLines(const LineShift& shift, std::size_t sheet, const std::string& actionName,
                                 const EditRoad& road = {});
  // The user's shift of the shown sheet, named after what it does.
  StructureEditReport shiftLines(const LineShift& shift);
  void freeze(int rows, int columns);

  // --- Sheets -----------------------------------------------------------------------------

  // Copies the sheet as "Duplicate Sheet" and shows the copy; an index outside the list does nothing.
  void duplicateSheet(std::size_t index);
  // Deletes the sheet as "Delete Sheet"; a deleted shown sheet gives way to the
  // next visible one. Throws SheetEditError (the last visible sheet),
  // SheetNameLockedError, or std::out_of_range for an index outside the list;
  // nothing changes then.
  void deleteSheet(std::size_t index);
  // Renames the sheet as "Rename Sheet". Throws SheetEditError (the name's
  // problem), SheetNameLockedError or std::out_of_range; nothing changes then.
  void renameSheet(std::size_t index, const std::string& name);

 private:
  // One pasted text and where it goes; `source` is where it was copied from.
  struct PasteItem {
    CellAddress target;
    std::optional<CellAddress> source;
    const std::string* text;
  };
  void pasteItems(const std::string& actionName, const std::vector<PasteItem>& items, std::size_t sheet);
  void setSheetIndex(std::size_t index);
  void storeSelectionAnnouncing(Selection selection);
  void notify(Property property) { notifier_.notify(static_cast<ChangeNotifier::Property>(property)); }
  void shiftAITouched(const LineShift& shift, std::int64_t sheetID);
  template <class T, class U>
  bool update(T& stored, U&& value, Property property) {
    return notifier_.update(stored, std::forward<U>(value), static_cast<ChangeNotifier::Property>(property));
  }
  // Where the open edit goes with the edited workbook, by what the edit
  // recorded in its journal (none: the workbook was replaced whole, and
  // nothing tells where lines went); throws OpenEditInTheWay where it cannot go.
  CellEditing followedEdit(const Workbook& edited, const Workbook::Journal* journal) const;
  // Where the open entry goes when the step is put back; throws OpenEditInTheWay where it cannot go.
  CellEditing restoredEntry(const UndoStep& step) const;
  // Installs the followed entry, the cursor going with it when it sat on the entry's cell or merge.
  void moveEditing(CellEditing followed, std::optional<CellRange> cursorArea);
  // The area the cursor must be inside to go with the open entry: its cell, or the merge holding it.
  std::optional<CellRange> cursorAreaOfEditing() const;
  // The one place edits are recalculated.
  void recalculateEdited(const Workbook& previous, Workbook& edited);
  void registerUndo(UndoStep step);
  const CellRange* mergeContaining(CellAddress cell) const;
  std::optional<CellRange> blockForCopy() const;

  ChangeNotifier notifier_;
  Workbook workbook_;
  std::shared_ptr<const StyleResolver> styles_;
  std::size_t sheetIndex_ = 0;
  Selection selection_;
  double zoom_ = 1.0;
  std::optional<CellEditing> editing_;
  std::uint64_t revision_ = 0;
  AITouched aiTouched_;
  std::optional<ResizePreview> resizePreview_;
  // Marks each edit's journal (Workbook::journal), so a workbook put in whole is told apart.
  std::uint64_t editCount_ = 0;
  // Kept across edits: each edit re-evaluates only the formulas it can reach,
  // with the cells a full recalculation gives.
  IncrementalRecalculator recalculator_;
};

// The edit text of the cell at `at`: typed back, it reproduces the cell.
std::string editText(const Cell& cell, CellAddress at, const StyleTable& styles, DateSystem dateSystem);
// The same for a cell whose formula, if any, is its own: a formula shared by
// a filled-down group gives the text at the group's anchor.
std::string editText(const Cell& cell, const StyleTable& styles, DateSystem dateSystem);

// An edit function that sets the width (columns) or height (rows) of each line
// of the map on the sheet at the index; none goes back to the default.
std::function<void(Workbook&)> applyFittedSizes(std::map<int, std::optional<double>> sizes, SheetAxis axis,
                                                std::size_t sheet);

}  // namespace tavlo
