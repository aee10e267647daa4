// Opens an .xlsx file, renames sheets as the application does (refusing a
// sheet that a kept part names where saving cannot follow), saves it to
// another path and verifies the saved file read back from the disk. For the
// check of renamed sheets against other programs (check_sheet_renames.py).
//   xlsx_rename_sheets <in.xlsx> <out.xlsx> <old name>=<new name>...
#include <cstdio>
#include <exception>
#include <string>

#include "TavloFiles/SheetReferences.h"
#include "ToolDocument.h"

int main(int argc, char** argv) {
  using namespace tavlo;
  if (argc < 4) {
    std::fprintf(stderr, "usage: xlsx_rename_sheets in.xlsx out.xlsx old=new...\n");
    return 2;
  }
  try {
    const XLSXDocument document = tools::open(argv[1]);
    const auto locked = SheetReferences::unrewritableReferences(document.source);
    Workbook edited = document.workbook;
    for (int i = 3; i < argc; ++i) {
      const std::string pair = argv[i];
      const std::size_t equals = pair.find('=');
      const auto sheet =
          equals == std::string::npos ? std::nullopt : edited.sheetIndex(pair.substr(0, equals));
      if (!sheet) {
        std::fprintf(stderr, "no such sheet: %s\n", pair.c_str());
        return 2;
      }
      if (const auto part = locked.find(edited.sheet(*sheet).id); part != locked.end()) {
        std::fprintf(stderr, "refused: %s names %s\n", part->second.c_str(), pair.c_str());
        return 3;
      }
      edited.renameSheet(*sheet, pair.substr(equals + 1));
    }
    tools::saveVerified(edited, document, argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
