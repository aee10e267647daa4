#pragma once
// The dialogs and messages of the row, column and merge commands, shown on a
// workbook window through its AlertPresenter: the column width and row height
// dialogs (numbers read the same in every locale), the merge confirmation, the
// refusal to move rows and columns of a locked sheet, and the sentences of
// refused structure edits. Every presenter shows nothing without a window.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Tavlo/session/AlertPresenter.h"
#include "TavloFiles/StructureLock.h"
#include "core/editing/StructureEdit.h"
#include "core/model/SheetAxis.h"

namespace tavlo {

// The largest column width (characters) and row height (points) a dialog accepts.
double maximumSize(SheetAxis axis);

// "B", "B–D", "3", "3–5": one-based rows, column letters, an en dash between.
std::string lineSpanText(SheetAxis axis, LineSpan lines);

// A number with minFraction to maxFraction fraction digits (rounded half away
// from zero), no grouping, the given decimal separator: 8.43, 15, 12.00.
std::string localizedNumber(double value, int minFraction, int maxFraction,
                            std::string_view decimalSeparator);

// The size a dialog's text stands for: trimmed of spaces and tabs, then read
// whole as a C-locale decimal (point, optional exponent, no grouping), within
// 0...maximumSize. None for anything else, NaN and infinities included.
std::optional<double> parseSize(std::string_view text, SheetAxis axis);

// The width or height dialog for the lines, holding the proposed text, else
// the current value in the user's notation. An accepted size goes to the
// completion; an invalid one shows the problem, then the dialog again with the
// trimmed text. Cancel ends it.
void presentSizeDialog(SheetAxis axis, LineSpan lines, AlertPresenter* window,
                       std::optional<std::string> text, std::function<void(double)> completion,
                       double current, std::string decimalSeparator = ".");

// Asks whether to merge when `lostCells` other cells would be cleared; `then`
// runs only on "Merge".
void presentMergeConfirmation(CellAddress topLeft, std::size_t lostCells, AlertPresenter* window,
                              std::function<void()> then);

// One sentence saying why a sheet's rows and columns may not move.
std::string structureLockReason(const StructureLock& lock);
void presentStructureLockRefusal(const StructureLock& lock, const std::string& sheetName,
                                 AlertPresenter* window);

// The sentence of a refused insertion or deletion.
std::string structureEditMessage(const StructureEditError& error);
void presentStructureEditError(const StructureEditError& error, AlertPresenter* window);

}  // namespace tavlo
