// Opens an .xlsx file, enters one text into one cell, recalculates, saves it to another
// path and verifies the saved file read back from the disk; prints the entries
// copied unchanged, one a line. For the round-trip check against other
// programs (check_roundtrip.py).
//   xlsx_roundtrip <in.xlsx> <out.xlsx> <sheet name> <A1 address> <typed text>
#include <cstdio>
#include <exception>

#include "ToolDocument.h"
#include "core/formats/CellInput.h"

int main(int argc, char** argv) {
  using namespace tavlo;
  if (argc != 6) {
    std::fprintf(stderr, "usage: xlsx_roundtrip in.xlsx out.xlsx sheet A1 text\n");
    return 2;
  }
  try {
    const XLSXDocument document = tools::open(argv[1]);
    Workbook edited = document.workbook;
    const auto sheet = edited.sheetIndex(argv[3]);
    const auto address = CellAddress::fromA1(argv[4]);
    if (!sheet || !address) {
      std::fprintf(stderr, "no such sheet or cell\n");
      return 2;
    }
    edited.enter(CellInput::parse(argv[5], edited.dateSystem), *address, *sheet);
    const XLSXWriteResult written = tools::saveVerified(edited, document, argv[2]);
    for (const std::string& name : written.copiedEntries) std::printf("%s\n", name.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
