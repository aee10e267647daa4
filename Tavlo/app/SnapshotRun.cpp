/*
 * Turns a snapshot request into a PNG file. It loads the input into a new session, applies the
 * optional sheet and selection, renders the workbook content at the rounded size and writes the
 * file. Any load, render or write failure ends in one failure line on err and status 1.
 */
#include "Tavlo/app/SnapshotRun.h"

#include <cmath>
#include <exception>

#include "Tavlo/app/SnapshotRenderer.h"
#include "Tavlo/document/DocumentLoader.h"

namespace tavlo::SnapshotRun {

int run(const SnapshotRequest& request, std::ostream& out, std::ostream& err) {
  try {
    auto fonts = std::make_shared<FontBook>();
    auto session = std::make_shared<SheetSession>(
        DocumentLoader::load(request.input, std::nullopt, fonts.get()).workbook);
    if (request.sheetName) {
      // An unknown sheet name or an unparseable range is ignored, leaving the session's default.
      if (const auto index = session->workbook().sheetIndex(*request.sheetName)) session->selectSheet(*index);
    }
    if (request.selection) {
      if (const auto range = CellRange::parse(*request.selection)) session->select(*range);
    }
    const QSize size(static_cast<int>(std::lround(request.width)),
                     static_cast<int>(std::lround(request.height)));
    const QImage image = SnapshotRenderer::renderWorkbook(session, size, fonts);
    std::string error;
    if (!SnapshotRenderer::writePNG(image, request.output, error)) {
      err << "snapshot failed: " << error << "\n";
      return 1;
    }
  } catch (const std::exception& error) {
    err << "snapshot failed: " << error.what() << "\n";
    return 1;
  }
  out << "snapshot written to " << request.output << "\n";
  return 0;
}

}  // namespace tavlo::SnapshotRun
