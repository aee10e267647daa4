#pragma once

#include <cstdint>
#include <memory>

#include "core/formula/Recalculator.h"

namespace tavlo {

// Recalculation for an editing session: one long-lived object per
// document, called after every edit with the edited copy. It keeps the last
// run's workbook, plan (parsed formulas, dependencies, order), parse cache
// and the record of which formulas asked for which used range. The next run
// compares the workbook with the kept one, skipping everything the two still
// share, and re-evaluates only the formulas that read a changed cell or a
// used range that moved, and the formulas that read those, in plan order:
// the readers are found through an index of the rectangles formulas read, so
// a run costs what the edit reaches, not the number of formulas.
// Anything it cannot bound that way (a formula entered, changed or removed,
// sheets added, renamed or moved, another date system or day, a formula
// cell's value that is not the one this object left, very many changed
// cells) makes the run a full one; a full one over the same sheets still
// keeps the reading of every formula whose text did not change. The area
// memos of functions (lookup indexes, criteria ranges, the values and
// elements SUMPRODUCT reads) are kept too, each until a cell of its area
// changes value (the values and elements take a few changed cells in), all
// of them when the sheets change.
// The cells and the report are always exactly those of
// Recalculator::recalculate on the same workbook.
class IncrementalRecalculator {
 public:
  IncrementalRecalculator();
  ~IncrementalRecalculator();
  IncrementalRecalculator(IncrementalRecalculator&&) noexcept;
  IncrementalRecalculator& operator=(IncrementalRecalculator&&) noexcept;

  // Recalculates `workbook` in place, any workbook: related to the last one
  // given or not (undo, another document), the result is the same. The
  // report stays valid until the next run.
  const RecalcReport& recalculate(Workbook& workbook, const RecalcOptions& options = {});
  // Forgets everything kept; the next run is a full one.
  void reset();

  // What the last run did, for tests and benchmarks.
  struct RunStatistics {
    bool full = true;
    std::int64_t evaluated = 0;    // formulas evaluated
    std::int64_t parsed = 0;       // formula texts read (the others kept their reading)
    std::int64_t memosBuilt = 0;   // area memos (lookup indexes, criteria ranges) built
    std::int64_t memosReused = 0;  // area memos of earlier runs used
  };
  const RunStatistics& lastRun() const { return lastRun_; }

  // More changed cells than this make a run full: finding their readers one
  // by one would cost more than evaluating everything.
  static constexpr std::int64_t maxChangedCells = 10'000;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
  RunStatistics lastRun_;
};

}  // namespace tavlo
