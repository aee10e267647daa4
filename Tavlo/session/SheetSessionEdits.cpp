// The edit pipeline: every change to the workbook runs here as one undoable
// step holding whole workbook values, never differences.
#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "Tavlo/session/SheetSession.h"
#include "core/editing/FormulaRewriter.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "platform/Text.h"

namespace tavlo {

bool SheetSession::performEdit(const std::string& actionName, const std::optional<EditAuthor>& author,
                               const std::function<void(Workbook&)>& edit) {
  if (const auto manager = undoManager.lock()) assertMainThread(manager->executor(), actionName);
  UndoStep before{workbook_, sheetIndex_, selection_, actionName};
  Workbook edited = workbook_;
  edit(edited);
  if (edited == workbook_) return false;
  if (edited.sheetCount() == 0) throw std::invalid_argument("an edit left the workbook without sheets");
  // Someone else's change: the user's open entry goes with its cell, or the change waits.
  std::optional<CellEditing> followed;
  if (editing_) followed = followedEdit(edited);
  // Taken before recalculation, so a sheet whose only change would be recalculated values counts as
  // untouched.
  const auto changed = changedSheetIDs(workbook_, edited);
  recalculateEdited(workbook_, edited);
  stampAuthorship(edited, changed, author);
  replaceWorkbook(std::move(edited));
  if (followed && editing_ && *editing_ != *followed) {
    const CellAddress from = editing_->address;
    editing_ = std::move(followed);
    notify(Property::editing);
    // The cursor on the entry's cell goes with it, so Return moves on from where the entry is.
    const CellAddress to = editing_->address;
    if (to != from && selection_.kind == Selection::Kind::cells && selection_.cursor == from)
      setCursor(to.row, to.column, false, true);
  }
  registerUndo(std::move(before));
  return true;
}

SheetSession::OpenEditInTheWay::OpenEditInTheWay(std::string sheetName, CellAddress cell)
    : std::runtime_error("the user is typing in " + sheetName + "!" + cell.a1()),
      sheetName(std::move(sheetName)),
      cell(cell) {}

CellEditing SheetSession::followedEdit(const Workbook& edited) const {
  CellEditing next = *editing_;
  const Sheet& typedOn = currentSheet();
  const auto inTheWay = [&] { return OpenEditInTheWay(typedOn.name, editing_->address); };
  if (shiftUnderway_) {
    const auto& [shift, shiftedID] = *shiftUnderway_;
    const auto shiftedIndex = workbook_.sheetIndexWithID(shiftedID);
    if (shiftedIndex) {
      const bool local = shiftedID == typedOn.id;
      if (local) {
        const auto line = shift.map(index(shift.axis(), next.address));
        if (!line) throw inTheWay();
        next.address = moving(shift.axis(), next.address, *line);
      }
      // The rewrite the formulas in cells get.
      if (next.text.size() > 1 && next.text.front() == '=') {
        const std::string& sheetName = workbook_.sheet(*shiftedIndex).name;
        const std::string_view body = std::string_view(next.text).substr(1);
        if (const auto rewritten = FormulaRewriter::shiftLines(body, sheetName, local, shift)) {
          next.text = "=" + *rewritten;
        } else if (const auto closed =
                       FormulaRewriter::shiftLines(std::string(body) + '"', sheetName, local, shift)) {
          // Typed up to a string just opened, as a formula mostly is while
          // being typed: its references are all before the string and follow
          // with the quote closed for the rewrite, which leaves it untouched.
          next.text = "=" + closed->substr(0, closed->size() - 1);
        } else if (local || Text::containsCaseInsensitive(body, sheetName)) {
          // Too broken to tell what it names, and it may name these lines.
          throw inTheWay();
        }
      }
    }
  }
  // A merge keeps only its top-left cell's content: an entry it covers elsewhere would be lost in it.
  if (const auto typedIndex = edited.sheetIndexWithID(typedOn.id)) {
    for (const CellRange& merge : *edited.sheet(*typedIndex).merges) {
      if (merge.contains(next.address) && merge.start() != next.address) throw inTheWay();
    }
  }
  // Setting the text anew would drop what is being composed in it.
  if (next.text != editing_->text && composing && composing()) throw inTheWay();
  return next;
}

void SheetSession::recalculateEdited(const Workbook& /*previous*/, Workbook& edited) {
  recalculator_.recalculate(edited, RecalcOptions{});
}

void SheetSession::adoptRecalculation(IncrementalRecalculator recalculation) {
  recalculator_ = std::move(recalculation);
}

void SheetSession::registerUndo(UndoStep step) {
  const auto manager = undoManager.lock();
  if (!manager) return;
  const std::string name = step.actionName;
  std::weak_ptr<UndoManager> weakManager = manager;
  manager->registerUndo(this, [this, weakManager, step = std::move(step)] {
    if (const auto owner = weakManager.lock()) assertMainThread(owner->executor(), "Undo " + step.actionName);
    restoreForUndo(step);
  });
  manager->setActionName(name);
}

void SheetSession::replaceWorkbook(Workbook next) {
  if (next.sheetCount() == 0) throw std::invalid_argument("a workbook without sheets cannot be shown");
  const bool restyle = !(*next.styles == *workbook_.styles) || next.themeColors != workbook_.themeColors;
  const std::int64_t shownID = currentSheet().id;

  std::size_t index = next.sheetIndexWithID(shownID).value_or(std::min(sheetIndex_, next.sheetCount() - 1));
  if (next.sheet(index).visibility != SheetVisibility::visible) {
    index = 0;
    for (std::size_t i = 0; i < next.sheetCount(); ++i) {
      if (next.sheet(i).visibility == SheetVisibility::visible) {
        index = i;
        break;
      }
    }
  }

  // Everything is stored before anyone hears of it, so an observer never sees a
  // sheet index that does not fit the workbook.
  const bool workbookChanged = !(next == workbook_);
  workbook_ = std::move(next);
  if (restyle) styles_ = std::make_shared<const StyleResolver>(workbook_);
  const bool indexChanged = index != sheetIndex_;
  sheetIndex_ = index;
  // An open cell edit belongs to the sheet it was opened on: once another sheet is
  // on show (the edited one deleted or hidden by someone else), committing it would
  // write into the wrong sheet, so it is dropped.
  const bool dropEdit = editing_ && workbook_.sheet(index).id != shownID;
  if (dropEdit) editing_.reset();
  ++revision_;
  if (workbookChanged) notify(Property::workbook);
  if (restyle) notify(Property::styles);
  if (indexChanged) notify(Property::sheetIndex);
  if (dropEdit) notify(Property::editing);
  notify(Property::revision);
}

std::set<std::int64_t> SheetSession::changedSheetIDs(const Workbook& from, const Workbook& to) {
  std::unordered_map<std::int64_t, const Sheet*> old;
  for (const Sheet& sheet : *from.sheets) old.emplace(sheet.id, &sheet);
  std::set<std::int64_t> changed;
  for (const Sheet& sheet : *to.sheets) {
    const auto found = old.find(sheet.id);
    if (found == old.end() || found->second->name != sheet.name || !found->second->hasSameContent(sheet)) {
      changed.insert(sheet.id);
    }
  }
  return changed;
}

void SheetSession::stampAuthorship(Workbook& workbook, const std::set<std::int64_t>& changedSheetIDs,
                                   const std::optional<EditAuthor>& author) const {
  const auto date = std::chrono::floor<std::chrono::seconds>(clock());
  const auto by = author ? AIAuthorship::Mark::Author::ai(author->client, author->model)
                         : AIAuthorship::Mark::Author::user();
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
    const Sheet& sheet = workbook.sheet(i);
    if (!sheet.role.isAI() || !changedSheetIDs.contains(sheet.id)) continue;
    AIAuthorship authorship = *sheet.role.authorship();
    authorship.lastChanged = AIAuthorship::Mark(by, date);
    workbook.mutableSheet(i).role = SheetRole::ai(std::move(authorship));
  }
}

void SheetSession::restoreForUndo(UndoStep step) {
  UndoStep inverse{workbook_, sheetIndex_, selection_, step.actionName};
  setEditing(std::nullopt);
  replaceWorkbook(std::move(step.workbook));
  const std::size_t index = std::min(workbook_.sheetCount() - 1, step.sheetIndex);
  if (index != sheetIndex_) setSheetIndex(index);
  setSelection(std::move(step.selection));
  registerUndo(std::move(inverse));
}

}  // namespace tavlo
