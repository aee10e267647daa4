#pragma once
// The plan of a recalculation, shared by the full and the incremental
// recalculator: every formula cell of the workbook read (or refused, with
// the reason), the formula cells each one reads, the order that puts every
// formula after the formula cells it reads, and the cells on circular
// references. Internal to core/formula.

#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/formula/Recalculator.h"
#include "core/formula/RectangleIndex.h"

namespace tavlo::planning {

// Resolves sheet names of references, remembering each spelling, so that a
// column of formulas naming one sheet compares names once.
class SheetResolver {
 public:
  explicit SheetResolver(const Workbook& workbook) : workbook_(&workbook) {}

  std::optional<int> operator()(const std::string& name) {
    auto found = cache_.find(name);
    if (found != cache_.end()) return found->second;
    std::optional<int> index;
    if (auto position = workbook_->sheetIndex(name)) index = static_cast<int>(*position);
    cache_.emplace(name, index);
    return index;
  }

 private:
  const Workbook* workbook_;
  std::unordered_map<std::string, std::optional<int>> cache_;
};

// The first reason a parsed formula cannot be evaluated, or none.
std::optional<std::string> firstUnsupported(const FormulaTree& tree, SheetResolver& resolveSheet);

// The formula cells of one sheet by column, each column's rows ascending.
struct FormulaColumns {
  std::map<int, std::vector<std::pair<int, std::uint32_t>>> columns;  // column -> (row, formula id)
};

struct PlannedFormula {
  FormulaLocation location;
  FormulaOffset offset;                     // from the cell its tree was read at
  std::shared_ptr<const FormulaTree> tree;  // null when refused
  std::string reason;                       // why it was refused
  // The cell's formula as the last run left it, so the next plan can tell
  // whether its text changed. Held, so no other formula can take its address.
  Ref<const CellFormula> formula;
};

// Whether two formulas read the same at one cell: the same text, written for
// the same anchor (an array formula is refused either way).
inline bool readsTheSame(const CellFormula& a, const CellFormula& b) {
  return &a == &b || (a.source == b.source && a.anchor == b.anchor && !a.arrayRange && !b.arrayRange);
}

// Parses formulas while the plan is built, sharing one tree between formulas
// that differ only by where they stand: a column of =A1*2, =A2*2, ... is
// read once and evaluated with each cell's offset, the way a filled-down
// formula is one formula. The key is the token sequence with relative
// references written relative to the formula's own cell.
//
// Direct-mapped and bounded: a key takes the slot its hash names, replacing
// what was there, so millions of distinct formulas cost no extra memory and
// no rehashing. Syntax errors are not shared: their text may name positions.
class ParseCache {
 public:
  // Grows (emptied) toward one slot per formula cell, up to its bound.
  void reserve(std::size_t cells) {
    std::size_t size = std::max<std::size_t>(slots_.size(), 16);
    while (size < cells && size < maxSlots) size *= 2;
    if (size != slots_.size()) slots_.assign(size, Slot{});
  }
  void clear() { slots_.assign(slots_.size(), Slot{}); }
  // Group formulas are remembered by identity for one plan only.
  void beginPlan() { groups_.clear(); }
  // Formula texts tokenized so far.
  std::int64_t textsRead() const { return textsRead_; }

  // A cell of a filled-down group: the group's formula is planned once, at
  // its anchor, and every cell reads that tree at its own offset, as the
  // cell's own text (the anchor's moved there) would be read. The reader
  // gives a cell a group's formula only where moving the text writes no
  // "#REF!" and its text either parses or cannot be tokenized at all.
  void planShared(const CellFormula& formula, PlannedFormula& planned, SheetResolver& resolveSheet) {
    auto [found, inserted] = groups_.try_emplace(&formula);
    PlannedFormula& anchored = found->second;
    if (inserted) {
      anchored.location = {planned.location.sheet, *formula.anchor};
      plan(formula.source, anchored, resolveSheet);
    }
    const CellAddress at = planned.location.address;
    planned.tree = anchored.tree;
    planned.reason = anchored.reason;
    planned.offset = {anchored.offset.rows + (at.row - formula.anchor->row),
                      anchored.offset.columns + (at.column - formula.anchor->column)};
  }

  void plan(std::string_view text, PlannedFormula& formula, SheetResolver& resolveSheet) {
    ++textsRead_;
    if (auto failure = FormulaToken::tokenize(text, tokens_)) {
      formula.reason = RecalcPlan::unreadableReason(*failure);
      return;
    }
    CellAddress at = formula.location.address;
    buildKey(text, at);
    Slot& slot = slots_[std::hash<std::string_view>{}(key_) & (slots_.size() - 1)];
    if (slot.used && slot.key == key_) {
      formula.tree = slot.tree;
      formula.reason = slot.reason;
      formula.offset = {at.row - slot.anchor.row, at.column - slot.anchor.column};
      return;
    }
    auto tree = FormulaTree::parse(tokens_, text);
    if (!tree) {
      formula.reason = RecalcPlan::unreadableReason(tree.error());
      return;
    }
    if (auto reason = firstUnsupported(*tree, resolveSheet)) {
      formula.reason = std::move(*reason);
    } else {
      formula.tree = std::make_shared<const FormulaTree>(std::move(*tree));
    }
    slot.used = true;
    slot.key = key_;
    slot.anchor = at;
    slot.tree = formula.tree;
    slot.reason = formula.reason;
  }

 private:
  static constexpr std::size_t maxSlots = 8192;
  struct Slot {
    bool used = false;
    std::string key;
    CellAddress anchor;
    std::shared_ptr<const FormulaTree> tree;
    std::string reason;
  };

  void appendInt(int value) { key_.append(reinterpret_cast<const char*>(&value), sizeof value); }

  void appendPoint(const ReferencePoint& point, CellAddress at) {
    key_ += static_cast<char>((point.row ? 1 : 0) | (point.column ? 2 : 0) | (point.rowAbsolute ? 4 : 0) |
                              (point.columnAbsolute ? 8 : 0));
    if (point.row) appendInt(point.rowAbsolute ? *point.row : *point.row - at.row);
    if (point.column) appendInt(point.columnAbsolute ? *point.column : *point.column - at.column);
  }

  // Every token as its kind and text (length first, so no text can imitate
  // another sequence); references as sheet and relative or absolute parts.
  void buildKey(std::string_view text, CellAddress at) {
    key_.clear();
    for (const FormulaToken& token : tokens_) {
      key_ += static_cast<char>(token.kind);
      if (token.kind == FormulaToken::Kind::reference) {
        const ReferenceToken& reference = token.reference();
        appendInt(reference.sheet ? static_cast<int>(reference.sheet->size()) : -1);
        if (reference.sheet) key_ += *reference.sheet;
        appendPoint(reference.start, at);
        key_ += reference.end ? '\1' : '\0';
        if (reference.end) appendPoint(*reference.end, at);
      } else {
        std::string_view piece = text.substr(token.range.begin, token.range.end - token.range.begin);
        appendInt(static_cast<int>(piece.size()));
        key_ += piece;
      }
    }
  }

  std::vector<FormulaToken> tokens_;
  std::string key_;
  std::vector<Slot> slots_;
  std::unordered_map<const CellFormula*, PlannedFormula> groups_;
  std::int64_t textsRead_ = 0;
};

class Plan {
 public:
  std::vector<PlannedFormula> formulas;  // in (sheet, row, column) order; the index is the formula id
  std::vector<std::uint32_t> dependencyStart;
  std::vector<std::uint32_t> dependencies;
  std::vector<std::uint32_t> order;
  std::vector<bool> circular;
  // Every accepted formula by the rectangles it reads: their cells are the
  // only ones (besides the used ranges it asks for) its result depends on.
  RectangleIndex<std::uint32_t> readers;

  // `previous`, when given, is the plan of the last run over a workbook with
  // the same sheets: formulas whose text did not change keep their reading.
  Plan(const Workbook& workbook, ParseCache& cache, const Plan* previous)
      : workbook_(workbook), resolveSheet_(workbook) {
    cache.beginPlan();
    collect(cache, previous);
    cache.beginPlan();
    collectDependencies();
    orderFormulas();
    assert(orderIsSound());
  }

  // The id of the formula at a location, or none.
  std::optional<std::uint32_t> find(const FormulaLocation& location) const {
    auto found =
        std::lower_bound(formulas.begin(), formulas.end(), location,
                         [](const PlannedFormula& f, const FormulaLocation& l) { return f.location < l; });
    if (found == formulas.end() || found->location != location) return std::nullopt;
    return static_cast<std::uint32_t>(found - formulas.begin());
  }

 private:
  const Workbook& workbook_;
  SheetResolver resolveSheet_;
  std::vector<FormulaColumns> index_;

  void collect(ParseCache& cache, const Plan* previous) {
    // Both plans list formulas in location order, so one cursor finds the
    // previous reading of each cell.
    std::size_t cursor = 0;
    auto keptReading = [&](const CellFormula& formula, PlannedFormula& planned) {
      if (!previous) return false;
      const std::vector<PlannedFormula>& before = previous->formulas;
      while (cursor < before.size() && before[cursor].location < planned.location) ++cursor;
      if (cursor == before.size() || before[cursor].location != planned.location) return false;
      const PlannedFormula& old = before[cursor];
      if (!old.formula || !readsTheSame(*old.formula, formula)) return false;
      planned.offset = old.offset;
      planned.tree = old.tree;
      planned.reason = old.reason;
      return true;
    };
    index_.resize(workbook_.sheetCount());
    for (std::size_t sheet = 0; sheet < workbook_.sheetCount(); ++sheet) {
      FormulaColumns& columns = index_[sheet];
      workbook_.sheet(sheet).cells.forEach([&](CellAddress address, const Cell& cell) {
        const CellFormula* formula = cell.formula();
        if (!formula) return;
        auto id = static_cast<std::uint32_t>(formulas.size());
        columns.columns[address.column].emplace_back(address.row, id);
        PlannedFormula planned{{static_cast<int>(sheet), address}, {}, nullptr, {}, cell.sharedFormula()};
        if (formula->arrayRange) {
          planned.reason = "array formulas are not supported yet";
        } else if (keptReading(*formula, planned)) {
          // Read before, and the text did not change.
        } else if (formula->isShared()) {
          cache.planShared(*formula, planned, resolveSheet_);
        } else {
          cache.plan(formula->source, planned, resolveSheet_);
        }
        formulas.push_back(std::move(planned));
      });
    }
  }

  void addCellsIn(int sheet, const CellRange& rectangle) {
    if (sheet < 0 || static_cast<std::size_t>(sheet) >= index_.size()) return;
    const auto& columns = index_[sheet].columns;
    // Columns ascending, so the search order (and with it the circular set)
    // never depends on how a container happens to hash.
    for (auto column = columns.lower_bound(rectangle.start().column);
         column != columns.end() && column->first <= rectangle.end().column; ++column) {
      const auto& rows = column->second;
      auto row =
          std::lower_bound(rows.begin(), rows.end(), std::pair<int, std::uint32_t>{rectangle.start().row, 0});
      for (; row != rows.end() && row->first <= rectangle.end().row; ++row)
        dependencies.push_back(row->second);
    }
  }

  void collectDependencies() {
    dependencyStart.reserve(formulas.size() + 1);
    std::vector<RecalcPlan::ResizedRead> resized;
    for (const PlannedFormula& formula : formulas) {
      dependencyStart.push_back(static_cast<std::uint32_t>(dependencies.size()));
      if (!formula.tree) continue;
      const FormulaTree& tree = *formula.tree;
      resized = RecalcPlan::resizedReads(tree, formula.offset);
      // The nodes of a tree are stored in the order they are written, so this
      // walks references left to right as a depth-first walk would.
      const auto& nodes = tree.nodes();
      for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != FormulaNode::Kind::reference) continue;
        const ReferenceToken& reference = nodes[i].reference();
        int sheet = formula.location.sheet;
        if (reference.sheet) {
          auto found = resolveSheet_(*reference.sheet);
          if (!found) continue;
          sheet = *found;
        }
        auto id = static_cast<std::uint32_t>(&formula - formulas.data());
        CellRange bounds = reference.bounds(formula.offset.rows, formula.offset.columns);
        addCellsIn(sheet, bounds);
        readers.add(sheet, bounds, id);
        for (const auto& read : resized) {
          if (read.node != i) continue;
          addCellsIn(sheet, read.rectangle);
          readers.add(sheet, read.rectangle, id);
        }
      }
    }
    dependencyStart.push_back(static_cast<std::uint32_t>(dependencies.size()));
    // Here, within the run that planned, rather than in the first edit after it.
    readers.arrange();
  }

  // Iterative depth-first search in location order; post-order gives the
  // evaluation order, and every edge back into the search path marks the
  // path from that cell to the top as circular.
  void orderFormulas() {
    enum : std::uint8_t { unmarked, visiting, done };
    std::vector<std::uint8_t> marks(formulas.size(), unmarked);
    circular.assign(formulas.size(), false);
    order.reserve(formulas.size());
    struct Frame {
      std::uint32_t id;
      std::uint32_t next;
    };
    std::vector<Frame> stack;
    for (std::uint32_t start = 0; start < formulas.size(); ++start) {
      if (!formulas[start].tree || marks[start] != unmarked) continue;
      marks[start] = visiting;
      stack.push_back({start, dependencyStart[start]});
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < dependencyStart[top.id + 1]) {
          std::uint32_t dependency = dependencies[top.next++];
          if (marks[dependency] == done) continue;
          if (marks[dependency] == visiting) {
            for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
              circular[frame->id] = true;
              if (frame->id == dependency) break;
            }
            continue;
          }
          marks[dependency] = visiting;
          stack.push_back({dependency, dependencyStart[dependency]});
        } else {
          marks[top.id] = done;
          order.push_back(top.id);
          stack.pop_back();
        }
      }
    }
  }

  // What evaluation in order relies on, checked in debug builds: every
  // formula with a reading is in the order once, and each one not on a
  // circular reference comes after every formula cell it reads, so it reads
  // their new values. Costs one pass over the dependencies.
  bool orderIsSound() const {
    constexpr auto absent = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> position(formulas.size(), absent);
    for (std::uint32_t k = 0; k < order.size(); ++k) {
      if (order[k] >= formulas.size() || position[order[k]] != absent) return false;
      position[order[k]] = k;
    }
    for (std::uint32_t id = 0; id < formulas.size(); ++id) {
      if (position[id] == absent) {
        if (formulas[id].tree) return false;
        continue;
      }
      if (circular[id]) continue;
      for (std::uint32_t k = dependencyStart[id]; k < dependencyStart[id + 1]; ++k)
        if (position[dependencies[k]] >= position[id]) return false;
    }
    return true;
  }
};

}  // namespace tavlo::planning
