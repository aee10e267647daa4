#pragma once
// What the round-trip tools share: opening an .xlsx file, and recalculating,
// saving and verifying an edited copy of it the way the application saves.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "TavloFiles/SaveVerifier.h"
#include "core/formula/Recalculator.h"
#include "platform/FileIO.h"

namespace tavlo::tools {

inline XLSXDocument open(const char* path) {
  const std::string bytes = FileIO::readFile(path);
  return XLSXReader::readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Recalculates the edited workbook (as every edit of the application does,
// so the saved values are current), writes it over the document's package to
// `path` and verifies the file read back from the disk.
inline XLSXWriteResult saveVerified(Workbook& edited, const XLSXDocument& document, const char* path) {
  Recalculator::recalculate(edited);
  XLSXWriteResult written =
      XLSXWriter::write(edited, &document.source, &document.workbook, std::chrono::system_clock::now());
  FileIO::replaceAtomically(
      path, std::string_view(reinterpret_cast<const char*>(written.data.data()), written.data.size()));
  SaveVerifier::verifyFile(path, written, edited, &document.source);
  return written;
}

}  // namespace tavlo::tools
