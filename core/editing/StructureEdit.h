#pragma once
// What an insertion or deletion of rows or columns reports (the formulas it
// rewrote and those it broke), and why one is refused. The operations
// themselves are members of Workbook: shiftLines, insert, deleteLines.

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/editing/LineShift.h"
#include "core/formula/Recalculator.h"
#include "core/model/CellAddress.h"

namespace tavlo {

struct StructureEditReport {
  // Cell formulas on all sheets that got a new text (defined names not counted).
  std::int64_t updatedFormulas = 0;
  // Cell formulas whose rewrite added a "#REF!", the first 50 in the order
  // found (sheets in tab order, cells row-major); on the edited sheet by their
  // address after the edit.
  std::vector<FormulaLocation> brokenFormulas;

  static constexpr std::size_t maxBrokenFormulas = 50;

  friend bool operator==(const StructureEditReport&, const StructureEditReport&) = default;
};

// Why an insertion or deletion of lines is refused; the workbook is then unchanged.
class StructureEditError : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    unreadableFormula,
    unreadableName,
    splitsArrayFormula,
    splitsDataTable,
    wouldPushContentOffSheet
  };

  // A formula that has to be rewritten cannot be tokenized: its sheet's name
  // and its address before the edit.
  static StructureEditError unreadableFormula(std::string sheet, CellAddress cell) {
    return StructureEditError(Kind::unreadableFormula, std::move(sheet), cell, {});
  }
  // The formula of the defined name with this name cannot be tokenized.
  static StructureEditError unreadableName(std::string name) {
    return StructureEditError(Kind::unreadableName, std::move(name), {}, {});
  }
  // The edit would cut through this array formula's range.
  static StructureEditError splitsArrayFormula(CellRange range) {
    return StructureEditError(Kind::splitsArrayFormula, {}, {}, range);
  }
  // The edit would cut through this data table (its range, the row above and
  // the column before it).
  static StructureEditError splitsDataTable(CellRange range) {
    return StructureEditError(Kind::splitsDataTable, {}, {}, range);
  }
  // An insertion would push a value or formula beyond the last row or column.
  static StructureEditError wouldPushContentOffSheet() {
    return StructureEditError(Kind::wouldPushContentOffSheet, {}, {}, {});
  }

  Kind kind() const { return kind_; }
  // The sheet of unreadableFormula, the defined name of unreadableName.
  const std::string& name() const { return name_; }
  // The cell of unreadableFormula.
  CellAddress cell() const { return cell_; }
  // The range of splitsArrayFormula and splitsDataTable.
  const CellRange& range() const { return range_; }

  // "unreadableFormula(Data, B2)" and the like, for logs and tests.
  std::string description() const;
  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const StructureEditError& a, const StructureEditError& b) {
    return a.kind_ == b.kind_ && a.name_ == b.name_ && a.cell_ == b.cell_ && a.range_ == b.range_;
  }

 private:
  StructureEditError(Kind kind, std::string name, CellAddress cell, CellRange range)
      : kind_(kind), name_(std::move(name)), cell_(cell), range_(range), what_(description()) {}

  Kind kind_;
  std::string name_;
  CellAddress cell_;
  CellRange range_;
  std::string what_;
};

// For test failure messages.
void PrintTo(const StructureEditError& error, std::ostream* out);
void PrintTo(const StructureEditReport& report, std::ostream* out);

}  // namespace tavlo
