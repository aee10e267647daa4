#include "core/formula/Recalculator.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/formats/DateSerial.h"
#include "core/formula/FunctionLibrary.h"
#include "platform/Hash.h"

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
      case Kind::dynamicRange:
        return std::string("ranges built from functions (A1:INDEX(\u2026)) are not supported yet");
      default:
        break;
    }
  }
  return std::nullopt;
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
};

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
  explicit ParseCache(std::size_t cells) {
    std::size_t size = 16;
    while (size < cells && size < maxSlots) size *= 2;
    slots_.resize(size);
  }

  void plan(std::string_view text, PlannedFormula& formula, SheetResolver& resolveSheet) {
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
    auto tree = FormulaTree::parse(tokens_);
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
};

class Plan {
 public:
  std::vector<PlannedFormula> formulas;  // in (sheet, row, column) order; the index is the formula id
  std::vector<std::uint32_t> dependencyStart;
  std::vector<std::uint32_t> dependencies;
  std::vector<std::uint32_t> order;
  std::vector<bool> circular;

  explicit Plan(const Workbook& workbook) : workbook_(workbook), resolveSheet_(workbook) {
    collect();
    collectDependencies();
    orderFormulas();
  }

 private:
  const Workbook& workbook_;
  SheetResolver resolveSheet_;
  std::vector<FormulaColumns> index_;

  void collect() {
    std::size_t cells = 0;
    for (std::size_t sheet = 0; sheet < workbook_.sheetCount(); ++sheet) {
      cells += static_cast<std::size_t>(workbook_.sheet(sheet).cells.count());
    }
    ParseCache cache(cells);
    index_.resize(workbook_.sheetCount());
    for (std::size_t sheet = 0; sheet < workbook_.sheetCount(); ++sheet) {
      FormulaColumns& columns = index_[sheet];
      workbook_.sheet(sheet).cells.forEach([&](CellAddress address, const Cell& cell) {
        const CellFormula* formula = cell.formula();
        if (!formula) return;
        auto id = static_cast<std::uint32_t>(formulas.size());
        columns.columns[address.column].emplace_back(address.row, id);
        PlannedFormula planned{{static_cast<int>(sheet), address}, {}, nullptr, {}};
        if (formula->arrayRange) {
          planned.reason = "array formulas are not supported yet";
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
        addCellsIn(sheet, reference.bounds(formula.offset.rows, formula.offset.columns));
        for (const auto& read : resized) {
          if (read.node == i) addCellsIn(sheet, read.rectangle);
        }
      }
    }
    dependencyStart.push_back(static_cast<std::uint32_t>(dependencies.size()));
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
};

// Writes a formula cell's new value and status, unless both are unchanged:
// an untouched cell keeps its storage shared with other copies of the workbook.
bool store(Workbook& workbook, const FormulaLocation& location, CellValue value, FormulaStatus status) {
  const Cell* cell = workbook.sheet(location.sheet).cells.find(location.address.row, location.address.column);
  if (!cell || !cell->hasFormula()) return false;
  if (cell->value == value && cell->formula()->status == status) return true;
  Cell updated = *cell;
  updated.value = std::move(value);
  updated.setFormulaStatus(std::move(status));
  workbook.mutableSheet(location.sheet)
      .cells.set(location.address.row, location.address.column, std::move(updated));
  return true;
}

// The value a formula's result gives its cell: areas intersected, empty 0.
CellValue cellResult(const Evaluator& evaluator, const EvalValue& result) {
  CellValue value = evaluator.scalar(result);
  if (value.isEmpty()) return CellValue::number(Decimal());
  return value;
}

}  // namespace

// --- RecalcState ---------------------------------------------------------------

RecalcState::RecalcState(const Workbook& workbook, std::int64_t todaySerial)
    : workbook_(&workbook), todaySerial_(todaySerial), usedRanges_(workbook.sheetCount()) {}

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
  return "could not read the formula (" + error.rendering() + ")";
}

// --- Recalculator ---------------------------------------------------------------------

std::int64_t Recalculator::todaySerial(const Workbook& workbook, const RecalcOptions& options) {
  CivilDate today = options.today ? *options.today : CivilDate::today();
  return DateSerial::serial(today, workbook.dateSystem);
}

RecalcReport Recalculator::recalculate(Workbook& workbook, const RecalcOptions& options) {
  RecalcReport report;
  Plan plan(workbook);
  if (plan.formulas.empty()) return report;

  // Refused and circular cells are settled before anything is evaluated, so
  // formulas reading them see the saved value or #CIRC!.
  for (std::uint32_t id = 0; id < plan.formulas.size(); ++id) {
    const PlannedFormula& formula = plan.formulas[id];
    if (!formula.tree) {
      const Cell* cell = workbook.sheet(formula.location.sheet).cells.find(formula.location.address);
      const CellFormula* stored = cell ? cell->formula() : nullptr;
      CellValue value =
          stored && stored->cachedValue ? *stored->cachedValue : CellValue::error(CellError::name());
      store(workbook, formula.location, std::move(value), FormulaStatus::notRecalculated(formula.reason));
      report.notRecalculated.emplace(formula.location, formula.reason);
    } else if (plan.circular[id]) {
      store(workbook, formula.location, CellValue::error(CellError::circular()), FormulaStatus::calculated());
      report.circular.insert(formula.location);
      ++report.calculated;
    }
  }

  RecalcState state(workbook, todaySerial(workbook, options));
  for (std::uint32_t id : plan.order) {
    const PlannedFormula& formula = plan.formulas[id];
    if (!formula.tree || plan.circular[id]) continue;
    RecalcContext context(state, formula.location.sheet, formula.location.address);
    Evaluator evaluator(context, formula.offset);
    CellValue value = cellResult(evaluator, evaluator.evaluate(*formula.tree));
    store(workbook, formula.location, std::move(value), FormulaStatus::calculated());
    ++report.calculated;
  }
  return report;
}

}  // namespace tavlo
