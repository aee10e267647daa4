/*
 * Implements EvaluationContext over an ordered map keyed by sheet, row and column, plus helpers
 * that build CellValues from literals. Tests set the public fields (sheet names, current sheet and
 * cell, today's serial, date system), store cells with set, then call evaluate, which parses the
 * text, runs an Evaluator against this object and reduces the result to one value. Sheet names are
 * looked up without regard to case. Because the map orders keys by sheet, then row, then column,
 * visitCells and usedRange can walk it in order.
 */
#pragma once
// A small workbook stand-in for evaluator and function tests: cells in an
// ordered map, sheets by name, a settable current cell.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/formula/Evaluator.h"
#include "core/formula/FormulaNode.h"
#include "platform/Text.h"

namespace tavlo::testing {

inline CellValue number(const char* text) {
  // The parse result is dereferenced, so the text must be a valid decimal.
  return CellValue::number(*Decimal::fromString(text));
}
inline CellValue number(int value) {
  return CellValue::number(Decimal(value));
}
inline CellValue text(const char* text) {
  return CellValue::text(text);
}
inline CellValue error(CellError::Kind kind) {
  return CellValue::error(CellError(kind));
}

class FormulaTestContext : public EvaluationContext {
 public:
  std::vector<std::string> sheets{"Sheet1"};
  int sheet = 0;
  // The current cell starts at the bottom-right corner of the sheet.
  CellAddress cell{CellAddress::maxRows - 1, CellAddress::maxColumns - 1};
  std::int64_t today = 45000;
  DateSystem system = DateSystem::from1900;

  // Stores a value at an A1 address on the current or a given sheet.
  void set(const char* a1, CellValue value, int onSheet = 0) {
    auto address = *CellAddress::fromA1(a1);
    // Setting the same address again replaces the stored value.
    cells_[{onSheet, address.row, address.column}] = std::move(value);
  }

  // Evaluates a formula text here, reduced to one value as a cell would be.
  CellValue evaluate(std::string_view formula, const char* at = nullptr) {
    if (at) cell = *CellAddress::fromA1(at);
    auto tree = FormulaTree::parse(formula);
    // A parse failure comes back as a text value holding the rendered error, so tests can compare
    // it like any other result.
    if (!tree) return CellValue::text("syntax error " + tree.error().rendering());
    Evaluator evaluator(*this);
    CellValue result = evaluator.scalar(evaluator.evaluate(*tree));
    // An empty result reads as the number 0, as an empty cell shown in a formula cell would.
    return result.isEmpty() ? CellValue::number(Decimal()) : result;
  }

  int currentSheet() const override { return sheet; }
  CellAddress currentCell() const override { return cell; }
  DateSystem dateSystem() const override { return system; }
  std::int64_t todaySerial() const override { return today; }
  int sheetCount() const override { return static_cast<int>(sheets.size()); }
  std::optional<int> sheetIndex(std::string_view name) const override {
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      if (Text::equalsCaseInsensitive(sheets[i], name)) return static_cast<int>(i);
    }
    return std::nullopt;
  }
  const CellValue& value(int onSheet, int row, int column) const override {
    // Static, so the references returned outlive the call.
    static const CellValue empty;
    static const CellValue ref = CellValue::error(CellError::ref());
    // An out-of-range sheet index reads as #REF!; a missing cell on a valid sheet reads as empty.
    if (onSheet < 0 || onSheet >= sheetCount()) return ref;
    auto found = cells_.find({onSheet, row, column});
    return found == cells_.end() ? empty : found->second;
  }
  void visitCells(const Area& area, CellVisitor visitor) const override {
    CellAddress start = area.range.start();
    // Starts at column 0 of the area's first row and stops at the next sheet or past the last row,
    // skipping columns outside the range and stored empty values; a visitor returning false ends
    // the walk.
    for (auto it = cells_.lower_bound({area.sheet, start.row, 0}); it != cells_.end(); ++it) {
      auto [onSheet, row, column] = it->first;
      if (onSheet != area.sheet || row > area.range.end().row) break;
      if (!area.range.contains({row, column}) || it->second.isEmpty()) continue;
      if (!visitor.visit(visitor.context, {row, column}, it->second)) return;
    }
  }
  std::optional<CellRange> usedRange(int onSheet) const override {
    std::optional<CellRange> used;
    for (const auto& [key, value] : cells_) {
      auto [s, row, column] = key;
      if (s != onSheet) continue;
      // Grows a bounding box over every stored cell of the sheet, stored empty values included; B2
      // and A10 give A2:B10, and a sheet with none gives nullopt.
      CellRange here{CellAddress(row, column)};
      used = used ? CellRange(
                        CellAddress(std::min(used->start().row, row), std::min(used->start().column, column)),
                        CellAddress(std::max(used->end().row, row), std::max(used->end().column, column)))
                  : here;
    }
    return used;
  }

 private:
  std::map<std::tuple<int, int, int>, CellValue> cells_;
};

}  // namespace tavlo::testing
