#pragma once
// Memos that functions keep over an area for the length of one recalculation
// run (an index of a lookup table, the values of a criteria range). A memo is
// built only on the second use of the same area, so a pattern that reads a
// new area in every cell (running totals over $A$1:A2, $A$1:A3, ...) never
// builds one, and all memos of a run together cover a bounded number of
// cells; beyond that the functions walk the area as without a memo.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/formula/Evaluator.h"

namespace tavlo {

// Cells all memos of one run may cover together.
inline constexpr std::int64_t runMemoCellBudget = 8'000'000;

// Marks shared by every kind of memo (one address for the whole program, not
// one per template instance), so that all memos draw on one budget.
namespace runMemoMarks {
inline const int seen = 0;
inline const int budget = 0;
}  // namespace runMemoMarks

// The memo of type T for (tag, area), built by `build()` when the area is
// used for the second time in this run; null while there is none (no run
// cache, first use, budget spent).
template <class T, class Build>
const T* runMemo(const EvaluationContext& context, const void* tag, const Area& area, Build&& build) {
  const int& seenMark = runMemoMarks::seen;
  const int& budgetTag = runMemoMarks::budget;
  std::shared_ptr<void>* slot = context.runCache(RunCacheKey{tag, area, 0});
  if (!slot) return nullptr;
  if (!*slot) {
    // First use: remember the area without owning anything.
    *slot = std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<int*>(&seenMark));
    return nullptr;
  }
  if (slot->get() != &seenMark) return static_cast<const T*>(slot->get());
  std::shared_ptr<void>* budgetSlot = context.runCache(RunCacheKey{&budgetTag, Area{-1, CellRange()}, 0});
  if (!*budgetSlot) *budgetSlot = std::make_shared<std::int64_t>(0);
  auto* spent = static_cast<std::int64_t*>(budgetSlot->get());
  std::int64_t cells = area.range.cellCount();
  if (*spent + cells > runMemoCellBudget) return nullptr;
  *spent += cells;
  std::shared_ptr<T> memo = build();
  *slot = memo;
  return memo.get();
}

// What a walk down an area from its top row has gathered, kept at the last
// rows of the areas already walked in a run. Growing ranges ($A$1:A2,
// $A$1:A3, ...) share their top row: each continues the walk of the longest
// shorter one, meeting the cells in the order a walk from the top meets them.
template <class State>
class GrowingWalk {
 public:
  // The state at `lastRow`: that of the nearest row walked at or above it,
  // continued by `extend(state, fromRow)` down to `lastRow`, and kept.
  template <class Extend>
  State at(int firstRow, int lastRow, Extend&& extend) {
    auto after =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), lastRow,
                         [](int row, const Checkpoint& checkpoint) { return row < checkpoint.lastRow; });
    State state;
    int from = firstRow;
    if (after != checkpoints_.begin()) {
      const Checkpoint& before = *(after - 1);
      if (before.lastRow == lastRow) return before.state;
      state = before.state;
      from = before.lastRow + 1;
    }
    extend(state, from);
    checkpoints_.insert(after, Checkpoint{lastRow, state});
    return state;
  }

 private:
  struct Checkpoint {
    int lastRow;
    State state;
  };
  std::vector<Checkpoint> checkpoints_;  // ascending by last row
};

}  // namespace tavlo
