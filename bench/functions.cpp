// What the lookup and conditional functions cost on tables of realistic size,
// evaluated the way recalculation does: one context for the whole run, with
// the run's memo slots (so repeated exact lookups share one index). Prints:
// - 10,000 SUMIFS with two criteria over a 100,000-row table;
// - 10,000 exact XLOOKUPs and 10,000 exact MATCHes into 10,000 rows.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/formula/Evaluator.h"
#include "core/formula/FormulaNode.h"
#include "core/model/SparseGrid.h"

namespace {

using namespace tavlo;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct KeyHash {
  std::size_t operator()(const RunCacheKey& key) const {
    return std::hash<const void*>()(key.tag) ^ std::hash<CellRange>()(key.area.range) * 31 ^
           static_cast<std::size_t>(key.area.sheet + key.detail);
  }
};

// One sheet of stored values, read through the same interface as a workbook.
class TableContext : public EvaluationContext {
 public:
  SparseGrid<CellValue> cells;
  CellAddress here{0, 20};

  int currentSheet() const override { return 0; }
  CellAddress currentCell() const override { return here; }
  DateSystem dateSystem() const override { return DateSystem::from1900; }
  std::int64_t todaySerial() const override { return 45000; }
  int sheetCount() const override { return 1; }
  std::optional<int> sheetIndex(std::string_view) const override { return std::nullopt; }
  const CellValue& value(int sheet, int row, int column) const override {
    static const CellValue empty;
    static const CellValue ref = CellValue::error(CellError::ref());
    if (sheet != 0) return ref;
    const CellValue* found = cells.find(row, column);
    return found ? *found : empty;
  }
  void visitCells(const Area& area, CellVisitor visitor) const override {
    if (area.sheet != 0) return;
    cells.forEachIn(area.range, [&](CellAddress address, const CellValue& value) {
      return value.isEmpty() || visitor.visit(visitor.context, address, value);
    });
  }
  std::optional<CellRange> usedRange(int sheet) const override {
    if (sheet != 0) return std::nullopt;
    if (!used_) used_ = cells.usedRange();
    return *used_;
  }
  std::shared_ptr<void>* runCache(const RunCacheKey& key) const override { return &cache_[key]; }

  void newRun() {
    cache_.clear();
    used_.reset();
  }

 private:
  mutable std::unordered_map<RunCacheKey, std::shared_ptr<void>, KeyHash> cache_;
  mutable std::optional<std::optional<CellRange>> used_;
};

std::vector<FormulaTree> parseAll(const std::vector<std::string>& texts) {
  std::vector<FormulaTree> trees;
  trees.reserve(texts.size());
  for (const std::string& text : texts) trees.push_back(*FormulaTree::parse(text));
  return trees;
}

// Evaluates every formula once, as one run; returns the seconds taken and
// checks that no result is an error.
double run(TableContext& context, const std::vector<FormulaTree>& trees, const char* what) {
  context.newRun();
  Evaluator evaluator(context);
  int errors = 0;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < trees.size(); ++i) {
    context.here = CellAddress(static_cast<int>(i), 20);
    CellValue result = evaluator.scalar(evaluator.evaluate(trees[i]));
    errors += result.isError();
  }
  double elapsed = seconds(start);
  std::printf("%-48s %8.1f ms  (%.1f us each, %d errors)\n", what, elapsed * 1e3,
              elapsed * 1e6 / double(trees.size()), errors);
  return elapsed;
}

void sumIfs() {
  constexpr int rows = 100'000;
  constexpr int formulas = 10'000;
  TableContext context;
  for (int r = 0; r < rows; ++r) {
    context.cells.append(r, 0, CellValue::text("region" + std::to_string(r % 100)));
    context.cells.append(r, 1, CellValue::number(Decimal(r % 365)));
    context.cells.append(r, 2,
                         CellValue::number(Decimal::make(false, static_cast<unsigned>(r * 7 % 1000), -2)));
  }
  std::vector<std::string> texts;
  for (int i = 0; i < formulas; ++i) {
    texts.push_back("SUMIFS($C$1:$C$100000, $A$1:$A$100000, \"region" + std::to_string(i % 100) +
                    "\", $B$1:$B$100000, \">=" + std::to_string(i % 365) + "\")");
  }
  run(context, parseAll(texts), "10,000 SUMIFS over 100,000 rows");
  texts.clear();
  for (int i = 0; i < formulas; ++i) {
    texts.push_back("COUNTIFS($B$1:$B$100000, " + std::to_string(i % 365) + ")");
  }
  run(context, parseAll(texts), "10,000 COUNTIFS (one equality) over 100,000 rows");
}

void lookups() {
  constexpr int rows = 10'000;
  TableContext context;
  for (int r = 0; r < rows; ++r) {
    // Keys in a shuffled order, so neither search is helped by sorted data.
    context.cells.append(r, 0, CellValue::number(Decimal(static_cast<std::int64_t>(r) * 7919 % rows)));
    context.cells.append(r, 1, CellValue::text("value" + std::to_string(r)));
  }
  std::vector<std::string> xlookups;
  std::vector<std::string> matches;
  std::vector<std::string> vlookups;
  for (int i = 0; i < rows; ++i) {
    std::string key = std::to_string(i);
    xlookups.push_back("XLOOKUP(" + key + ", $A$1:$A$10000, $B$1:$B$10000)");
    matches.push_back("MATCH(" + key + ", $A$1:$A$10000, 0)");
    vlookups.push_back("VLOOKUP(" + key + ", $A$1:$B$10000, 2, FALSE)");
  }
  run(context, parseAll(xlookups), "10,000 exact XLOOKUPs into 10,000 rows");
  run(context, parseAll(matches), "10,000 exact MATCHes into 10,000 rows");
  run(context, parseAll(vlookups), "10,000 exact VLOOKUPs into 10,000 rows");
}

}  // namespace

int main() {
  sumIfs();
  lookups();
  return 0;
}
