#pragma once
// What one column of a table block holds, without its data: the kind of its
// values, how many there are, up to three display texts as the user sees them,
// the number format, and for numbers their sum, smallest and largest value.
// describe_sheet sends one per column so the AI knows a table before querying
// it. Only reads the sheet.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CellAddress.h"
#include "core/model/DateSystem.h"
#include "core/model/Sheet.h"
#include "core/model/StyleTable.h"
#include "platform/Decimal.h"

namespace tavlo {

struct ColumnSummary {
  // The column over the rows (cells missing or empty are skipped; a formula
  // cell counts by its current value).
  ColumnSummary(int column, LineSpan rows, const Sheet& sheet, const StyleTable& styles,
                DateSystem dateSystem);

  // "empty", "number", "date", "text", "bool", "error" or "mixed"; errors
  // alone never make a column mixed.
  std::string type;
  std::int64_t count = 0;  // cells with a value
  // The code of the first number cell (dates included); none when it is General.
  std::optional<std::string> formatCode;
  std::vector<std::string> samples;  // up to 3 distinct display texts, first seen first
  // Over every number cell (dates included), for "number" and "mixed" only.
  std::optional<Decimal> sum;
  std::optional<Decimal> minimum;
  std::optional<Decimal> maximum;

  friend bool operator==(const ColumnSummary&, const ColumnSummary&) = default;
};

}  // namespace tavlo
