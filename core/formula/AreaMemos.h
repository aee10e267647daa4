#pragma once
// Memos that functions keep over one area of a sheet, each made from the
// values in that area alone: an index of a lookup column, the values of a
// criteria range. A memo is built on the area's second use in a run, so a
// pattern that reads a new area in every formula (running totals over $A$1:A2,
// $A$1:A3, ...) never builds one, and all memos together cover at most
// `cellBudget` cells. The editing session keeps them from run to run: a memo
// goes as soon as a cell of its area changes value, unless it can take the
// change in (Patchable: it notes the cell and is brought up to date on its
// next use), and all go when the sheets change, so a memo always describes
// the values its area holds.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/formula/Evaluator.h"
#include "core/formula/RectangleIndex.h"

namespace tavlo {

class AreaMemos {
 public:
  // Cells all memos may cover together, in one run and across runs.
  static constexpr std::int64_t cellBudget = 8'000'000;

  // A memo that a changed cell of its area need not end.
  class Patchable {
   public:
    virtual ~Patchable() = default;
    // Notes that the cell changed value, to be taken in on the memo's next
    // use; false when the memo cannot, and goes.
    virtual bool note(int row, int column) = 0;
  };

  // The memo of `tag` (the address of a static of the function that owns the
  // memo, which knows its type) and `detail` for `area`: the kept one, or one
  // made by `build()` when the area is used for the second time in this run
  // (with `firstUse`, the first time) and the budget allows; null otherwise.
  // A memo whose type is Patchable takes changed cells in.
  template <class Build>
  void* memo(const void* tag, const Area& area, Build&& build, std::string detail = {},
             bool firstUse = false) {
    Key key{tag, area, std::move(detail)};
    if (void* kept = use(key)) return kept;
    if ((!secondUse(key) && !firstUse) || !makeRoom(area.range.cellCount())) return nullptr;
    auto value = build();
    Patchable* patchable = nullptr;
    if constexpr (std::is_base_of_v<Patchable, typename decltype(value)::element_type>)
      patchable = value.get();
    return keep(std::move(key), std::move(value), patchable);
  }

  // A new run: every area counts as unused again, the memos stay.
  void beginRun();
  // The run ended: what it noted of areas used once goes.
  void endRun();
  // The value of a cell changed: the memos over areas that hold it go.
  void cellChanged(int sheet, int row, int column);
  // Everything goes (the sheets changed).
  void clear();

  // Cells the memos cover.
  std::int64_t cells() const { return cells_; }
  // Memos built in this run, and memos of earlier runs used in this one.
  std::int64_t builtInRun() const { return builtInRun_; }
  std::int64_t reusedInRun() const { return reusedInRun_; }

 private:
  struct Key {
    const void* tag;
    Area area;
    std::string detail;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Memo {
    std::shared_ptr<void> value;
    std::uint64_t builtRun;
    std::uint64_t usedRun;
    Patchable* patchable = nullptr;
  };
  void* use(const Key& key);
  bool secondUse(const Key& key);
  bool makeRoom(std::int64_t cells);
  void* keep(Key key, std::shared_ptr<void> value, Patchable* patchable);
  void forget(std::unordered_map<Key, Memo, KeyHash>::iterator memo);
  void file(const Key& key);
  void refile();

  std::unordered_map<Key, Memo, KeyHash> memos_;
  std::unordered_set<Key, KeyHash> usedOnce_;  // areas used once in this run, without a memo
  // The keys of the memos by the cells of their areas. Keys whose memo went
  // stay until they are filed again.
  RectangleIndex<Key> filed_;
  std::int64_t cells_ = 0;
  std::int64_t runCells_ = 0;  // cells of the memos this run built or used: they cannot give way
  std::uint64_t run_ = 0;
  std::int64_t builtInRun_ = 0;
  std::int64_t reusedInRun_ = 0;
};

// A column of values kept in the area memos (a range's values, an array's
// elements), which notes the cells that change, to be taken in by its owner
// on its next use; past `maxChanged` of them it goes.
struct KeptColumn : AreaMemos::Patchable {
  static constexpr std::size_t maxChanged = 256;

  std::vector<CellValue> values;
  std::vector<CellAddress> changed;

  bool note(int row, int column) override;
};

}  // namespace tavlo
