#include "Tavlo/app/SnapshotRun.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "Tavlo/app/SnapshotRenderer.h"
#include "TavloFiles/CSVReader.h"
#include "TavloFiles/XLSXReader.h"
#include "core/formula/Recalculator.h"
#include "platform/FileIO.h"

namespace tavlo::SnapshotRun {
namespace {

bool isTextTable(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return extension == ".csv" || extension == ".tsv" || extension == ".txt";
}

}  // namespace

Workbook load(const std::string& path) {
  const std::string bytes = FileIO::readFile(path);
  Workbook workbook =
      isTextTable(path)
          ? CSVReader::read(bytes, std::filesystem::path(path).stem().string()).workbook
          : XLSXReader::readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).workbook;
  Recalculator::recalculate(workbook);
  return workbook;
}

int run(const SnapshotRequest& request, std::ostream& out, std::ostream& err) {
  try {
    auto session = std::make_shared<SheetSession>(load(request.input));
    if (request.sheetName) {
      if (const auto index = session->workbook().sheetIndex(*request.sheetName)) session->selectSheet(*index);
    }
    if (request.selection) {
      if (const auto range = CellRange::parse(*request.selection)) session->select(*range);
    }
    const QSize size(static_cast<int>(std::lround(request.width)),
                     static_cast<int>(std::lround(request.height)));
    const QImage image = SnapshotRenderer::renderWorkbook(session, size, std::make_shared<FontBook>());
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
