#pragma once
// Building blocks for the recalculation benchmarks: an empty one-sheet
// workbook and cells appended to its grid in row order.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/Recalculator.h"
#include "core/model/Workbook.h"

namespace tavlo::bench {

inline Workbook emptyWorkbook() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sheet1");
  return Workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

inline void putFormula(SparseGrid<Cell>& cells, int row, int column, std::string source) {
  Cell cell;
  cell.setFormula(CellFormula(std::move(source)));
  cells.append(row, column, std::move(cell));
}

// What a run of typed values cost the session's recalculator.
struct TypedValueRuns {
  double meanMs = 0;
  double worstMs = 0;
  double evaluatedPerEdit = 0;
  bool sameAsFull = true;  // the last edit's result equals a full recalculation's
};

// Types `edits` values, `type(k, workbook)` each into a copy of `current` as
// the edit pipeline does, recalculating each incrementally; `current` ends as
// the last edit left it.
template <class Type>
TypedValueRuns runTypedValues(Workbook& current, IncrementalRecalculator& recalculator,
                              const RecalcOptions& options, int edits, Type&& type) {
  TypedValueRuns runs;
  double total = 0;
  std::int64_t evaluated = 0;
  for (int k = 0; k < edits; ++k) {
    Workbook edited = current;
    type(k, edited);
    const auto start = std::chrono::steady_clock::now();
    recalculator.recalculate(edited, options);
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total += took;
    runs.worstMs = std::max(runs.worstMs, took);
    evaluated += recalculator.lastRun().evaluated;
    if (k == edits - 1) {
      Workbook check = edited;
      Recalculator::recalculate(check, options);
      runs.sameAsFull = check == edited;
    }
    current = std::move(edited);
  }
  runs.meanMs = total / edits;
  runs.evaluatedPerEdit = static_cast<double>(evaluated) / edits;
  return runs;
}

}  // namespace tavlo::bench
