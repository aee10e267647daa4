// Opens an .xlsx file, inserts or deletes rows or columns of one sheet,
// recalculates, saves it to another path and verifies the saved file read
// back from the disk; prints every formula cell of that sheet as the model
// holds it ("B3\t=A3*2"), one a line, for the shared-formula check against
// another reader (check_shared_formulas.py).
//   xlsx_shift_lines <in.xlsx> <out.xlsx> <sheet name> insert|delete rows|columns <first> <count>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "ToolDocument.h"
#include "core/editing/FormulaText.h"
#include "core/editing/StructureEdit.h"
#include "core/model/IntegerText.h"

int main(int argc, char** argv) {
  using namespace tavlo;
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: xlsx_shift_lines in.xlsx out.xlsx sheet insert|delete rows|columns first count\n");
    return 2;
  };
  if (argc != 8) return usage();
  const std::string_view kind = argv[4], axisName = argv[5];
  const auto first = IntegerText::parse(argv[6]);
  const auto count = IntegerText::parse(argv[7]);
  if ((kind != "insert" && kind != "delete") || (axisName != "rows" && axisName != "columns") || !first ||
      !count || *count < 1 || *count > 1'000 || *first < 0 || *first >= CellAddress::maxRows)
    return usage();
  const SheetAxis axis = axisName == "rows" ? SheetAxis::rows : SheetAxis::columns;
  try {
    const XLSXDocument document = tools::open(argv[1]);
    Workbook edited = document.workbook;
    const auto sheet = edited.sheetIndex(argv[3]);
    if (!sheet) {
      std::fprintf(stderr, "no such sheet\n");
      return 2;
    }
    const int start = static_cast<int>(*first), last = static_cast<int>(*first + *count - 1);
    edited.shiftLines(
        kind == "insert" ? LineShift::insert(*count, start, axis) : LineShift::remove({start, last}, axis),
        *sheet);
    tools::saveVerified(edited, document, argv[2]);
    edited.sheet(*sheet).cells.forEach([](CellAddress address, const Cell& cell) {
      if (cell.hasFormula()) {
        std::printf("%s\t=%s\n", address.a1().c_str(), FormulaText::at(*cell.formula(), address).c_str());
      }
    });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
