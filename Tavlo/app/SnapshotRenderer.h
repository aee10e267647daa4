#pragma once
// Draws without a screen: the whole content of a workbook window (formula
// bar, banner, grid, bottom bar with the sheet tabs) for an editing session,
// or a grid alone for a canvas, laid out at a size with the selection's
// cursor cell in view, into an image that can be written as PNG. Snapshot
// mode and the golden-image tests use it.

#include <QImage>
#include <QSize>
#include <memory>
#include <string>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/session/Selection.h"
#include "Tavlo/session/SheetSession.h"
#include "Tavlo/view/SheetCanvas.h"

namespace tavlo::SnapshotRenderer {

// What a workbook window of the session shows, `size` points large, drawn at
// the screen's pixel ratio; no window appears on any screen.
QImage renderWorkbook(std::shared_ptr<SheetSession> session, QSize size, std::shared_ptr<FontBook> fonts);

// The grid of the canvas at `size` pixels with the selection shown.
QImage render(std::shared_ptr<const SheetCanvas> canvas, const Selection& selection, QSize size,
              std::shared_ptr<FontBook> fonts);

// Writes the image as PNG; false with a short reason when it cannot.
bool writePNG(const QImage& image, const std::string& path, std::string& error);

}  // namespace tavlo::SnapshotRenderer
