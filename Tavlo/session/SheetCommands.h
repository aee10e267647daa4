#pragma once
// Sheet commands outside the session object: handing a sheet to the AI or taking
// it back, and the user texts of sheet-name problems (the AI sheet tools use the
// same texts).

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "Tavlo/session/AlertPresenter.h"
#include "TavloFiles/StructureLock.h"
#include "core/editing/SheetName.h"

namespace tavlo {

class SheetSession;

// Sets the role of the sheet at the index as one edit: with `ai`, an AI sheet
// created by the user now (whole seconds, no last change), named "Let AI Edit";
// otherwise an original sheet, named "Mark as Original Data". An index outside
// the sheet list does nothing.
void setSheetRole(std::size_t index, bool ai, SheetSession& session);

// The user text of a sheet-name problem.
std::string message(const SheetName::Problem& problem);

// A rename or delete refused because a part of the file that is kept names
// the sheet where saving cannot change the name; what() is the user text.
class SheetNameLockedError : public std::runtime_error {
 public:
  SheetNameLockedError(const std::string& sheetName, bool deleting, const StructureLock& lock);
};

// Throws SheetNameLockedError when the session's sheetNameLock refuses
// renaming (or deleting) the sheet at the index.
void checkSheetNameLock(const SheetSession& session, std::size_t index, bool deleting);

// The dialogs of the sheet commands, shown on a document window. Each does
// nothing without a window or for an index outside the sheet list. The session
// and the window must outlive the dialog's answer (the document owns both).

// Asks for a new name (the proposed one, else the current one) and renames the
// sheet as "Rename Sheet"; an invalid name shows its problem, then asks again
// with the text typed.
void presentRenameSheet(std::size_t index, SheetSession& session, AlertPresenter* window,
                        std::optional<std::string> proposedName = std::nullopt);
// Deletes the sheet, asking first when it has cells.
void presentDeleteSheet(std::size_t index, SheetSession& session, AlertPresenter* window);
// Deletes the sheet and shows a failure as a message.
void deleteSheetShowingErrors(std::size_t index, SheetSession& session, AlertPresenter* window);
// A message with an OK button; `then` runs once it is dismissed.
void showSheetMessage(const std::string& text, AlertPresenter* window, std::function<void()> then = nullptr);

}  // namespace tavlo
