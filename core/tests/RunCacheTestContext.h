#pragma once
// A test context that keeps memo slots and area memos for a run, as
// recalculation does, so functions take the paths they take inside a
// recalculation.

#include <memory>
#include <utility>
#include <vector>

#include "FormulaTestContext.h"
#include "core/formula/AreaMemos.h"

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
  AreaMemos* areaMemos() const override { return &memos_; }

 private:
  mutable std::vector<std::pair<RunCacheKey, std::unique_ptr<std::shared_ptr<void>>>> slots_;
  mutable AreaMemos memos_;
};

}  // namespace tavlo::testing
