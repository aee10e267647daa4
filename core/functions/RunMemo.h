#pragma once
// What functions keep over areas while a recalculation runs: memos made from
// the values of one area (an index of a lookup table, the values of a
// criteria range), which the editing session keeps from run to run until a
// cell of the area changes (see AreaMemos), and the walks of growing ranges,
// which last one run. Without a memo the functions walk the area.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/formula/AreaMemos.h"
#include "core/formula/Evaluator.h"

namespace tavlo {

// The memo of type T for (tag, area), built by `build()` (a shared_ptr<T>
// made from the values of `area` alone) when the area is used for the second
// time in this run; null while there is none (no memos in this context,
// first use, budget spent).
template <class T, class Build>
const T* runMemo(const EvaluationContext& context, const void* tag, const Area& area, Build&& build) {
  AreaMemos* memos = context.areaMemos();
  if (!memos) return nullptr;
  return static_cast<const T*>(memos->memo(tag, area, [&]() -> std::shared_ptr<void> { return build(); }));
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
