// The rename dialog, the delete confirmation and the messages of sheet commands.
#include "Tavlo/session/SheetCommands.h"
#include "Tavlo/session/SheetSession.h"

namespace tavlo {

namespace {
// Where the sheet with the id is now: an AI tool may add, move or delete sheets
// while a dialog waits for its answer.
std::optional<std::size_t> indexOf(std::int64_t id, const SheetSession& session) {
  // A linear search over the sheets on each call, giving the sheet's position at the moment the
  // answer arrives.
  for (std::size_t i = 0; i < session.workbook().sheetCount(); ++i) {
    if (session.workbook().sheet(i).id == id) return i;
  }
  return std::nullopt;
}
}  // namespace

void showSheetMessage(const std::string& text, AlertPresenter* window, std::function<void()> then) {
  if (!window) return;
  // A single OK button and no field. `then` is moved into the completion and runs on any answer,
  // so a caller can chain its next dialog after the message is dismissed.
  window->present(Alert{text, {}, {"OK"}, std::nullopt, Alert::Style::informational},
                  [then = std::move(then)](std::size_t, const std::string&) {
                    if (then) then();
                  });
}

void presentRenameSheet(std::size_t index, SheetSession& session, AlertPresenter* window,
                        std::optional<std::string> proposedName) {
  // Both checks come first because sheet(index) below needs a valid index.
  if (!window || index >= session.workbook().sheetCount()) return;
  Alert alert{"Rename Sheet",
              "Formulas that refer to this sheet will use the new name.",
              {"Rename", "Cancel"},
              proposedName.value_or(session.workbook().sheet(index).name),
              Alert::Style::informational};
  const std::int64_t id = session.workbook().sheet(index).id;
  // Only the id is captured, not the index. The position is looked up again from the id when the
  // answer comes.
  window->present(std::move(alert), [id, &session, window](std::size_t button, const std::string& typed) {
    const auto index = indexOf(id, session);
    // Button 0 is Rename. Cancel, or a sheet that is gone by the time of the answer, ends here
    // with no message.
    if (button != 0 || !index) return;
    try {
      session.renameSheet(*index, typed);
    } catch (const SheetEditError& error) {
      if (error.kind() == SheetEditError::Kind::invalidName && error.problem()) {
        // The retry proposes the typed text, so the user edits what was refused rather than the
        // old name.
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
    // Only the last-visible-sheet refusal gets its own text; every other SheetEditError shows its
    // what().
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
  const Sheet& sheet = session.workbook().sheet(index);
  // A sheet without cells is deleted at once, with no confirmation.
  if (sheet.cells.isEmpty()) {
    deleteSheetShowingErrors(index, session, window);
    return;
  }
  Alert alert{"Delete the sheet \u201C" + sheet.name + "\u201D?",
              "You can undo this with Ctrl+Z until you close the document.",
              {"Delete", "Cancel"},
              std::nullopt,
              Alert::Style::warning};
  // The sheet is found again by its id when Delete is pressed, so its position at the time of
  // asking is not relied on.
  window->present(std::move(alert),
                  [id = sheet.id, &session, window](std::size_t button, const std::string&) {
                    const auto index = indexOf(id, session);
                    if (button == 0 && index) deleteSheetShowingErrors(*index, session, window);
                  });
}

}  // namespace tavlo
