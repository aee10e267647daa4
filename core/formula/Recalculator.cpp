#include "core/formula/Recalculator.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <string_view>
#include <utility>

#include "core/formats/DateSerial.h"
#include "core/formula/FunctionLibrary.h"
#include "core/formula/RectangleIndex.h"
#include "platform/Hash.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

const CellValue& emptyValue() {
  static const CellValue empty;
  return empty;
}

const CellValue& refError() {
  static const CellValue error = CellValue::error(CellError::ref());
  return error;
}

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

constexpr std::string_view acrossSheets = "references across several sheets (Jan:Mar!A1) are not supported";

// A reference point as written: $A$1, B7.
std::string pointText(const ReferencePoint& point) {
  std::string text;
  if (point.column) text += (point.columnAbsolute ? "$" : "") + CellAddress::columnName(*point.column);
  if (point.row) text += (point.rowAbsolute ? "$" : "") + std::to_string(*point.row + 1);
  return text;
}

// Why two references joined by a colon cannot be read, when the join is one
// of the forms people write by mistake or bring from other programs: a range
// over several sheets (Jan:Mar!A1, read as the name Jan, a colon and
// Mar!A1), a range whose ends stand on two sheets, or a range whose end has
// no row (A1:B, read as A1, a colon and the name B).
std::optional<std::string> joinedRangeReason(const FormulaNode& left, const FormulaNode& right) {
  using Kind = FormulaNode::Kind;
  const bool leftBare = left.kind == Kind::name || (left.kind == Kind::reference && !left.reference().sheet &&
                                                    !left.reference().end);
  if (right.kind == Kind::reference && right.reference().sheet) {
    if (leftBare) return std::string(acrossSheets);
    if (left.kind == Kind::reference && left.reference().sheet &&
        !Text::equalsCaseInsensitive(*left.reference().sheet, *right.reference().sheet)) {
      return "a range cannot start on one sheet (" + *left.reference().sheet + ") and end on another (" +
             *right.reference().sheet + ")";
    }
  }
  if (left.kind == Kind::reference && !left.reference().end && right.kind == Kind::name &&
      right.string().size() <= 3 && CellAddress::columnIndex(right.string())) {
    std::string written = pointText(left.reference().start) + ":" + right.string();
    return written + " is not a complete range: its end needs a row, as in A1:B5";
  }
  return std::nullopt;
}

// The places inside an argument of an array reader (SUMPRODUCT) where a
// range is taken element by element, walked from `start`: operands of
// operators and arguments read as one value. `whole` sees each argument a
// function reads whole instead, and stops the walk by returning true.
template <class Whole>
bool walkElementPlaces(const FormulaTree& tree, std::uint32_t start, Whole&& whole,
                       bool (*atReference)(const FormulaNode&)) {
  std::vector<std::uint32_t> work{start};
  while (!work.empty()) {
    const FormulaNode& node = tree.node(work.back());
    work.pop_back();
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
      case Kind::reference:
        if (atReference(node)) return true;
        break;
      case Kind::negate:
      case Kind::unaryPlus:
      case Kind::percent:
        work.push_back(node.first);
        break;
      case Kind::binary:
        work.push_back(node.second);
        work.push_back(node.first);
        break;
      case Kind::call: {
        const FunctionSpec* spec = FunctionLibrary::spec(node.string());
        if (!spec || spec->readsArrays) break;  // another array reader has its own elements
        std::size_t position = 0;
        bool stop = false;
        tree.forEachArgument(node, [&](std::uint32_t argument) {
          if (stop) return;
          if (!spec->readsWhole(position++)) {
            work.push_back(argument);
          } else if (whole(*spec, argument)) {
            stop = true;
          }
        });
        if (stop) return true;
        break;
      }
      default:
        break;
    }
  }
  return false;
}

// A range written with a colon, A1:B9 or A:A, read element by element from `start`.
bool readsRangeByElement(const FormulaTree& tree, std::uint32_t start) {
  return walkElementPlaces(
      tree, start, [](const FunctionSpec&, std::uint32_t) { return false; },
      [](const FormulaNode& node) { return node.reference().end.has_value(); });
}

// Inside SUMPRODUCT a function that reads an argument whole gets a plain
// range there; a range computed element by element (SUM(Qty*2)) cannot be
// handed to it, and reading one row of it instead would show a wrong total.
std::optional<std::string> computedRangeReadWhole(const FormulaTree& tree) {
  for (const FormulaNode& node : tree.nodes()) {
    if (node.kind != FormulaNode::Kind::call) continue;
    const FunctionSpec* spec = FunctionLibrary::spec(node.string());
    if (!spec || !spec->readsArrays) continue;
    std::optional<std::string> reason;
    auto whole = [&](const FunctionSpec& reader, std::uint32_t argument) {
      std::uint32_t inner = argument;
      while (tree.node(inner).kind == FormulaNode::Kind::unaryPlus) inner = tree.node(inner).first;
      if (tree.node(inner).kind == FormulaNode::Kind::reference || !readsRangeByElement(tree, argument))
        return false;
      reason = std::string(reader.name) + " inside " + node.string() +
               " is given a range computed element by element (such as A1:A9*2), which is not supported yet";
      return true;
    };
    bool found = false;
    tree.forEachArgument(node, [&](std::uint32_t argument) {
      if (!found) found = walkElementPlaces(tree, argument, whole, [](const FormulaNode&) { return false; });
    });
    if (reason) return reason;
  }
  return std::nullopt;
}

std::optional<std::string> firstUnsupported(const FormulaTree& tree, SheetResolver& resolveSheet) {
  // Depth-first, each node before its children and children left to right.
  std::vector<std::uint32_t> work{tree.rootIndex()};
  std::vector<std::uint32_t> arguments;
  while (!work.empty()) {
    const FormulaNode& node = tree.node(work.back());
    work.pop_back();
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
      case Kind::reference: {
        const ReferenceToken& reference = node.reference();
        if (reference.sheet && !resolveSheet(*reference.sheet)) {
          // No sheet name holds a colon: 'Jan:Mar'!A1 spans sheets.
          if (reference.sheet->find(':') != std::string::npos) return std::string(acrossSheets);
          return "sheet " + *reference.sheet + " is not in this workbook";
        }
        break;
      }
      case Kind::negate:
      case Kind::unaryPlus:
      case Kind::percent:
        work.push_back(node.first);
        break;
      case Kind::binary:
        work.push_back(node.second);
        work.push_back(node.first);
        break;
      case Kind::call: {
        const std::string& name = node.string();
        const FunctionSpec* spec = FunctionLibrary::spec(name);
        if (!spec) return "function " + name + " is not supported yet";
        if (!spec->accepts(node.argumentCount())) {
          return name + " takes " + std::to_string(spec->minArguments) + " to " +
                 std::to_string(spec->maxArguments) + " arguments, got " +
                 std::to_string(node.argumentCount());
        }
        arguments.clear();
        tree.forEachArgument(node, [&](std::uint32_t argument) { arguments.push_back(argument); });
        work.insert(work.end(), arguments.rbegin(), arguments.rend());
        break;
      }
      case Kind::name:
        return "defined names such as " + node.string() + " are not supported yet";
      case Kind::dynamicRange: {
        const FormulaNode& left = tree.node(node.first);
        const FormulaNode& right = tree.node(node.second);
        if (auto reason = joinedRangeReason(left, right)) return reason;
        if (left.kind == Kind::name || right.kind == Kind::name) {
          // A1:Total joins a defined name, which is what is missing.
          work.push_back(node.second);
          work.push_back(node.first);
          break;
        }
        return std::string("ranges built from functions (A1:INDEX(\u2026)) are not supported yet");
      }
      default:
        break;
    }
  }
  return computedRangeReadWhole(tree);
}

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
bool readsTheSame(const CellFormula& a, const CellFormula& b) {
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

}  // namespace

// --- RecalcState ---------------------------------------------------------------

RecalcState::RecalcState(const Workbook& workbook, std::int64_t todaySerial, AreaMemos* memos)
    : workbook_(&workbook),
      todaySerial_(todaySerial),
      usedRanges_(workbook.sheetCount()),
      memos_(memos ? memos : &ownMemos_) {}

std::optional<int> RecalcState::sheetIndex(std::string_view name) const {
  auto found = sheetNames_.find(name);
  if (found != sheetNames_.end()) return found->second;
  std::optional<int> index;
  if (auto position = workbook_->sheetIndex(name)) index = static_cast<int>(*position);
  sheetNames_.emplace(std::string(name), index);
  return index;
}

std::optional<CellRange> RecalcState::usedRange(int sheet) const {
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= usedRanges_.size()) return std::nullopt;
  if (usedRangeLog_ && (usedRangeLog_->empty() || usedRangeLog_->back() != std::pair{sheet, currentFormula_}))
    usedRangeLog_->emplace_back(sheet, currentFormula_);
  auto& cached = usedRanges_[sheet];
  if (!cached) cached = workbook_->sheet(sheet).cells.usedRange();
  return *cached;
}

std::size_t RecalcState::KeyHash::operator()(const RunCacheKey& key) const {
  std::size_t seed = std::hash<const void*>{}(key.tag);
  hashCombine(seed, static_cast<std::uint32_t>(key.area.sheet));
  hashCombine(seed, std::hash<CellRange>{}(key.area.range));
  hashCombine(seed, static_cast<std::uint64_t>(key.detail));
  return seed;
}

std::shared_ptr<void>* RecalcState::runCache(const RunCacheKey& key) const {
  return &runCache_[key];
}

// --- RecalcContext ---------------------------------------------------------------

const CellValue& RecalcContext::value(int sheet, int row, int column) const {
  const Workbook& workbook = state_->workbook();
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= workbook.sheetCount()) return refError();
  const Cell* cell = workbook.sheet(sheet).cells.find(row, column);
  return cell ? cell->value : emptyValue();
}

const SparseGrid<Cell>* RecalcContext::cellGrid(int sheet) const {
  const Workbook& workbook = state_->workbook();
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= workbook.sheetCount()) return nullptr;
  return &workbook.sheet(sheet).cells;
}

void RecalcContext::visitCells(const Area& area, CellVisitor visitor) const {
  const Workbook& workbook = state_->workbook();
  if (area.sheet < 0 || static_cast<std::size_t>(area.sheet) >= workbook.sheetCount()) return;
  workbook.sheet(area.sheet).cells.forEachIn(area.range, [&](CellAddress address, const Cell& cell) {
    if (cell.value.isEmpty()) return true;
    return visitor.visit(visitor.context, address, cell.value);
  });
}

// --- RecalcPlan ---------------------------------------------------------------------

std::optional<std::string> RecalcPlan::unsupportedFeature(const FormulaTree& tree, const Workbook& workbook) {
  SheetResolver resolveSheet(workbook);
  return firstUnsupported(tree, resolveSheet);
}

std::vector<RecalcPlan::ResizedRead> RecalcPlan::resizedReads(const FormulaTree& tree, FormulaOffset offset,
                                                              FunctionLookup lookup) {
  std::vector<ResizedRead> reads;
  for (const FormulaNode& node : tree.nodes()) {
    if (node.kind != FormulaNode::Kind::call) continue;
    const FunctionSpec* spec = lookup(node.string());
    if (!spec || spec->resized.argument < 0) continue;
    std::uint32_t target = FormulaNode::none;
    std::uint32_t shape = FormulaNode::none;
    int position = 0;
    tree.forEachArgument(node, [&](std::uint32_t argument) {
      if (position == spec->resized.argument) target = argument;
      if (position == spec->resized.shapeOf) shape = argument;
      ++position;
    });
    if (target == FormulaNode::none || shape == FormulaNode::none) continue;
    // A unary plus hands its area on unread, so +C1 is read re-sized as C1 is.
    auto unwrapped = [&](std::uint32_t index) {
      while (tree.node(index).kind == FormulaNode::Kind::unaryPlus) index = tree.node(index).first;
      return index;
    };
    target = unwrapped(target);
    shape = unwrapped(shape);
    const FormulaNode& targetNode = tree.node(target);
    const FormulaNode& shapeNode = tree.node(shape);
    if (targetNode.kind != FormulaNode::Kind::reference || shapeNode.kind != FormulaNode::Kind::reference)
      continue;
    CellAddress start = targetNode.reference().bounds(offset.rows, offset.columns).start();
    CellRange shapeRange = shapeNode.reference().bounds(offset.rows, offset.columns);
    std::int64_t lastRow =
        std::min<std::int64_t>(start.row + shapeRange.rowCount() - 1, CellAddress::maxRows - 1);
    std::int64_t lastColumn =
        std::min<std::int64_t>(start.column + shapeRange.columnCount() - 1, CellAddress::maxColumns - 1);
    reads.push_back(
        {target, CellRange(start, CellAddress(static_cast<int>(lastRow), static_cast<int>(lastColumn)))});
  }
  return reads;
}

std::string RecalcPlan::unreadableReason(const FormulaSyntaxError& error) {
  return "could not read the formula: " + error.rendering();
}

// --- Recalculator ---------------------------------------------------------------------

std::int64_t Recalculator::todaySerial(const Workbook& workbook, const RecalcOptions& options) {
  CivilDate today = options.today ? *options.today : CivilDate::today();
  return DateSerial::serial(today, workbook.dateSystem);
}

RecalcReport Recalculator::recalculate(Workbook& workbook, const RecalcOptions& options) {
  IncrementalRecalculator recalculator;
  return recalculator.recalculate(workbook, options);
}

// --- IncrementalRecalculator ---------------------------------------------------

namespace {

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
