#pragma once
// Snapshot mode: opens the requested workbook or text table as a document
// window opens it (DocumentLoader: the extension alone decides between .xlsx
// and a text table, whose columns are fitted), shows the requested sheet and
// selection in the content of a workbook window (formula bar, grid, sheet
// tabs) of the requested size without any window on screen, writes the
// picture as PNG and reports the outcome. The caller exits with the status it
// returns.

#include <ostream>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/SnapshotRequest.h"

namespace tavlo::SnapshotRun {

// "snapshot written to <path>" on `out` and 0, or "snapshot failed: <why>"
// on `err` and 1. Needs a QApplication.
int run(const SnapshotRequest& request, std::ostream& out, std::ostream& err);

}  // namespace tavlo::SnapshotRun
