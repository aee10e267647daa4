// Writing cell contents: typed input, pasted texts and clearing. Only the cell
// grid of the sheet changes; recalculation is the caller's.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/editing/CellBatch.h"
#include "core/model/Workbook.h"

namespace tavlo {

namespace {

// The address itself, or the top-left cell of the first merge holding it: a
// merged area shows only that cell, so that is where its content lives.
CellAddress entryTarget(const Sheet& sheet, CellAddress address) {
  for (const CellRange& merge : *sheet.merges) {
    if (merge.contains(address)) return merge.start();
  }
  return address;
}

bool namesGeneralOrNothing(const StyleTable& styles, int styleIndex) {
  if (styleIndex < 0 || static_cast<std::size_t>(styleIndex) >= styles.cellFormats.size()) return true;
  return styles.cellFormats[static_cast<std::size_t>(styleIndex)].numberFormatID == 0;
}

}  // namespace

void Workbook::enter(const CellInput& input, CellAddress address, std::size_t sheetIndex) {
  const CellAddress target = entryTarget(sheet(sheetIndex), address);
  Cell cell = sheet(sheetIndex).cells.get(target).value_or(Cell());
  switch (input.kind()) {
    case CellInput::Kind::value:
      cell.value = *input.asValue();
      cell.setFormula(std::nullopt);
      break;
    case CellInput::Kind::formula:
      cell.value = CellValue::empty();
      cell.setFormula(CellFormula(*input.asFormula()));
      break;
    case CellInput::Kind::number: {
      const CellInput::Number& number = *input.asNumber();
      cell.value = CellValue::number(number.value);
      cell.setFormula(std::nullopt);
      // A cell that already shows a number format keeps it: a date typed into
      // a percentage cell stays a percentage.
      if (number.format && namesGeneralOrNothing(*styles, cell.styleIndex)) {
        cell.styleIndex = styleIndex(cell.styleIndex, *number.format);
      }
      break;
    }
    case CellInput::Kind::clear:
      cell.value = CellValue::empty();
      cell.setFormula(std::nullopt);
      break;
  }
  // The grid keeps its storage when the cell is unchanged, so entering what a
  // cell already holds leaves the workbook equal and sharing.
  const Cell* stored = sheet(sheetIndex).cells.find(target);
  if (cell.isBlank() ? stored == nullptr : (stored && *stored == cell)) return;
  SparseGrid<Cell>& cells = mutableSheet(sheetIndex).cells;
  if (cell.isBlank()) {
    cells.erase(target);
  } else {
    cells.set(target, std::move(cell));
  }
}

int Workbook::styleIndex(int basedOn, const CellInput::SuggestedFormat& numberFormat) {
  const auto& formats = styles->cellFormats;
  CellFormat candidate = basedOn >= 0 && static_cast<std::size_t>(basedOn) < formats.size()
                             ? formats[static_cast<std::size_t>(basedOn)]
                             : CellFormat{};
  candidate.numberFormatID = numberFormat.kind == CellInput::SuggestedFormat::Kind::builtin
                                 ? numberFormat.id
                                 : numberFormatID(numberFormat.code);
  const auto& current = styles->cellFormats;  // numberFormatID may have unshared the table
  auto found = std::find(current.begin(), current.end(), candidate);
  if (found != current.end()) return static_cast<int>(found - current.begin());
  if (current.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("The style table is full.");
  }
  auto& appendable = styles.mutate().cellFormats;
  appendable.push_back(candidate);
  return static_cast<int>(appendable.size() - 1);
}

void Workbook::paste(const std::vector<std::vector<std::string>>& rows, CellAddress origin,
                     std::size_t sheetIndex) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t row = std::int64_t{origin.row} + static_cast<std::int64_t>(i);
    if (row >= CellAddress::maxRows) break;
    const std::vector<std::string>& texts = rows[i];
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::int64_t column = std::int64_t{origin.column} + static_cast<std::int64_t>(j);
      if (column >= CellAddress::maxColumns) break;
      enter(CellInput::parse(texts[j], dateSystem),
            CellAddress(static_cast<int>(row), static_cast<int>(column)), sheetIndex);
    }
  }
}

void Workbook::clearContents(const CellRange& range, std::size_t sheetIndex) {
  // Only stored cells are visited, so clearing whole columns or the whole sheet
  // costs the cells it holds. Merges are not consulted.
  std::vector<CellBatch::Change> changed;
  sheet(sheetIndex).cells.forEachIn(range, [&](CellAddress address, const Cell& cell) {
    if (cell.value.isEmpty() && !cell.hasFormula() && cell.styleIndex != 0) return;  // nothing to clear
    std::optional<Cell> cleared;
    if (cell.styleIndex != 0) cleared = Cell(CellValue::empty(), std::nullopt, cell.styleIndex);
    changed.emplace_back(address, std::move(cleared));
  });
  if (changed.empty()) return;
  CellBatch::apply(mutableSheet(sheetIndex).cells, std::move(changed));
}

}  // namespace tavlo
