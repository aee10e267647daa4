// What the rate solvers cost: 1,000 IRR formulas, each over its own column of
// 100 cash flows, evaluated as a recalculation would (area read through the
// evaluation context, Newton with the table fallback). Also the same columns
// through NPV, the closed-form sum IRR repeats in each step, for scale.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/formula/Evaluator.h"
#include "core/formula/FormulaNode.h"
#include "core/model/DecimalMath.h"

namespace {

using namespace tavlo;

constexpr int flowCount = 100;
constexpr int formulaCount = 1000;

// One sheet of `formulaCount` columns of `flowCount` numbers, read-only.
class ColumnsContext : public EvaluationContext {
 public:
  ColumnsContext() {
    std::mt19937_64 rng(42);
    columns_.resize(formulaCount);
    for (auto& column : columns_) {
      // An outlay, then mostly inflows with a few further outlays: returns
      // from about -5 % to 15 % per period, found by Newton in a few steps.
      column.push_back(CellValue::number(Decimal(-100'000)));
      for (int k = 1; k < flowCount; ++k) {
        long amount = static_cast<long>(rng() % 9000) + 500;
        if (rng() % 10 == 0) amount = -amount;
        column.push_back(CellValue::number(Decimal(amount)));
      }
    }
  }

  int currentSheet() const override { return 0; }
  CellAddress currentCell() const override { return {flowCount + 1, 0}; }
  DateSystem dateSystem() const override { return DateSystem::from1900; }
  std::int64_t todaySerial() const override { return 45000; }
  int sheetCount() const override { return 1; }
  std::optional<int> sheetIndex(std::string_view) const override { return 0; }
  const CellValue& value(int sheet, int row, int column) const override {
    static const CellValue empty;
    if (sheet != 0 || column < 0 || column >= formulaCount || row < 0 || row >= flowCount) return empty;
    return columns_[column][row];
  }
  void visitCells(const Area& area, CellVisitor visitor) const override {
    const CellRange& range = area.range;
    for (int row = range.start().row; row <= std::min(range.end().row, flowCount - 1); ++row) {
      for (int column = range.start().column; column <= std::min(range.end().column, formulaCount - 1);
           ++column) {
        if (!visitor.visit(visitor.context, {row, column}, columns_[column][row])) return;
      }
    }
  }
  std::optional<CellRange> usedRange(int) const override {
    return CellRange(CellAddress(0, 0), CellAddress(flowCount - 1, formulaCount - 1));
  }

 private:
  std::vector<std::vector<CellValue>> columns_;
};

std::vector<FormulaTree> formulas(const char* prefix, const char* suffix) {
  std::vector<FormulaTree> trees;
  for (int column = 0; column < formulaCount; ++column) {
    std::string letters = CellAddress::columnName(column);
    std::string text = prefix + letters + "1:" + letters + std::to_string(flowCount) + suffix;
    trees.push_back(*FormulaTree::parse(text));
  }
  return trees;
}

void evaluateAll(benchmark::State& state, const std::vector<FormulaTree>& trees) {
  ColumnsContext context;
  Evaluator evaluator(context);
  int failures = 0;
  for (auto _ : state) {
    for (const auto& tree : trees) {
      CellValue result = evaluator.scalar(evaluator.evaluate(tree));
      failures += result.isNumber() ? 0 : 1;
      benchmark::DoNotOptimize(result);
    }
  }
  state.counters["formulas"] = formulaCount;
  state.counters["failed"] = failures;
  state.SetItemsProcessed(state.iterations() * formulaCount);
}

void BM_Irr1000Of100(benchmark::State& state) {
  evaluateAll(state, formulas("IRR(", ")"));
}
BENCHMARK(BM_Irr1000Of100)->Unit(benchmark::kMillisecond);

void BM_Npv1000Of100(benchmark::State& state) {
  evaluateAll(state, formulas("NPV(0.05,", ")"));
}
BENCHMARK(BM_Npv1000Of100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
