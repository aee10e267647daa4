/*
 * Turns parsed formulas into refusal reasons, gives evaluation its view of the workbook, and
 * starts recalculation. firstUnsupported walks a tree depth-first, left to right, and returns the
 * first reason it meets, written with the reference and argument texts built by the helpers above
 * it. RecalcState holds per-run caches: sheet names including misses, lazily computed used ranges
 * (optionally logging which formula asked), and run-cache slots keyed by tag, area and detail.
 * RecalcContext reads cells through that state and turns a bad sheet index into #REF! or nothing.
 * Recalculator::recalculate hands the whole job to a fresh IncrementalRecalculator.
 */
#include "core/formula/Recalculator.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/formats/DateSerial.h"
#include "core/formula/ElementPlaces.h"
#include "core/formula/IncrementalRecalculator.h"
#include "core/formula/RecalcPlanning.h"
#include "platform/Hash.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

// A shared blank value, so a missing cell can be returned by reference like a stored one.
const CellValue& emptyValue() {
  static const CellValue empty;
  return empty;
}

// The value read from a sheet index outside the workbook.
const CellValue& refError() {
  static const CellValue error = CellValue::error(CellError::ref());
  return error;
}

// A reference point as written: $A$1, B7.
std::string pointText(const ReferencePoint& point) {
  std::string text;
  if (point.column) text += (point.columnAbsolute ? "$" : "") + CellAddress::columnName(*point.column);
  // Rows are stored from zero, so the stored row 6 is written as 7.
  if (point.row) text += (point.rowAbsolute ? "$" : "") + std::to_string(*point.row + 1);
  return text;
}

// A reference as written, its sheet quoted when the name needs it for the
// reader: Jan!B2:C4, 'Jan:Mar'!A1.
std::string referenceText(const ReferenceToken& reference) {
  std::string text;
  if (reference.sheet) {
    const std::string& sheet = *reference.sheet;
    // A name is left unquoted only if every byte is alphanumeric, '_', '.', or a byte with the
    // high bit set (any non-ASCII UTF-8 byte).
    const bool bare = std::all_of(sheet.begin(), sheet.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || (c & 0x80);
    });
    if (bare) {
      text = sheet;
    } else {
      text = "'";
      // Quotes inside the name are doubled, so Q1's becomes 'Q1''s'.
      for (char c : sheet) text += c == '\'' ? std::string("''") : std::string(1, c);
      text += "'";
    }
    text += "!";
  }
  text += pointText(reference.start);
  if (reference.end) text += ":" + pointText(*reference.end);
  return text;
}

std::string acrossSheets(const std::string& written) {
  return "references across several sheets (" + written + ") are not supported";
}

// "NOT takes 1 argument, got 2", "TRUE takes no arguments, got 1", "IF takes
// 1 to 3 arguments, got 0": a fixed count is said as one number.
std::string argumentCountReason(const std::string& name, const FunctionSpec& spec, std::size_t given) {
  std::string accepted;
  // A range of counts is written with both ends, as in "1 to 3 arguments"; a fixed count uses the
  // singular only for one.
  if (spec.minArguments != spec.maxArguments) {
    accepted = std::to_string(spec.minArguments) + " to " + std::to_string(spec.maxArguments) + " arguments";
  } else if (spec.maxArguments == 0) {
    accepted = "no arguments";
  } else {
    accepted = std::to_string(spec.maxArguments) + (spec.maxArguments == 1 ? " argument" : " arguments");
  }
  return name + " takes " + accepted + ", got " + std::to_string(given);
}

// One end of a range joined with a colon, as written: a name, a number or a
// reference point; none for anything else.
std::optional<std::string> rangeEndText(const FormulaNode& node) {
  using Kind = FormulaNode::Kind;
  if (node.kind == Kind::name) return node.string();
  if (node.kind == Kind::number) return node.number().toString();
  // Only a sheetless single point can stand as a range end; Jan!A1 or A1:B2 yields none.
  if (node.kind == Kind::reference && !node.reference().sheet && !node.reference().end) {
    return pointText(node.reference().start);
  }
  return std::nullopt;
}

// Why two references joined by a colon cannot be read, when the join is one
// of the forms people write by mistake or bring from other programs: a range
// over several sheets (Jan:Mar!A1, read as the name Jan, a colon and
// Mar!A1), a range whose ends stand on two sheets, or a range whose end has
// no row (A1:B, read as A1, a colon and the name B).
std::optional<std::string> joinedRangeReason(const FormulaNode& left, const FormulaNode& right) {
  using Kind = FormulaNode::Kind;
  // A bare left side is a name or a sheetless single point, and for both of these rangeEndText
  // yields text, so the dereference below is sound.
  const bool leftBare = left.kind == Kind::name ||
                        (left.kind == Kind::reference && !left.reference().sheet && !left.reference().end);
  if (right.kind == Kind::reference && right.reference().sheet) {
    // Jan:Mar!A1 is read as the name Jan joined to Mar!A1, and is reported as "references across
    // several sheets (Jan:Mar!A1)".
    if (leftBare) return acrossSheets(*rangeEndText(left) + ":" + referenceText(right.reference()));
    // Sheet names are compared case-insensitively, so jan!A1:JAN!B2 is not refused here.
    if (left.kind == Kind::reference && left.reference().sheet &&
        !Text::equalsCaseInsensitive(*left.reference().sheet, *right.reference().sheet)) {
      return "a range cannot start on one sheet (" + *left.reference().sheet + ") and end on another (" +
             *right.reference().sheet + ")";
    }
  }
  // A1:B is read as A1 joined to the name B. A name of up to three characters that parses as a
  // column index is taken as a column missing its row.
  if (left.kind == Kind::reference && !left.reference().end && right.kind == Kind::name &&
      right.string().size() <= 3 && CellAddress::columnIndex(right.string())) {
    std::string written = pointText(left.reference().start) + ":" + right.string();
    return written + " is not a complete range: its end needs a row, as in A1:B5";
  }
  // A:1 and 1:A join a column and a row, which no range does.
  auto leftEnd = rangeEndText(left), rightEnd = rangeEndText(right);
  // One side must be a number: A:1 or 1:A. Two names or two points are left to the checks that
  // follow.
  if (leftEnd && rightEnd && (left.kind == Kind::number || right.kind == Kind::number)) {
    return *leftEnd + ":" + *rightEnd +
           " is not a complete range: join two columns (A:C), two rows (1:5) or two cells (A1:C5)";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> planning::firstUnsupported(const FormulaTree& tree,
                                                      planning::SheetResolver& resolveSheet) {
  // Depth-first, each node before its children and children left to right.
  std::vector<std::uint32_t> work{tree.rootIndex()};
  std::vector<std::uint32_t> arguments;
  while (!work.empty()) {
    const FormulaNode& node = tree.node(work.back());
    work.pop_back();
    // For a node whose operands the helper pushes, right to left so the leftmost is popped first,
    // nothing else is checked.
    if (FormulaTree::operandsRightToLeft(node, [&](std::uint32_t operand) { work.push_back(operand); }))
      continue;
    using Kind = FormulaNode::Kind;
    switch (node.kind) {
      case Kind::reference: {
        const ReferenceToken& reference = node.reference();
        // An unknown sheet refuses the formula. A colon in the name means a multi-sheet reference,
        // not a misspelt sheet.
        if (reference.sheet && !resolveSheet(*reference.sheet)) {
          // No sheet name holds a colon: 'Jan:Mar'!A1 spans sheets.
          if (reference.sheet->find(':') != std::string::npos) return acrossSheets(referenceText(reference));
          return "sheet " + *reference.sheet + " is not in this workbook";
        }
        break;
      }
      case Kind::call: {
        const std::string& name = node.string();
        const FunctionSpec* spec = FunctionLibrary::spec(name);
        if (!spec) return "function " + name + " is not supported yet";
        // The count is checked before the arguments are walked, so a wrong count is reported ahead
        // of any problem inside them.
        if (!spec->accepts(node.argumentCount())) {
          return argumentCountReason(name, *spec, node.argumentCount());
        }
        arguments.clear();
        tree.forEachArgument(node, [&](std::uint32_t argument) { arguments.push_back(argument); });
        // Arguments are pushed in reverse, so the first argument is examined first and the reason
        // reported is the leftmost.
        work.insert(work.end(), arguments.rbegin(), arguments.rend());
        break;
      }
      case Kind::name:
        return "defined names such as " + node.string() + " are not supported yet";
      case Kind::dynamicRange: {
        const FormulaNode& left = tree.node(node.first);
        const FormulaNode& right = tree.node(node.second);
        // The specific mistakes are named first; the generic reasons below apply only when none
        // matches.
        if (auto reason = joinedRangeReason(left, right)) return reason;
        // When a name is involved, the operands are walked so that the name itself yields the
        // "defined names" reason.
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
  // With nothing refused in the walk, ElementPlaces makes the final decision on computed ranges.
  return ElementPlaces::computedRangeReadWhole(tree);
}

// --- RecalcState ---------------------------------------------------------------

RecalcState::RecalcState(const Workbook& workbook, std::int64_t todaySerial, AreaMemos* memos)
    : workbook_(&workbook),
      todaySerial_(todaySerial),
      usedRanges_(workbook.sheetCount()),
      memos_(memos ? memos : &ownMemos_) {}

// Misses are cached as none as well, so a name that matches no sheet is looked up only once per
// state.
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
  // Each ask is logged as (sheet, asking formula), but a repeat of the last entry is dropped, so
  // one formula asking many times in a row logs once.
  if (usedRangeLog_ && (usedRangeLog_->empty() || usedRangeLog_->back() != std::pair{sheet, currentFormula_}))
    usedRangeLog_->emplace_back(sheet, currentFormula_);
  auto& cached = usedRanges_[sheet];
  // Computed at the first ask for a sheet and reused for the rest of this state's life.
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
  // operator[] creates an empty slot for a new key. Elements of an unordered_map keep their
  // address across rehashing, so the caller may fill the slot through this pointer later.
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
    // Blank values are skipped, and the visitor's answer is passed back to forEachIn.
    if (cell.value.isEmpty()) return true;
    return visitor.visit(visitor.context, address, cell.value);
  });
}

// --- RecalcPlan ---------------------------------------------------------------------

std::optional<std::string> RecalcPlan::unsupportedFeature(const FormulaTree& tree, const Workbook& workbook) {
  // A resolver of its own, so its sheet-name cache lasts for this one check only.
  planning::SheetResolver resolveSheet(workbook);
  return planning::firstUnsupported(tree, resolveSheet);
}

std::vector<RecalcPlan::ResizedRead> RecalcPlan::resizedReads(const FormulaTree& tree, FormulaOffset offset,
                                                              FunctionLookup lookup) {
  std::vector<ResizedRead> reads;
  for (const FormulaNode& node : tree.nodes()) {
    if (node.kind != FormulaNode::Kind::call) continue;
    const FunctionSpec* spec = lookup(node.string());
    // A negative argument index marks a function with no re-sized read.
    if (!spec || spec->resized.argument < 0) continue;
    std::uint32_t target = FormulaNode::none;
    std::uint32_t shape = FormulaNode::none;
    int position = 0;
    tree.forEachArgument(node, [&](std::uint32_t argument) {
      if (position == spec->resized.argument) target = argument;
      if (position == spec->resized.shapeOf) shape = argument;
      ++position;
    });
    // A call with too few arguments to reach both positions adds no read.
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
    // The target's start takes the shape's size. Target C1 with shape A1:B3 (3 rows, 2 columns)
    // reads C1:D3; sums run in 64 bits and are clamped to the sheet's last row and column.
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
  // Syntax errors share one prefix, so every unreadable formula's reason starts alike.
  return "could not read the formula: " + error.rendering();
}

// --- Recalculator ---------------------------------------------------------------------

std::int64_t Recalculator::todaySerial(const Workbook& workbook, const RecalcOptions& options) {
  // An explicit date in the options replaces the clock, and the serial follows the workbook's date
  // system.
  CivilDate today = options.today ? *options.today : CivilDate::today();
  return DateSerial::serial(today, workbook.dateSystem);
}

RecalcReport Recalculator::recalculate(Workbook& workbook, const RecalcOptions& options) {
  // A full recalculation runs through a fresh incremental recalculator with no earlier plan.
  IncrementalRecalculator recalculator;
  return recalculator.recalculate(workbook, options);
}

}  // namespace tavlo
