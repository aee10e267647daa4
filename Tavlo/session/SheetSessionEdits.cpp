// The edit pipeline: every change to the workbook runs here as one undoable
// step holding whole workbook values, never differences.
#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "Tavlo/session/SheetSession.h"
#include "core/editing/FormulaRewriter.h"
#include "core/formats/CellInput.h"
#include "core/formula/FormulaToken.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "platform/Text.h"

namespace tavlo {

bool SheetSession::performEdit(const std::string& actionName, const std::optional<EditAuthor>& author,
                               const std::function<void(Workbook&)>& edit) {
  if (const auto manager = undoManager.lock()) assertMainThread(manager->executor(), actionName);
  UndoStep before{workbook_, sheetIndex_, selection_, actionName};
  Workbook edited = workbook_;
  const std::uint64_t mark = ++editCount_;
  edited.journal = Workbook::Journal{mark, {}};
  edit(edited);
  if (edited.sheetCount() == 0) throw std::invalid_argument("an edit left the workbook without sheets");
  // A workbook put in whole brings a journal of its own (or none): what moved is not known then.
  const bool recorded = edited.journal.edit == mark;
  // Someone else's change: the user's open entry goes with its cell, or the change waits. It follows
  // every move, also one that leaves everything stored as it was (lines inserted below every cell);
  // the entry's move is then the change, undone like any other.
  std::optional<CellEditing> followed;
  const std::optional<CellRange> cursorArea = cursorAreaOfEditing();
  if (editing_) {
    // A workbook put in whole does not show a move that left every stored cell as it was (lines
    // inserted below all of them): an entry that has followed one cannot tell where it stands.
    if (!recorded && editing_->followed) throw OpenEditInTheWay(currentSheet().name, editing_->address);
    followed = followedEdit(edited, recorded ? &edited.journal : nullptr);
  }
  if (edited == workbook_ && (!followed || *followed == *editing_)) return false;
  if (followed) before.entry = UndoStep::Entry{currentSheet().id, *editing_, *followed};
  if (recorded) before.journal = std::move(edited.journal);
  edited.journal = {};
  // Taken before recalculation, so a sheet whose only change would be recalculated values counts as
  // untouched.
  const auto changed = changedSheetIDs(workbook_, edited);
  recalculateEdited(workbook_, edited);
  stampAuthorship(edited, changed, author);
  replaceWorkbook(std::move(edited));
  if (followed && editing_) moveEditing(std::move(*followed), cursorArea);
  registerUndo(std::move(before));
  return true;
}

std::optional<CellRange> SheetSession::cursorAreaOfEditing() const {
  if (!editing_) return std::nullopt;
  if (const CellRange* merge = mergeContaining(editing_->address)) return *merge;
  return CellRange(editing_->address);
}

void SheetSession::moveEditing(CellEditing followed, std::optional<CellRange> cursorArea) {
  if (!editing_ || *editing_ == followed) return;
  const CellAddress from = editing_->address;
  editing_ = std::move(followed);
  notify(Property::editing);
  // The cursor on the entry's cell, or anywhere in its merge, goes with it,
  // so Return goes on from where the entry is.
  const CellAddress to = editing_->address;
  const CellAddress cursor = selection_.cursor;
  if (to == from || !cursorArea || selection_.kind != Selection::Kind::cells || !cursorArea->contains(cursor))
    return;
  setCursor(std::int64_t{cursor.row} + to.row - from.row,
            std::int64_t{cursor.column} + to.column - from.column, false, true);
}

SheetSession::OpenEditInTheWay::OpenEditInTheWay(std::string sheetName, CellAddress cell)
    : std::runtime_error("the user is typing in " + sheetName + "!" + cell.a1()),
      sheetName(std::move(sheetName)),
      cell(cell) {}

namespace {

// Whether a formula may name the sheet, as formulas spell it: the name bare
// or in quotes, an apostrophe in it doubled.
bool mayName(std::string_view body, const std::string& name) {
  if (Text::containsCaseInsensitive(body, name)) return true;
  std::string doubled;
  for (const char c : name) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return doubled != name && Text::containsCaseInsensitive(body, doubled);
}

// A formula typed so far, rewritten: as it stands, or, typed up to a string
// just opened (as a formula mostly is while being typed), with that string
// closed for the rewrite: its references all stand before the string, and
// the rewrite leaves the closing quote last. None when neither reads.
std::optional<std::string> rewriteTyped(
    std::string_view body, const std::function<std::optional<std::string>(std::string_view)>& rewrite) {
  if (FormulaToken::tokenize(body)) return rewrite(body);
  const std::string closed = std::string(body) + '"';
  if (!FormulaToken::tokenize(closed)) return std::nullopt;
  std::optional<std::string> done = rewrite(closed);
  if (!done || !done->ends_with('"')) return std::nullopt;
  done->pop_back();
  return done;
}

LineShift lineShift(const Workbook::Journal::Entry::Lines& lines) {
  return lines.inserted ? LineShift::insert(lines.count, lines.start, lines.axis)
                        : LineShift::remove(LineSpan{lines.start, lines.start + lines.count - 1}, lines.axis);
}

}  // namespace

CellEditing SheetSession::followedEdit(const Workbook& edited, const Workbook::Journal* journal) const {
  CellEditing next = *editing_;
  const Sheet& typedOn = currentSheet();
  const auto inTheWay = [&] { return OpenEditInTheWay(typedOn.name, editing_->address); };
  const auto typedIndex = edited.sheetIndexWithID(typedOn.id);
  // Its sheet gone or hidden, the entry has no cell on show to end in.
  if (!typedIndex || edited.sheet(*typedIndex).visibility != SheetVisibility::visible) throw inTheWay();
  const bool formula = CellInput::isFormula(next.text);
  const auto body = [&] { return std::string_view(next.text).substr(1); };
  if (!journal) {
    // Put in whole: nothing says where lines went. The entry stays only
    // where its sheet is as it was and it names no sheet that changed, went
    // or came (back).
    if (!typedOn.hasSameContent(edited.sheet(*typedIndex))) throw inTheWay();
    if (formula) {
      const auto changed = changedSheetIDs(workbook_, edited);
      for (const Sheet& sheet : *workbook_.sheets) {
        const bool gone = !edited.sheetIndexWithID(sheet.id);
        if ((gone || changed.contains(sheet.id)) && mayName(body(), sheet.name)) throw inTheWay();
      }
      for (const Sheet& sheet : *edited.sheets)
        if (changed.contains(sheet.id) && mayName(body(), sheet.name)) throw inTheWay();
    }
  } else {
    for (const Workbook::Journal::Entry& entry : journal->entries) {
      using Kind = Workbook::Journal::Entry::Kind;
      const bool local = entry.sheetID == typedOn.id;
      // A new sheet moves nothing.
      if (entry.kind == Kind::added) continue;
      if (entry.kind == Kind::written) {
        // Return would put the entry over what was written there, unseen by whoever wrote it.
        if (local && entry.cells->contains(next.address)) throw inTheWay();
        continue;
      }
      std::optional<std::string> rewritten;
      if (entry.lines) {
        const LineShift shift = lineShift(*entry.lines);
        if (local) {
          const auto line = shift.map(index(shift.axis(), next.address));
          if (!line) throw inTheWay();
          next.address = moving(shift.axis(), next.address, *line);
        }
        if (!formula) continue;
        // The rewrite the formulas in cells get.
        rewritten = rewriteTyped(body(), [&](std::string_view text) {
          return FormulaRewriter::shiftLines(text, entry.name, local, shift);
        });
      } else {
        if (!formula) continue;
        // A sheet renamed or deleted: the references naming it follow as in cells.
        rewritten = rewriteTyped(body(), [&](std::string_view text) -> std::optional<std::string> {
          if (entry.renamedTo) return FormulaRewriter::renameSheet(text, entry.name, *entry.renamedTo);
          return FormulaRewriter::removeSheet(text, entry.name);
        });
      }
      if (rewritten) {
        next.text = "=" + *rewritten;
      } else if ((local && entry.lines) || mayName(body(), entry.name)) {
        // Too broken to tell what it names, and it may name what moved.
        throw inTheWay();
      }
    }
  }
  // A merge keeps only its top-left cell's content: an entry it covers elsewhere would be lost in it.
  for (const CellRange& merge : *edited.sheet(*typedIndex).merges) {
    if (merge.contains(next.address) && merge.start() != next.address) throw inTheWay();
  }
  // Setting the text anew would drop what is being composed in it.
  if (next.text != editing_->text && composing && composing()) throw inTheWay();
  if (next.address != editing_->address || next.text != editing_->text) next.followed = true;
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

namespace {

// What putting an undo step back moves: its edit's journal reversed (or as
// it is, for a redo); none when not known, or when the edit deleted a sheet,
// which coming back renames nothing a typed formula has lost. A sheet added
// goes again unseen: restoredEntry has checked that the entry does not name it.
std::optional<Workbook::Journal> restoredMoves(const SheetSession::UndoStep& step) {
  if (!step.journal) return std::nullopt;
  if (!step.backwards) return step.journal;
  Workbook::Journal reversed;
  for (auto it = step.journal->entries.rbegin(); it != step.journal->entries.rend(); ++it) {
    Workbook::Journal::Entry entry = *it;
    using Kind = Workbook::Journal::Entry::Kind;
    if (entry.kind == Kind::added) continue;
    if (entry.kind == Kind::written) {
      // Written back as they were: over the entry's cell they wait as a write does.
      reversed.entries.push_back(std::move(entry));
      continue;
    }
    if (entry.lines) {
      entry.lines->inserted = !entry.lines->inserted;
    } else if (entry.renamedTo) {
      std::swap(entry.name, *entry.renamedTo);
    } else {
      return std::nullopt;
    }
    reversed.entries.push_back(std::move(entry));
  }
  return reversed;
}

}  // namespace

CellEditing SheetSession::restoredEntry(const UndoStep& step) const {
  const Sheet& typedOn = currentSheet();
  const auto inTheWay = [&] { return OpenEditInTheWay(typedOn.name, editing_->address); };
  // Still as the step's change left it: it goes back to what it was with the
  // step's workbook, exactly, whatever the change moved, cut or renamed.
  if (step.entry && step.entry->sheetID == typedOn.id && step.entry->after == *editing_) {
    if (step.entry->before.text != editing_->text && composing && composing()) throw inTheWay();
    return step.entry->before;
  }
  if (step.backwards && step.journal) {
    using Kind = Workbook::Journal::Entry::Kind;
    const auto& entries = step.journal->entries;
    // Typed on since the change rewrote it: deleted lines or a deleted
    // sheet coming back cannot bring back what the rewrite cut.
    const bool cut = step.entry && step.entry->before.text != step.entry->after.text;
    if (cut && std::any_of(entries.begin(), entries.end(), [](const Workbook::Journal::Entry& entry) {
          return entry.kind == Kind::deleted || (entry.kind == Kind::lines && !entry.lines->inserted);
        }))
      throw inTheWay();
    // A sheet the undo takes away again that the formula may name: committed,
    // the formula would hold the undo back, and entered after it would name
    // nothing, or whatever sheet takes that name next.
    if (CellInput::isFormula(editing_->text)) {
      const std::string_view body = std::string_view(editing_->text).substr(1);
      for (const Workbook::Journal::Entry& entry : entries)
        if (entry.kind == Kind::added && mayName(body, entry.name)) throw inTheWay();
    }
  }
  const std::optional<Workbook::Journal> moves = restoredMoves(step);
  return followedEdit(step.workbook, moves ? &*moves : nullptr);
}

void SheetSession::restoreForUndo(UndoStep step) {
  UndoStep inverse{workbook_, sheetIndex_, selection_, step.actionName, step.journal, !step.backwards};
  // Only the AI's undo meets an open entry (the user's takes it in first):
  // the entry goes back to what it was, or follows what the undo moves, or
  // the undo waits (restoredEntry); the sheet on show stays, and the cursor
  // goes only with the entry. The inverse keeps the entry's way back.
  if (editing_) {
    const std::optional<CellRange> cursorArea = cursorAreaOfEditing();
    CellEditing restored = restoredEntry(step);
    inverse.entry = UndoStep::Entry{currentSheet().id, *editing_, restored};
    replaceWorkbook(std::move(step.workbook));
    if (editing_) {
      moveEditing(std::move(restored), cursorArea);
    } else {
      inverse.entry.reset();
    }
    registerUndo(std::move(inverse));
    return;
  }
  replaceWorkbook(std::move(step.workbook));
  const std::size_t index = std::min(workbook_.sheetCount() - 1, step.sheetIndex);
  if (index != sheetIndex_) setSheetIndex(index);
  setSelection(std::move(step.selection));
  registerUndo(std::move(inverse));
}

}  // namespace tavlo
