/*
 * Walks the stored cells of one column over the given rows once, counting non-empty cells, setting
 * one kind bit per cell, taking the format code, sum and extremes of number cells, and keeping the
 * first three distinct display texts; the collected bits then pick the type name.
 */
#include "core/tables/ColumnSummary.h"

#include <algorithm>

#include "core/formats/ValueFormatter.h"
#include "core/model/StyleTable.h"
#include "core/tables/StyleFormats.h"

namespace tavlo {
namespace {

// Kinds of single cells, as bits of the set of kinds seen.
enum Kind : unsigned { number = 1, date = 2, text = 4, boolean = 8, error = 16 };

// Receives a single kind bit; any other value reads as "error".
const char* kindName(unsigned kind) {
  switch (kind) {
    case number:
      return "number";
    case date:
      return "date";
    case text:
      return "text";
    case boolean:
      return "bool";
    default:
      return "error";
  }
}

}  // namespace

ColumnSummary::ColumnSummary(int column, LineSpan rows, const Sheet& sheet, const StyleTable& styles,
                             DateSystem dateSystem) {
  StyleFormats formats(styles);
  unsigned kinds = 0;
  bool sawNumber = false;
  Decimal total;
  Decimal smallest;
  Decimal largest;
  sheet.cells.forEachIn(
      rows.lower, rows.upper, column, column, [&](std::int64_t, std::int64_t, const Cell& cell) {
        const CellValue& value = cell.value;
        if (value.isEmpty()) return;
        ++count;
        const StyleFormats::Entry& format = formats.of(cell.styleIndex);
        if (const Decimal* n = value.asNumber()) {
          // A number in a date format counts as a date, yet it still feeds the sum and extremes.
          kinds |= format.isDate ? date : number;
          if (!sawNumber) {
            sawNumber = true;
            if (!StyleTable::isGeneralCode(format.code)) formatCode = format.code;
            smallest = largest = *n;
          }
          total += *n;
          if (*n < smallest) smallest = *n;
          if (*n > largest) largest = *n;
        } else {
          kinds |= value.isText() ? text : value.isBoolean() ? boolean : error;
        }
        // Formatting stops once three texts are kept; a repeated text is dropped, so later cells
        // can still fill a slot.
        if (samples.size() < 3) {
          std::string shown = ValueFormatter::format(value, *format.parsed, dateSystem).text;
          if (std::find(samples.begin(), samples.end(), shown) == samples.end())
            samples.push_back(std::move(shown));
        }
      });

  const unsigned withoutErrors = kinds & ~unsigned{error};
  if (count == 0) {
    type = "empty";
  } else if (withoutErrors == 0) {
    type = "error";
  } else if ((withoutErrors & (withoutErrors - 1)) == 0) {
    type = kindName(withoutErrors);
  } else {
    type = "mixed";
  }
  // A column of dates alone gets no sum, minimum or maximum.
  if (sawNumber && (type == "number" || type == "mixed")) {
    sum = total;
    minimum = smallest;
    maximum = largest;
  }
}

}  // namespace tavlo
