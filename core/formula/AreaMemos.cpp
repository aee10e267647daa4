#include "core/formula/AreaMemos.h"

#include <algorithm>

#include "platform/Hash.h"

namespace tavlo {

std::size_t AreaMemos::KeyHash::operator()(const Key& key) const {
  std::size_t seed = std::hash<const void*>{}(key.tag);
  hashCombine(seed, static_cast<std::uint32_t>(key.area.sheet));
  hashCombine(seed, std::hash<CellRange>{}(key.area.range));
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
  sheets_.clear();
  filedKeys_ = 0;
  cells_ = 0;
  runCells_ = 0;
}

const void* AreaMemos::use(const Key& key) {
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

const void* AreaMemos::keep(const Key& key, std::shared_ptr<void> value) {
  const void* kept = value.get();
  memos_.insert_or_assign(key, Memo{std::move(value), run_, run_});
  cells_ += key.area.range.cellCount();
  runCells_ += key.area.range.cellCount();
  ++builtInRun_;
  file(key);
  if (filedKeys_ > 2 * memos_.size() * maxListedColumns + 1024) refile();
  return kept;
}

void AreaMemos::forget(std::unordered_map<Key, Memo, KeyHash>::iterator memo) {
  cells_ -= memo->first.area.range.cellCount();
  if (memo->second.usedRun == run_) runCells_ -= memo->first.area.range.cellCount();
  memos_.erase(memo);
}

void AreaMemos::file(const Key& key) {
  if (key.area.sheet < 0) return;  // names no sheet: no cell of it can change
  if (sheets_.size() <= static_cast<std::size_t>(key.area.sheet)) sheets_.resize(key.area.sheet + 1);
  SheetKeys& keys = sheets_[key.area.sheet];
  const CellRange& range = key.area.range;
  if (range.columnCount() > maxListedColumns) {
    keys.wide.push_back(key);
    ++filedKeys_;
    return;
  }
  for (int column = range.start().column; column <= range.end().column; ++column) {
    keys.columns[column].push_back(key);
    ++filedKeys_;
  }
}

// Makes the lists again from the memos there are, dropping the keys of the
// memos that went.
void AreaMemos::refile() {
  sheets_.clear();
  filedKeys_ = 0;
  for (const auto& [key, memo] : memos_) file(key);
}

void AreaMemos::cellChanged(int sheet, int row, int column) {
  if (memos_.empty() || sheet < 0 || static_cast<std::size_t>(sheet) >= sheets_.size()) return;
  const SheetKeys& keys = sheets_[sheet];
  const CellAddress cell(row, column);
  auto forgetHolding = [&](const std::vector<Key>& list) {
    for (const Key& key : list) {
      if (!key.area.range.contains(cell)) continue;
      if (auto memo = memos_.find(key); memo != memos_.end()) forget(memo);
    }
  };
  if (auto found = keys.columns.find(column); found != keys.columns.end()) forgetHolding(found->second);
  forgetHolding(keys.wide);
}

}  // namespace tavlo
