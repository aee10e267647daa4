#include "core/formula/IncrementalRecalculator.h"

#include <algorithm>
#include <cassert>

#include "core/formula/RecalcPlanning.h"
#include "platform/Hash.h"

namespace tavlo {

using planning::ParseCache;
using planning::Plan;
using planning::PlannedFormula;

namespace {

const CellValue& emptyValue() {
  static const CellValue empty;
  return empty;
}

// The formulas that results give the cells of filled-down groups, made once
// per group formula, status and saved result in a run, so a group keeps
// sharing one formula after recalculation.
class GroupVariants {
 public:
  Ref<const CellFormula> variant(const Ref<const CellFormula>& formula, const FormulaStatus& status,
                                 bool cachedInCell) {
    Key key{formula.get(), status.kind(), cachedInCell};
    auto [found, inserted] = variants_.try_emplace(key);
    for (const Variant& variant : found->second) {
      if (variant.made->status == status) return variant.made;
    }
    CellFormula changed = *formula;
    changed.status = status;
    changed.cachedInCell = cachedInCell;
    // The formula it came from is held, so no other can take its address.
    found->second.push_back({formula, Ref<const CellFormula>::make(std::move(changed))});
    return found->second.back().made;
  }

 private:
  struct Key {
    const CellFormula* formula;
    FormulaStatus::Kind status;
    bool cachedInCell;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::size_t seed = std::hash<const void*>{}(key.formula);
      hashCombine(seed, static_cast<std::uint64_t>(key.status));
      hashCombine(seed, key.cachedInCell);
      return seed;
    }
  };
  struct Variant {
    Ref<const CellFormula> from;
    Ref<const CellFormula> made;
  };
  std::unordered_map<Key, std::vector<Variant>, KeyHash> variants_;
};

// Writes a formula cell's new value and status, unless both are unchanged:
// an untouched cell keeps its storage shared with other copies of the workbook.
// A group's cell keeps the group's text; once its value is no longer the one
// read with it, the saved result is no longer kept (a group's formula is
// refused or accepted as a whole, so a calculated one never falls back on it).
// The planned formula remembers the formula the cell holds afterwards.
// Returns whether the cell's value changed.
bool store(Workbook& workbook, PlannedFormula& planned, CellValue value, FormulaStatus status,
           GroupVariants& variants) {
  const FormulaLocation& location = planned.location;
  const Cell* cell = workbook.sheet(location.sheet).cells.find(location.address.row, location.address.column);
  if (!cell || !cell->hasFormula()) return false;
  const bool valueChanged = !(cell->value == value);
  if (!valueChanged && cell->formula()->status == status) return false;
  Cell updated = *cell;
  if (cell->formula()->isShared()) {
    const bool cachedInCell = cell->formula()->cachedInCell && !valueChanged;
    updated.setSharedFormula(variants.variant(cell->sharedFormula(), status, cachedInCell));
  } else {
    updated.setFormulaStatus(std::move(status));
  }
  updated.value = std::move(value);
  planned.formula = updated.sharedFormula();
  workbook.mutableSheet(location.sheet)
      .cells.set(location.address.row, location.address.column, std::move(updated));
  return valueChanged;
}

// The value a formula's result gives its cell: areas intersected, empty 0.
CellValue cellResult(const Evaluator& evaluator, const EvalValue& result) {
  CellValue value = evaluator.scalar(result);
  if (value.isEmpty()) return CellValue::number(Decimal());
  return value;
}

bool sameFrame(const Workbook& a, const Workbook& b) {
  if (a.dateSystem != b.dateSystem || a.sheetCount() != b.sheetCount()) return false;
  for (std::size_t i = 0; i < a.sheetCount(); ++i) {
    if (a.sheet(i).name != b.sheet(i).name) return false;
  }
  return true;
}

}  // namespace

struct IncrementalRecalculator::Kept {
  ParseCache parseCache;
  AreaMemos memos;
  std::optional<Workbook> result;  // the workbook as the last run left it
  std::int64_t today = 0;
  std::unique_ptr<Plan> plan;
  RecalcReport report;
  std::vector<std::vector<std::uint32_t>> usedRangeReaders;  // by sheet, ascending
  std::vector<std::uint32_t> dependentStart;                 // formulas reading each formula
  std::vector<std::uint32_t> dependents;
  std::vector<std::uint32_t> orderPosition;  // each formula's place in the plan's order
  // Formulas reached in the run numbered `reachedRun` hold that number, so no
  // run clears marks it did not set.
  std::vector<std::uint32_t> reachedMark;
  std::uint32_t reachedRun = 0;

  void noteUsedRangeReads(const std::vector<std::pair<int, std::uint32_t>>& log) {
    // A full run notes every reader at once; an edit notes a few readers,
    // mostly known already, into lists that may be long: inserting each in
    // place costs less than sorting the whole list again.
    std::vector<std::vector<std::uint32_t>> added(usedRangeReaders.size());
    for (auto [sheet, formula] : log) {
      if (static_cast<std::size_t>(sheet) < added.size()) added[sheet].push_back(formula);
    }
    for (std::size_t sheet = 0; sheet < added.size(); ++sheet) {
      std::vector<std::uint32_t>& readers = usedRangeReaders[sheet];
      if (added[sheet].size() * 8 < readers.size()) {
        for (std::uint32_t formula : added[sheet]) {
          auto place = std::lower_bound(readers.begin(), readers.end(), formula);
          if (place == readers.end() || *place != formula) readers.insert(place, formula);
        }
      } else if (!added[sheet].empty()) {
        readers.insert(readers.end(), added[sheet].begin(), added[sheet].end());
        std::sort(readers.begin(), readers.end());
        readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
      }
    }
  }

  // A new plan for the workbook; refused and circular cells are settled
  // before anything is evaluated, so formulas reading them see the saved
  // value or #CIRC!. With `sameSheets` the kept plan's readings of formulas
  // whose text did not change are taken over; else every text is read again
  // (a refusal may name a sheet).
  void planFully(Workbook& workbook, GroupVariants& variants, bool sameSheets) {
    std::size_t cells = 0;
    for (std::size_t sheet = 0; sheet < workbook.sheetCount(); ++sheet)
      cells += static_cast<std::size_t>(workbook.sheet(sheet).cells.count());
    parseCache.reserve(cells);
    if (!sameSheets) parseCache.clear();
    plan = std::make_unique<Plan>(workbook, parseCache, sameSheets ? plan.get() : nullptr);
    usedRangeReaders.assign(workbook.sheetCount(), {});
    buildDependents();
    orderPosition.assign(plan->formulas.size(), 0);
    for (std::uint32_t k = 0; k < plan->order.size(); ++k) orderPosition[plan->order[k]] = k;
    reachedMark.assign(plan->formulas.size(), 0);
    reachedRun = 0;
    report = {};
    for (std::uint32_t id = 0; id < plan->formulas.size(); ++id) {
      PlannedFormula& formula = plan->formulas[id];
      if (!formula.tree) {
        const Cell* cell = workbook.sheet(formula.location.sheet).cells.find(formula.location.address);
        std::optional<CellValue> saved = cell ? cell->cachedValue() : std::nullopt;
        CellValue value = saved ? std::move(*saved) : CellValue::error(CellError::name());
        if (store(workbook, formula, std::move(value), FormulaStatus::notRecalculated(formula.reason),
                  variants))
          valueChanged(formula.location);
        report.notRecalculated.emplace(formula.location, formula.reason);
        continue;
      }
      ++report.calculated;
      if (plan->circular[id]) {
        if (store(workbook, formula, CellValue::error(CellError::circular()), FormulaStatus::calculated(),
                  variants))
          valueChanged(formula.location);
        report.circular.insert(formula.location);
      }
    }
  }

  struct Changed {
    int sheet;
    int row;
    int column;
  };
  // What an edit changed, against the kept result.
  struct Changes {
    std::vector<Changed> cells;  // cells without a formula whose value changed
    std::vector<int> movedUsedRanges;
    // Whether the changes bound the formulas to evaluate again: false when
    // a formula cell changed (or a formula cell's value is not the one this
    // object left) or very many cells did.
    bool bounded = true;
  };

  // One walk over the cells where `workbook` differs from the kept result
  // with the same frame, skipping every subtree the two still share, so it
  // costs what the edit touched. The area memos over a cell whose value
  // changed go (compared byte for byte, as a memo holds the bytes); all of
  // them go when very many cells changed. Cells that moved count as changed
  // where their values differ, so line edits are covered as well. With
  // `bounding`, the changes are gathered for an incremental run.
  Changes compare(const Workbook& workbook, bool bounding) {
    Changes changes;
    changes.bounded = bounding;
    std::int64_t forgotten = 0;
    for (std::size_t sheet = 0; sheet < workbook.sheetCount(); ++sheet) {
      if (!changes.bounded && memos.cells() == 0) break;
      const auto& before = result->sheet(sheet).cells;
      const auto& after = workbook.sheet(sheet).cells;
      if (before.sharesStorageWith(after)) continue;
      const int index = static_cast<int>(sheet);
      before.forEachDifference(
          after, [&](std::int64_t row, std::int64_t column, const Cell* a, const Cell* b) {
            const CellValue& was = a ? a->value : emptyValue();
            const CellValue& is = b ? b->value : emptyValue();
            if (memos.cells() > 0 && !sameBytes(was, is)) {
              if (++forgotten > maxForgottenCells) {
                memos.clear();
              } else {
                memos.cellChanged(index, static_cast<int>(row), static_cast<int>(column));
              }
            }
            if (changes.bounded) note(changes, index, row, column, a, b);
            return changes.bounded || memos.cells() > 0;
          });
      if (changes.bounded && before.usedRange() != after.usedRange())
        changes.movedUsedRanges.push_back(index);
    }
    return changes;
  }

  static void note(Changes& changes, int sheet, std::int64_t row, std::int64_t column, const Cell* a,
                   const Cell* b) {
    const CellFormula* fa = a ? a->formula() : nullptr;
    const CellFormula* fb = b ? b->formula() : nullptr;
    if (fa || fb) {
      // Only a restyled formula cell is not a change of formulas.
      changes.bounded = fa && fb && (fa == fb || *fa == *fb) && a->value == b->value;
      return;
    }
    if ((a ? a->value : emptyValue()) == (b ? b->value : emptyValue())) return;
    if (static_cast<std::int64_t>(changes.cells.size()) >= maxChangedCells) {
      changes.bounded = false;
      return;
    }
    changes.cells.push_back({sheet, static_cast<int>(row), static_cast<int>(column)});
  }

  // The formulas to evaluate again, in plan order: the readers of every
  // changed cell and of every used range that moved, and everything reading
  // those. Costs what they reach, not what the plan holds.
  std::vector<std::uint32_t> reachedFormulas(const Changes& changes) {
    if (++reachedRun == 0) {
      std::fill(reachedMark.begin(), reachedMark.end(), 0);
      reachedRun = 1;
    }
    std::vector<std::uint32_t> reached;
    auto mark = [&](std::uint32_t formula) {
      if (reachedMark[formula] == reachedRun) return;
      reachedMark[formula] = reachedRun;
      reached.push_back(formula);
    };
    for (const Changed& cell : changes.cells)
      plan->readers.forEachHolding(cell.sheet, cell.row, cell.column, mark);
    for (int sheet : changes.movedUsedRanges) {
      for (std::uint32_t formula : usedRangeReaders[sheet]) mark(formula);
    }
    for (std::size_t next = 0; next < reached.size(); ++next) {
      const std::uint32_t formula = reached[next];
      for (std::uint32_t k = dependentStart[formula]; k < dependentStart[formula + 1]; ++k)
        mark(dependents[k]);
    }
    std::sort(reached.begin(), reached.end(),
              [&](std::uint32_t a, std::uint32_t b) { return orderPosition[a] < orderPosition[b]; });
    assert(reachedIsSound(reached));
    return reached;
  }

  // Checked in debug builds: the formulas reached are in the plan's order,
  // each once, and every formula reading one of them is reached too, so no
  // reader keeps a value computed from an old one.
  bool reachedIsSound(const std::vector<std::uint32_t>& reached) const {
    for (std::size_t k = 0; k < reached.size(); ++k) {
      const std::uint32_t formula = reached[k];
      if (k > 0 && orderPosition[reached[k - 1]] >= orderPosition[formula]) return false;
      for (std::uint32_t d = dependentStart[formula]; d < dependentStart[formula + 1]; ++d)
        if (reachedMark[dependents[d]] != reachedRun) return false;
    }
    return true;
  }

  void valueChanged(const FormulaLocation& location) {
    memos.cellChanged(location.sheet, location.address.row, location.address.column);
  }

  // More changed cells than this forget every memo at once.
  static constexpr std::int64_t maxForgottenCells = 100'000;

  static bool sameBytes(const CellValue& a, const CellValue& b) {
    if (!(a == b)) return false;
    const std::string* text = a.asText();
    return !text || *text == *b.asText();
  }

  void buildDependents() {
    const std::size_t n = plan->formulas.size();
    dependentStart.assign(n + 1, 0);
    for (std::uint32_t d : plan->dependencies) ++dependentStart[d + 1];
    for (std::size_t i = 0; i < n; ++i) dependentStart[i + 1] += dependentStart[i];
    dependents.resize(plan->dependencies.size());
    std::vector<std::uint32_t> fill(dependentStart.begin(), dependentStart.end() - 1);
    for (std::uint32_t f = 0; f < n; ++f) {
      for (std::uint32_t k = plan->dependencyStart[f]; k < plan->dependencyStart[f + 1]; ++k)
        dependents[fill[plan->dependencies[k]]++] = f;
    }
  }
};

IncrementalRecalculator::IncrementalRecalculator() : kept_(std::make_unique<Kept>()) {}
IncrementalRecalculator::~IncrementalRecalculator() = default;
IncrementalRecalculator::IncrementalRecalculator(IncrementalRecalculator&&) noexcept = default;
IncrementalRecalculator& IncrementalRecalculator::operator=(IncrementalRecalculator&&) noexcept = default;

void IncrementalRecalculator::reset() {
  kept_ = std::make_unique<Kept>();
}

const RecalcReport& IncrementalRecalculator::recalculate(Workbook& workbook, const RecalcOptions& options) {
  if (!kept_) kept_ = std::make_unique<Kept>();  // moved from: starts afresh
  Kept& kept = *kept_;
  const std::int64_t today = Recalculator::todaySerial(workbook, options);

  GroupVariants variants;
  const bool sameSheets = kept.result && sameFrame(*kept.result, workbook);
  kept.memos.beginRun();
  // The formulas to evaluate again, in plan order; none (no entry) means all.
  std::optional<std::vector<std::uint32_t>> reached;
  if (!sameSheets) {
    kept.memos.clear();
  } else {
    const Kept::Changes changes = kept.compare(workbook, kept.plan && kept.today == today);
    if (changes.bounded) reached = kept.reachedFormulas(changes);
  }
  const std::int64_t textsRead = kept.parseCache.textsRead();
  if (!reached) kept.planFully(workbook, variants, sameSheets);
  Plan& plan = *kept.plan;

  RecalcState state(workbook, today, &kept.memos);
  std::vector<std::pair<int, std::uint32_t>> log;
  state.logUsedRanges(&log);
  lastRun_ = {!reached, 0, kept.parseCache.textsRead() - textsRead};
  for (std::uint32_t id : reached ? *reached : plan.order) {
    PlannedFormula& formula = plan.formulas[id];
    if (!formula.tree || plan.circular[id]) continue;
    state.setCurrentFormula(id);
    RecalcContext context(state, formula.location.sheet, formula.location.address);
    Evaluator evaluator(context, formula.offset);
    CellValue value = cellResult(evaluator, evaluator.evaluate(*formula.tree));
    if (store(workbook, formula, std::move(value), FormulaStatus::calculated(), variants))
      kept.valueChanged(formula.location);
    ++lastRun_.evaluated;
  }
  kept.memos.endRun();
  lastRun_.memosBuilt = kept.memos.builtInRun();
  lastRun_.memosReused = kept.memos.reusedInRun();
  kept.noteUsedRangeReads(log);
  kept.result = workbook;
  kept.today = today;
  return kept.report;
}

}  // namespace tavlo
