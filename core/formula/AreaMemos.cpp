#include "core/formula/AreaMemos.h"

#include <algorithm>

#include "platform/Hash.h"

namespace tavlo {

std::size_t AreaMemos::KeyHash::operator()(const Key& key) const {
  std::size_t seed = std::hash<const void*>{}(key.tag);
  hashCombine(seed, static_cast<std::uint32_t>(key.area.sheet));
  hashCombine(seed, std::hash<CellRange>{}(key.area.range));
  hashCombine(seed, std::hash<std::string>{}(key.detail));
  return seed;
}

void AreaMemos::beginRun() {
  ++run_;
  runCells_ = 0;
  usedOnce_.clear();
  builtInRun_ = 0;
  reusedInRun_ = 0;
}

void AreaMemos::endRun() {
  usedOnce_ = {};
}

void AreaMemos::clear() {
  memos_.clear();
  usedOnce_.clear();
  filed_.clear();
  cells_ = 0;
  runCells_ = 0;
}

void* AreaMemos::use(const Key& key) {
  auto found = memos_.find(key);
  if (found == memos_.end()) return nullptr;
  Memo& memo = found->second;
  if (memo.usedRun != run_) {
    memo.usedRun = run_;
    runCells_ += key.area.range.cellCount();
    if (memo.builtRun != run_) ++reusedInRun_;
  }
  return memo.value.get();
}

bool AreaMemos::secondUse(const Key& key) {
  return !usedOnce_.insert(key).second;
}

// Memos that this run has not used give way, the longest unused first; the
// run's own memos never do, so a run's memos stay within the budget as
// they always did.
bool AreaMemos::makeRoom(std::int64_t cells) {
  if (cells_ + cells <= cellBudget) return true;
  // Only idle memos can give way: when even all of them would not make room,
  // none is looked at (this is asked on every further use of an area).
  if (runCells_ + cells > cellBudget) return false;
  std::vector<std::unordered_map<Key, Memo, KeyHash>::iterator> idle;
  for (auto memo = memos_.begin(); memo != memos_.end(); ++memo) {
    if (memo->second.usedRun != run_) idle.push_back(memo);
  }
  std::sort(idle.begin(), idle.end(),
            [](const auto& a, const auto& b) { return a->second.usedRun < b->second.usedRun; });
  for (auto memo : idle) {
    if (cells_ + cells <= cellBudget) break;
    forget(memo);
  }
  return cells_ + cells <= cellBudget;
}

void* AreaMemos::keep(Key key, std::shared_ptr<void> value, Patchable* patchable) {
  void* kept = value.get();
  cells_ += key.area.range.cellCount();
  runCells_ += key.area.range.cellCount();
  ++builtInRun_;
  file(key);
  memos_.insert_or_assign(std::move(key), Memo{std::move(value), run_, run_, patchable});
  if (filed_.entries() > 2 * memos_.size() * RectangleIndex<Key>::maxListedColumns + 1024) refile();
  return kept;
}

void AreaMemos::forget(std::unordered_map<Key, Memo, KeyHash>::iterator memo) {
  cells_ -= memo->first.area.range.cellCount();
  if (memo->second.usedRun == run_) runCells_ -= memo->first.area.range.cellCount();
  memos_.erase(memo);
}

void AreaMemos::file(const Key& key) {
  filed_.add(key.area.sheet, key.area.range, key);
}

// Makes the lists again from the memos there are, dropping the keys of the
// memos that went.
void AreaMemos::refile() {
  filed_.clear();
  for (const auto& [key, memo] : memos_) file(key);
}

void AreaMemos::cellChanged(int sheet, int row, int column) {
  if (memos_.empty()) return;
  // Forgetting while visiting is safe: the index holds keys, not memos.
  filed_.forEachHolding(sheet, row, column, [&](const Key& key) {
    auto memo = memos_.find(key);
    if (memo == memos_.end()) return;
    if (Patchable* patchable = memo->second.patchable; patchable && patchable->note(row, column)) return;
    forget(memo);
  });
}

bool KeptColumn::note(int row, int column) {
  if (changed.size() >= maxChanged) return false;
  changed.emplace_back(row, column);
  return true;
}

}  // namespace tavlo
