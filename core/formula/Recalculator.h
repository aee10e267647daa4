#pragma once
// Whole-workbook recalculation in one pass. A plan first parses every
// formula (refusing what the engine cannot evaluate, with the reason), finds
// the formula cells each formula reads, orders them so that every formula
// comes after the formula cells it reads, and marks the cells on circular
// references. Then the accepted formulas are evaluated in that order and
// each result is written into its cell as soon as it is known, so later
// formulas read it. A cell whose value and status did not change is not
// written, which keeps its storage shared with earlier copies of the workbook.
//
// A refused formula keeps the value saved with it (#NAME? when none was
// saved) and the status notRecalculated(reason); a formula on a circular
// reference gets #CIRC!. Nothing here throws.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/formats/CivilDate.h"
#include "core/formula/AreaMemos.h"
#include "core/formula/Evaluator.h"
#include "core/formula/FormulaNode.h"
#include "core/formula/FunctionLibrary.h"
#include "core/model/Workbook.h"

namespace tavlo {

// A formula cell: sheet index (tab order) and address; ordered by sheet,
// row, column.
struct FormulaLocation {
  int sheet = 0;
  CellAddress address;

  friend bool operator==(const FormulaLocation&, const FormulaLocation&) = default;
  friend auto operator<=>(const FormulaLocation&, const FormulaLocation&) = default;
};

struct RecalcOptions {
  // The day date functions treat as today; none means the current local day.
  std::optional<CivilDate> today;
};

struct RecalcReport {
  // Formula cells set to calculated, those on circular references included.
  std::int64_t calculated = 0;
  std::map<FormulaLocation, std::string> notRecalculated;
  std::set<FormulaLocation> circular;
};

// Shared by every evaluation of one run (or one one-off evaluation): the
// workbook read, today's serial, and the caches that live for the run. The
// area memos are the given ones (kept from run to run by their owner) or,
// without any, the state's own.
class RecalcState {
 public:
  RecalcState(const Workbook& workbook, std::int64_t todaySerial, AreaMemos* memos = nullptr);

  const Workbook& workbook() const { return *workbook_; }
  std::int64_t todaySerial() const { return todaySerial_; }

  // The first sheet whose name matches ignoring case, remembered per spelling.
  std::optional<int> sheetIndex(std::string_view name) const;
  // Computed once per sheet and run.
  std::optional<CellRange> usedRange(int sheet) const;
  std::shared_ptr<void>* runCache(const RunCacheKey& key) const;
  AreaMemos* areaMemos() const { return memos_; }

  // Recording which formulas ask for which sheet's used range: while a log
  // is set, every used-range question is noted as (sheet, current formula).
  void logUsedRanges(std::vector<std::pair<int, std::uint32_t>>* log) { usedRangeLog_ = log; }
  void setCurrentFormula(std::uint32_t id) { currentFormula_ = id; }

 private:
  struct KeyHash {
    std::size_t operator()(const RunCacheKey& key) const;
  };

  const Workbook* workbook_;
  std::int64_t todaySerial_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  mutable std::unordered_map<std::string, std::optional<int>, NameHash, std::equal_to<>> sheetNames_;
  mutable std::vector<std::optional<std::optional<CellRange>>> usedRanges_;
  mutable std::unordered_map<RunCacheKey, std::shared_ptr<void>, KeyHash> runCache_;
  AreaMemos ownMemos_;
  AreaMemos* memos_;
  std::vector<std::pair<int, std::uint32_t>>* usedRangeLog_ = nullptr;
  std::uint32_t currentFormula_ = 0;
};

// The evaluation context of one formula cell within a run.
class RecalcContext final : public EvaluationContext {
 public:
  RecalcContext(const RecalcState& state, int sheet, CellAddress cell)
      : state_(&state), sheet_(sheet), cell_(cell) {}

  int currentSheet() const override { return sheet_; }
  CellAddress currentCell() const override { return cell_; }
  DateSystem dateSystem() const override { return state_->workbook().dateSystem; }
  std::int64_t todaySerial() const override { return state_->todaySerial(); }
  int sheetCount() const override { return static_cast<int>(state_->workbook().sheetCount()); }
  std::optional<int> sheetIndex(std::string_view name) const override { return state_->sheetIndex(name); }
  const CellValue& value(int sheet, int row, int column) const override;
  void visitCells(const Area& area, CellVisitor visitor) const override;
  std::optional<CellRange> usedRange(int sheet) const override { return state_->usedRange(sheet); }
  const SparseGrid<Cell>* cellGrid(int sheet) const override;
  std::shared_ptr<void>* runCache(const RunCacheKey& key) const override { return state_->runCache(key); }
  AreaMemos* areaMemos() const override { return state_->areaMemos(); }

 private:
  const RecalcState* state_;
  int sheet_;
  CellAddress cell_;
};

namespace RecalcPlan {

// The first reason a parsed formula cannot be evaluated, in depth-first
// order (a call's name and argument count before its arguments, left
// operands before right ones), or none.
std::optional<std::string> unsupportedFeature(const FormulaTree& tree, const Workbook& workbook);

// A reference argument that its function reads at another shape than
// written (FunctionSpec::resized), with the rectangle actually read: its
// top-left cell at the shape of the other argument. The formula depends on
// that rectangle, so it is evaluated after every formula cell it reads.
struct ResizedRead {
  std::uint32_t node;  // the reference node
  CellRange rectangle;
};
using FunctionLookup = const FunctionSpec* (*)(std::string_view name);
std::vector<ResizedRead> resizedReads(const FormulaTree& tree, FormulaOffset offset,
                                      FunctionLookup lookup = FunctionLibrary::spec);

// "could not read the formula: it ends too early (...)" and the like.
std::string unreadableReason(const FormulaSyntaxError& error);

}  // namespace RecalcPlan

namespace Recalculator {

// Recalculates every formula cell of the workbook in place.
RecalcReport recalculate(Workbook& workbook, const RecalcOptions& options = {});

// Today's serial in the workbook's date system: the options' day or the
// current local day.
std::int64_t todaySerial(const Workbook& workbook, const RecalcOptions& options);

}  // namespace Recalculator

}  // namespace tavlo

template <>
struct std::hash<tavlo::FormulaLocation> {
  std::size_t operator()(const tavlo::FormulaLocation& location) const noexcept {
    return std::hash<tavlo::CellAddress>{}(location.address) * 31 + static_cast<std::size_t>(location.sheet);
  }
};
