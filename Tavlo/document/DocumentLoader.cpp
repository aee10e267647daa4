#include "Tavlo/document/DocumentLoader.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "TavloFiles/CSVReader.h"
#include "TavloFiles/XLSXWriter.h"
#include "core/editing/SheetName.h"
#include "display/AutoFit.h"
#include "display/StyleResolver.h"
#include "platform/FileIO.h"

namespace tavlo::DocumentLoader {

namespace {

std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension in ASCII lower case; "" when the name has none.
std::string extension(const std::string& path) {
  std::string name = fileName(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string text = name.substr(dot + 1);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string stem(const std::string& path) {
  std::string name = fileName(path);
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// How much of the parts nothing reads an open inflates to check them: a
// larger part (a crafted one may hold a gibibyte) is checked by the save that
// copies it instead, and never costs an open seconds.
constexpr std::int64_t checkedAtOpen = std::int64_t(64) << 20;

}  // namespace

bool isDelimitedText(const std::optional<std::string>& path, const std::optional<std::string>& typeName) {
  if (typeName && (typeName->find("separated-values") != std::string::npos ||
                   typeName->find("delimited") != std::string::npos))
    return true;
  std::string ext = path ? extension(*path) : "";
  return ext == "csv" || ext == "tsv" || ext == "txt";
}

std::string typeForPath(const std::string& path) {
  std::string ext = extension(path);
  if (ext == "csv") return csvType;
  if (ext == "tsv") return tsvType;
  if (ext == "txt") return delimitedTextType;
  return workbookType;
}

void fitColumns(Workbook& workbook, const TextMeasurer& measurer) {
  for (std::size_t index = 0; index < workbook.sheetCount(); ++index) {
    StyleResolver styles(workbook);
    double digit = digitWidth(measurer, styles.style(0).font);
    auto fitted = AutoFit::columns(workbook.sheet(index), styles, workbook.dateSystem, digit,
                                   measureAt(measurer, 1.0), 2000);
    workbook.mutableSheet(index).columns = Shared<std::vector<ColumnFormat>>(std::move(fitted));
  }
}

Loaded load(const std::string& path, const std::optional<std::string>& typeName,
            const TextMeasurer* measurer) {
  std::string bytes = FileIO::readRegularFile(path, std::numeric_limits<std::size_t>::max());
  if (isDelimitedText(path, typeName)) {
    // The file's name may hold what a sheet name may not; a package saved
    // with such a sheet name is refused by other programs.
    CSVDocument document = CSVReader::read(bytes, SheetName::acceptableName(stem(path)));
    IncrementalRecalculator recalculation;
    recalculation.recalculate(document.workbook);
    if (measurer) fitColumns(document.workbook, *measurer);
    return Loaded{std::move(document.workbook),
                  std::nullopt,
                  std::move(document.format),
                  std::move(recalculation),
                  {},
                  {},
                  std::nullopt};
  }
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  bytes = std::string();
  XLSXDocument document = XLSXReader::readDocument(std::move(data));
  IncrementalRecalculator recalculation;
  recalculation.recalculate(document.workbook);
  std::optional<XLSXWriteError> refusal = XLSXWriter::updateRefusal(document.source, checkedAtOpen);
  return Loaded{std::move(document.workbook),
                std::move(document.source),
                std::nullopt,
                std::move(recalculation),
                std::move(document.cellsOutsideSheet),
                std::move(document.cellsWithTextCut),
                std::move(refusal)};
}

}  // namespace tavlo::DocumentLoader
