#pragma once
// A test context that keeps memo slots for a run, as recalculation does, so
// functions take the paths they take inside a recalculation.

#include <memory>
#include <utility>
#include <vector>

#include "FormulaTestContext.h"

namespace tavlo::testing {

class RunCacheTestContext : public FormulaTestContext {
 public:
  std::shared_ptr<void>* runCache(const RunCacheKey& key) const override {
    for (auto& [stored, slot] : slots_) {
      if (stored == key) return slot.get();
    }
    slots_.emplace_back(key, std::make_unique<std::shared_ptr<void>>());
    return slots_.back().second.get();
  }

 private:
  mutable std::vector<std::pair<RunCacheKey, std::unique_ptr<std::shared_ptr<void>>>> slots_;
};

}  // namespace tavlo::testing
