#pragma once
// A delimited text file read as a one-sheet workbook, with the layout it came in.

#include "TavloFiles/CSVFormat.h"
#include "core/model/Workbook.h"

namespace tavlo {

struct CSVDocument {
  Workbook workbook;
  CSVFormat format;
};

}  // namespace tavlo
