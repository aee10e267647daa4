#pragma once
// Snapshot mode: opens the requested workbook or text table, shows the
// requested sheet and selection in the content of a workbook window (formula
// bar, grid, sheet tabs) of the requested size without any window on screen,
// writes the picture as PNG and reports the outcome. The caller exits with
// the status it returns.

#include <ostream>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/SnapshotRequest.h"

namespace tavlo::SnapshotRun {

// Reads the input as .xlsx, or as a text table when its extension is csv,
// tsv or txt in any case, and recalculates it as on opening. Throws the
// reader's error or std::filesystem::filesystem_error.
Workbook load(const std::string& path);

// "snapshot written to <path>" on `out` and 0, or "snapshot failed: <why>"
// on `err` and 1. Needs a QApplication.
int run(const SnapshotRequest& request, std::ostream& out, std::ostream& err);

}  // namespace tavlo::SnapshotRun
