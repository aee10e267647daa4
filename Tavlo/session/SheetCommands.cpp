// Sheet commands outside the session object: the AI hand-over of a sheet, the
// texts of sheet-name problems, the refusal of renaming or deleting a sheet a
// kept part names, the rename dialog and the delete confirmation.
#include "Tavlo/session/SheetCommands.h"

#include <chrono>

#include "Tavlo/session/SheetSession.h"

namespace tavlo {

void showSheetMessage(const std::string& text, AlertPresenter* window, std::function<void()> then) {
  if (!window) return;
  window->present(Alert{text, {}, {"OK"}, std::nullopt, Alert::Style::informational},
                  [then = std::move(then)](std::size_t, const std::string&) {
                    if (then) then();
                  });
}

void presentRenameSheet(std::size_t index, SheetSession& session, AlertPresenter* window,
                        std::optional<std::string> proposedName) {
  if (!window || index >= session.workbook().sheetCount()) return;
  // The dialog takes the keyboard: what is typed is taken in first (a
  // refused edit keeps it, to be mended).
  if (!session.commitOpenEdit()) return;
  Alert alert{"Rename Sheet",
              "Formulas that refer to this sheet will use the new name.",
              {"Rename", "Cancel"},
              proposedName.value_or(session.workbook().sheet(index).name),
              Alert::Style::informational};
  const std::int64_t id = session.workbook().sheet(index).id;
  // The sheet is found again by its id: an AI tool may add, move or delete
  // sheets while the dialog waits for its answer.
  window->present(std::move(alert), [id, &session, window](std::size_t button, const std::string& typed) {
    const auto index = session.workbook().sheetIndexWithID(id);
    if (button != 0 || !index) return;
    try {
      session.renameSheet(*index, typed);
    } catch (const SheetEditError& error) {
      if (error.kind() == SheetEditError::Kind::invalidName && error.problem()) {
        showSheetMessage(message(*error.problem()), window, [index, &session, window, typed] {
          presentRenameSheet(*index, session, window, typed);
        });
      } else {
        showSheetMessage(error.what(), window);
      }
    } catch (const std::exception& error) {
      showSheetMessage(error.what(), window);
    }
  });
}

void deleteSheetShowingErrors(std::size_t index, SheetSession& session, AlertPresenter* window) {
  try {
    session.deleteSheet(index);
  } catch (const SheetEditError& error) {
    showSheetMessage(error.kind() == SheetEditError::Kind::lastVisibleSheet
                         ? "A workbook must keep at least one visible sheet."
                         : error.what(),
                     window);
  } catch (const std::exception& error) {
    showSheetMessage(error.what(), window);
  }
}

void presentDeleteSheet(std::size_t index, SheetSession& session, AlertPresenter* window) {
  if (!window || index >= session.workbook().sheetCount()) return;
  // What is being typed counts among the sheet's cells when asking.
  if (!session.commitOpenEdit()) return;  // refused, and the user told why
  const Sheet& sheet = session.workbook().sheet(index);
  if (sheet.cells.isEmpty()) {
    deleteSheetShowingErrors(index, session, window);
    return;
  }
  Alert alert{"Delete the sheet \u201C" + sheet.name + "\u201D?",
              "You can undo this with Ctrl+Z until you close the document.",
              {"Delete", "Cancel"},
              std::nullopt,
              Alert::Style::warning};
  window->present(std::move(alert),
                  [id = sheet.id, &session, window](std::size_t button, const std::string&) {
                    const auto index = session.workbook().sheetIndexWithID(id);
                    if (button == 0 && index) deleteSheetShowingErrors(*index, session, window);
                  });
}

void setSheetRole(std::size_t index, bool ai, SheetSession& session) {
  if (index >= session.workbook().sheetCount()) return;
  // Committed first, what was typed keeps an undo step of its own (a refused edit waits).
  if (!session.commitOpenEdit()) return;
  const auto now = std::chrono::floor<std::chrono::seconds>(session.clock());
  const SheetRole role =
      ai ? SheetRole::ai(AIAuthorship(AIAuthorship::Mark(AIAuthorship::Mark::Author::user(), now)))
         : SheetRole::original();
  session.performEdit(ai ? "Let AI Edit" : "Mark as Original Data", std::nullopt,
                      [&](Workbook& workbook) { workbook.mutableSheet(index).role = role; });
}

SheetNameLockedError::SheetNameLockedError(const std::string& sheetName, bool deleting,
                                           const StructureLock& lock)
    : std::runtime_error("\u201C" + sheetName + "\u201D can't be " + (deleting ? "deleted" : "renamed") +
                         " because " + lock.reason() +
                         ". Tavlo keeps that part as it is and can't change the sheet's name in it.") {}

void checkSheetNameLock(const SheetSession& session, std::size_t index, bool deleting) {
  if (!session.sheetNameLock) return;
  const Sheet& sheet = session.workbook().sheet(index);
  if (const auto lock = session.sheetNameLock(sheet.id))
    throw SheetNameLockedError(sheet.name, deleting, *lock);
}

std::string message(const SheetName::Problem& problem) {
  switch (problem.kind()) {
    case SheetName::Problem::Kind::empty:
      return "The sheet name can't be empty.";
    case SheetName::Problem::Kind::tooLong:
      return "Sheet names can be at most 31 characters long.";
    case SheetName::Problem::Kind::apostropheAtEdge:
      return "Sheet names can't begin or end with an apostrophe.";
    case SheetName::Problem::Kind::reserved:
      return "\u201CHistory\u201D is a name Excel reserves for itself.";
    case SheetName::Problem::Kind::duplicate:
      return "Another sheet already has this name.";
    case SheetName::Problem::Kind::invalidCharacter:
      return "Sheet names can't contain \u201C" + problem.character() + "\u201D.";
    case SheetName::Problem::Kind::unwritableCharacter:
      return "Sheet names can't contain the character " + problem.character() +
             ", which a saved file can't hold.";
    case SheetName::Problem::Kind::notUTF8:
      return "Sheet names must be UTF-8 text, and this one holds bytes that are not.";
  }
  return {};
}

}  // namespace tavlo
