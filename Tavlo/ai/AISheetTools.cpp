/*
 * Implements the edit_sheet and undo tool handlers on top of AIWorkbooks and the application-wide
 * AISession. editSheet resolves the AI's target sheet and checks the sheet-name lock. It then
 * applies a deletion, or a rename followed by a move, as one AI edit, and turns editing errors
 * into AIToolError messages for the client. undo first asks the AI session whether anyone changed
 * the workbook since the AI's last change or undo. It then either restores the round's snapshot or
 * undoes the top step through the session's undo manager.
 */
#include "Tavlo/ai/AISheetTools.h"

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "Tavlo/session/SheetCommands.h"
#include "core/editing/SheetName.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// Shared by a refused single undo and a round undo refused because of the user's edits.
const char* const userChangedMessage =
    "The user changed this workbook after your last change, so undo would undo their work. Ask the user, or "
    "fix "
    "things with write_cells.";

// Lists every sheet in index order.
JSONValue sheetNames(const Workbook& workbook) {
  JSONValue::Array names;
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) names.emplace_back(workbook.sheet(i).name);
  return JSONValue(std::move(names));
}

std::string sheetEditMessage(const SheetEditError& error) {
  // Only an invalid name with a known problem gets its own message; every other error is reported
  // as the last-visible-sheet case.
  if (error.kind() == SheetEditError::Kind::invalidName && error.problem()) return message(*error.problem());
  return "That is the last visible sheet; a workbook must keep one.";
}

}  // namespace

void AISheetTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::editSheet,
                    [this](const JSONValue& arguments) { return editSheet(arguments); });
  router.setHandler(MCPToolName::undo, [this](const JSONValue& arguments) { return undo(arguments); });
}

JSONValue AISheetTools::editSheet(const JSONValue& arguments) {
  AIWorkbooks::Target target;
  const std::size_t index = workbooks_.targetAISheet(arguments, target);

  const std::optional<std::string> rename = optionalString("rename", arguments);
  const std::optional<std::int64_t> moveTo = optionalWholeNumber("move_to", arguments);
  // Only true deletes; false, null or a missing member do not.
  const bool remove = optionalBool("delete", arguments) == true;
  if (!rename && !moveTo && !remove) throw AIToolError("Give rename, move_to or delete.");

  // The present name again is no rename: renaming rewrites every formula
  // that names the sheet (dropping quotes it does not need).
  const bool renaming =
      rename && std::string(Text::trimmed(*rename)) != target.session->workbook().sheet(index).name;
  try {
    // The lock is checked only for a deletion or a real rename; a move alone is not checked. The
    // lock error's text is passed through to the client.
    if (remove || renaming) checkSheetNameLock(*target.session, index, remove);
  } catch (const SheetNameLockedError& error) {
    throw AIToolError(error.what());
  }
  // The user's open entry stays open: a formula in it follows a rename or a
  // deletion as formulas in cells do; the deletion of its own sheet waits.
  try {
    workbooks_.performAIEdit("AI: Edit Sheet", target.session, [&](Workbook& workbook) {
      // A deletion wins: rename and move_to given alongside it are ignored.
      if (remove) {
        workbook.deleteSheet(index);
        return;
      }
      // Renaming comes before moving. move_to counts from 1 and moveSheet from 0, so move_to 1
      // moves the sheet to the front.
      if (renaming) workbook.renameSheet(index, std::string(Text::trimmed(*rename)));
      if (moveTo) workbook.moveSheet(static_cast<std::int64_t>(index), *moveTo - 1);
    });
  } catch (const SheetEditError& error) {
    throw AIToolError(sheetEditMessage(error));
  }
  // The names are read after the edit, so the client sees the renamed, moved or remaining sheets.
  return JSONValue::object({{"sheets", sheetNames(target.session->workbook())}});
}

JSONValue AISheetTools::undo(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  AISession& ai = workbooks_.aiSession();
  // The user's open entry stays open where the undo moves nothing under it; otherwise the undo waits.
  if (!ai.canUndoLastChange(target.session)) throw AIToolError(userChangedMessage);
  // The router has credited the caller: changes are theirs when made under their name.
  const std::string caller = ai.clientKey();

  if (optionalBool("round", arguments) == true) {
    // A round undo restores the snapshot, so any other client's change in the round would be lost
    // with it; such an undo is refused outright.
    if (std::optional<AISession::Author> other = ai.otherClientInRound(target.session, caller))
      throw AIToolError(other->name +
                        " also changed this workbook in this round, so undoing the round would take "
                        "back its work too. Undo your own last changes one at a time, or ask the user.");
    AISession::RoundUndo undone = AISession::RoundUndo::nothing;
    // true makes undoRound refuse when the revisions since the snapshot are not all the AI's own.
    AIWorkbooks::waitingForTheUser([&] { undone = ai.undoRound(target.session, true); });
    switch (undone) {
      case AISession::RoundUndo::nothing:
        throw AIToolError("There is nothing of yours to undo in this round.");
      case AISession::RoundUndo::userChanged:
        throw AIToolError(userChangedMessage);
      case AISession::RoundUndo::undone:
        break;
    }
    // Resets the session's step run and its authors, so a later single undo finds nothing of the
    // round left.
    ai.didUndo(target.session, true);
    return JSONValue::object({{"sheets", sheetNames(target.session->workbook())}, {"undone", "round"}});
  }

  // A single undo is refused when the step on top belongs to another client's key, even though it
  // was an AI step.
  if (std::optional<AISession::Author> other = ai.lastStepClient(target.session);
      other && other->key != caller)
    throw AIToolError("The last change to this workbook was made by " + other->name +
                      ", not by you, so undo would take back its work. Ask the user, or fix things with "
                      "write_cells.");
  std::shared_ptr<UndoManager> manager = target.session->undoManager.lock();
  // Needs an AI step on top, a live undo manager and something to undo. The action name is read
  // before undoing, because afterwards the manager would name the next action.
  if (ai.aiSteps(target.session) > 0 && manager && manager->canUndo()) {
    const std::string name = manager->undoActionName();
    bool undone = false;
    AIWorkbooks::waitingForTheUser([&] { undone = manager->undo(); });
    // A failed undo falls through to the nothing-left error.
    if (undone) {
      ai.didUndo(target.session, false);
      // An unnamed action is reported as "last change".
      return JSONValue::object({{"undone", name.empty() ? "last change" : name}});
    }
  }
  throw AIToolError("There is nothing of yours left to undo.");
}

}  // namespace tavlo
