// Opens an .xlsx file, enters one text into one cell, recalculates, saves it to another
// path and verifies the saved file read back from the disk; prints the entries
// copied unchanged, one a line. For the round-trip check against other
// programs (check_roundtrip.py).
//   xlsx_roundtrip <in.xlsx> <out.xlsx> <sheet name> <A1 address> <typed text>
#include <cstdio>
#include <exception>

#include "TavloFiles/SaveVerifier.h"
#include "core/formats/CellInput.h"
#include "core/formula/Recalculator.h"
#include "platform/FileIO.h"

int main(int argc, char** argv) {
  using namespace tavlo;
  if (argc != 6) {
    std::fprintf(stderr, "usage: xlsx_roundtrip in.xlsx out.xlsx sheet A1 text\n");
    return 2;
  }
  try {
    const std::string bytes = FileIO::readFile(argv[1]);
    const XLSXDocument document =
        XLSXReader::readDocument(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    Workbook edited = document.workbook;
    const auto sheet = edited.sheetIndex(argv[3]);
    const auto address = CellAddress::fromA1(argv[4]);
    if (!sheet || !address) {
      std::fprintf(stderr, "no such sheet or cell\n");
      return 2;
    }
    edited.enter(CellInput::parse(argv[5], edited.dateSystem), *address, *sheet);
    // As every edit of the application is: the saved values are current.
    Recalculator::recalculate(edited);
    const XLSXWriteResult written =
        XLSXWriter::write(edited, &document.source, &document.workbook, std::chrono::system_clock::now());
    FileIO::replaceAtomically(
        argv[2], std::string_view(reinterpret_cast<const char*>(written.data.data()), written.data.size()));
    SaveVerifier::verifyFile(argv[2], written, edited, &document.source);
    for (const std::string& name : written.copiedEntries) std::printf("%s\n", name.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
