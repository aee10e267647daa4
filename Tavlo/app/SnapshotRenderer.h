#pragma once
// Draws a grid without a screen: lays a grid widget out at a size, brings
// the selection's cursor cell into view and paints it into an image, which
// can be written as PNG. Snapshot mode and the golden-image tests use it.

#include <QImage>
#include <QSize>
#include <memory>
#include <string>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/session/Selection.h"
#include "Tavlo/view/SheetCanvas.h"

namespace tavlo::SnapshotRenderer {

// The grid of the canvas at `size` pixels with the selection shown.
QImage render(std::shared_ptr<const SheetCanvas> canvas, const Selection& selection, QSize size,
              std::shared_ptr<FontBook> fonts);

// Writes the image as PNG; false with a short reason when it cannot.
bool writePNG(const QImage& image, const std::string& path, std::string& error);

}  // namespace tavlo::SnapshotRenderer
