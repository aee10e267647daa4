// Workbook::shiftLines and its two forms: the insertion and deletion of whole
// rows or columns. Every check and every formula rewrite is worked out against
// the unchanged workbook; only then is anything written, so a refusal leaves
// the workbook as it was.

#include <algorithm>
#include <map>
#include <ostream>
#include <type_traits>
#include <utility>

#include "core/editing/FormulaRewriter.h"
#include "core/editing/FormulaText.h"
#include "core/editing/SharedGroupShift.h"
#include "core/editing/SheetNameSearch.h"
#include "core/editing/StructureEdit.h"
#include "core/model/Workbook.h"

namespace tavlo {

namespace {

// Copying the cell styles of the line before an insertion stores one styled
// empty cell per styled cell and inserted line: a fully styled row over a
// large insertion would mean billions of cells. Past this many the new lines
// stay unstyled (row formats and column runs still carry their styles).
constexpr std::int64_t maxStyledCellsFromInsertion = 10'000'000;

// A line's position on the axis and the cell moved to another line.
int line(SheetAxis axis, CellAddress address) {
  return index(axis, address);
}

// The first cell in the last `count` lines of the axis that holds a value or
// a formula: an insertion would push it off the sheet.
void checkNothingPushedOff(const Sheet& sheet, const LineShift& shift) {
  if (shift.kind() != LineShift::Kind::insert) return;
  const int lines = limit(shift.axis());
  const LineSpan last{lines - shift.count(), lines - 1};
  const CellRange region = shift.axis() == SheetAxis::rows ? CellRange::rows(last) : CellRange::columns(last);
  sheet.cells.forEachIn(region, [&](CellAddress, const Cell& cell) {
    if (!cell.value.isEmpty() || cell.hasFormula()) throw StructureEditError::wouldPushContentOffSheet();
  });
}

bool splits(const LineShift& shift, LineSpan span) {
  const int start = shift.start();
  if (span.lower < start && start <= span.upper) return true;
  if (shift.kind() == LineShift::Kind::insert) return false;
  const int last = shift.lines().upper;
  return start <= span.lower && span.lower <= last && last < span.upper;
}

// Array formulas and data tables fill their ranges as one (a data table from
// the row above and the column before its range too): a shift may move or
// remove such a range whole, never cut through it.
void checkFormulaRanges(const Sheet& sheet, const LineShift& shift) {
  sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
    const CellFormula* formula = cell.formula();
    if (!formula) return;
    if (formula->arrayRange && splits(shift, span(shift.axis(), *formula->arrayRange))) {
      throw StructureEditError::splitsArrayFormula(*formula->arrayRange);
    }
    if (const KeptFormulaMarkup* kept = formula->kept.get();
        kept && kept->dataTable && kept->dataTable->at == address) {
      if (const auto range = kept->dataTable->extent(); range && splits(shift, span(shift.axis(), *range)))
        throw StructureEditError::splitsDataTable(*range);
    }
  });
}

// The new formulas of the cells the shift changes, per sheet in row-major
// order (the order the grid walks in), and the report.
struct Rewrites {
  std::vector<std::vector<FormulaMove>> cells;
  std::vector<std::optional<std::string>> names;
  StructureEditReport report;
};

// Counts the moves of one sheet into the report, in the order found.
void report(StructureEditReport& report, const std::vector<FormulaMove>& moves, const LineShift& shift,
            std::size_t sheet, bool local) {
  for (const FormulaMove& move : moves) {
    if (!move.changed) continue;
    ++report.updatedFormulas;
    auto& broken = report.brokenFormulas;
    if (!move.broken || broken.size() >= StructureEditReport::maxBrokenFormulas) continue;
    if (!local) {
      broken.push_back({static_cast<int>(sheet), move.address});
    } else if (auto to = shift.map(line(shift.axis(), move.address))) {
      broken.push_back({static_cast<int>(sheet), moving(shift.axis(), move.address, *to)});
    }
  }
}

Rewrites rewriteFormulas(const Workbook& workbook, const LineShift& shift, std::size_t edited) {
  const std::string& sheetName = workbook.sheet(edited).name;
  const SheetNameSearch search(sheetName);
  Rewrites result;
  result.cells.resize(workbook.sheetCount());
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) {
    const Sheet& sheet = workbook.sheet(i);
    const bool local = i == edited;
    std::vector<FormulaMove>& moves = result.cells[i];
    SharedGroupShift groups(shift, sheetName, local, sheet.name);
    sheet.cells.forEach([&](CellAddress address, const Cell& cell) {
      const CellFormula* formula = cell.formula();
      if (!formula) return;
      // A formula elsewhere that does not contain the name cannot refer to the
      // sheet; it is not tokenized at all (a group's text moved to a cell
      // names the same sheets).
      if (!local && !search.mayMention(formula->source)) return;
      if (formula->isShared() && !formula->arrayRange) {
        groups.add(address, cell.sharedFormula(), moves.size());
        moves.emplace_back(address);
        return;
      }
      FormulaMove move = FormulaMove::alone(address, *formula, shift, sheetName, local, sheet.name);
      if (move.changed) moves.push_back(std::move(move));
    });
    groups.resolve(moves);
    report(result.report, moves, shift, i, local);
    std::erase_if(moves, [](const FormulaMove& move) { return !move.text && !move.group && !move.kept; });
  }
  for (const DefinedName& name : *workbook.definedNames) {
    std::optional<std::string> formula;
    if (search.mayMention(name.formula)) {
      formula = FormulaRewriter::shiftLines(name.formula, sheetName, false, shift);
      if (!formula) throw StructureEditError::unreadableName(name.name);
      if (*formula == name.formula) formula.reset();
    }
    result.names.push_back(std::move(formula));
  }
  return result;
}

// The cell at `at` with a formula of its own: a new text or the one it has
// there, the array range given, and what its file held beside it anew when given.
Cell withFormula(Cell cell, CellAddress at, const std::string* source, std::optional<CellRange> arrayRange,
                 const Ref<const KeptFormulaMarkup>& kept = {}) {
  CellFormula changed = source ? FormulaText::withText(cell, *source) : FormulaText::detached(cell, at);
  changed.arrayRange = arrayRange;
  if (kept) changed.kept = kept;
  cell.setFormula(std::move(changed));
  return cell;
}

// The cell with the formula the move gives it at `at`.
Cell moved(const Cell& cell, CellAddress at, const FormulaMove& move, std::optional<CellRange> arrayRange) {
  if (!move.group) return withFormula(cell, at, move.text ? &*move.text : nullptr, arrayRange, move.kept);
  Cell result = cell;
  result.setSharedFormula(move.group);
  return result;
}

// Walks the rewrites (in the grid's row-major order) beside a walk of the grid.
class RewriteCursor {
 public:
  explicit RewriteCursor(const std::vector<FormulaMove>& rewrites)
      : next_(rewrites.begin()), end_(rewrites.end()) {}

  // Whether a rewrite falls between the two positions (inclusive).
  bool anyWithin(std::int64_t firstRow, std::int64_t firstColumn, std::int64_t lastRow,
                 std::int64_t lastColumn) const {
    if (next_ == end_) return false;
    const std::pair<std::int64_t, std::int64_t> at{next_->address.row, next_->address.column};
    return std::pair{firstRow, firstColumn} <= at && at <= std::pair{lastRow, lastColumn};
  }
  // The move of the cell at `address`, or null; the walk must come in order.
  const FormulaMove* take(CellAddress address) {
    if (next_ != end_ && next_->address == address) return &*(next_++);
    return nullptr;
  }

 private:
  std::vector<FormulaMove>::const_iterator next_, end_;
};

// How a leaf of the grid goes over whole (see SparseGrid::remap): unchanged
// when the shift moves none of its cells, with its rows moved when the shift
// moves all of them by the same count and none needs a new formula; none
// otherwise. So the edit costs what moves, and moving costs a copy.
template <class T>
std::optional<std::int64_t> reusable(const typename SparseGrid<T>::LeafSpan& leaf, const LineShift& shift,
                                     const RewriteCursor* rewrites) {
  if (rewrites && rewrites->anyWithin(leaf.firstRow, leaf.firstColumn, leaf.lastRow, leaf.lastColumn))
    return std::nullopt;
  if (shift.axis() == SheetAxis::columns) {
    if (leaf.maxColumn < shift.start()) return 0;
    return std::nullopt;
  }
  if (leaf.lastRow < shift.start()) return 0;
  const bool insert = shift.kind() == LineShift::Kind::insert;
  if (leaf.firstRow < (insert ? shift.start() : std::int64_t{shift.lines().upper} + 1)) return std::nullopt;
  const std::int64_t delta = insert ? shift.count() : -std::int64_t{shift.count()};
  if (leaf.lastRow + delta >= limit(SheetAxis::rows)) return std::nullopt;
  if constexpr (std::is_same_v<T, Cell>) {
    // An array formula's range moves with it, and a group's text is read
    // where the cell stands: such a cell is rewritten.
    for (const Cell& cell : leaf.values) {
      if (cell.formula() && (cell.formula()->arrayRange || cell.formula()->isShared())) return std::nullopt;
    }
  }
  return delta;
}

SparseGrid<Cell> shiftedCells(const Sheet& sheet, const LineShift& shift,
                              const std::vector<FormulaMove>& rewrites) {
  const SheetAxis axis = shift.axis();
  RewriteCursor cursor(rewrites);
  // The index map keeps the order of lines, so cells arrive in row-major order.
  SparseGrid<Cell> cells = sheet.cells.remap(
      [&](const SparseGrid<Cell>::LeafSpan& leaf) { return reusable<Cell>(leaf, shift, &cursor); },
      [&](std::int64_t row, std::int64_t column, const Cell& cell, SparseGrid<Cell>::Builder& out) {
        const CellAddress address(static_cast<int>(row), static_cast<int>(column));
        // The rewrites come in the walk's order, those of dropped cells included.
        const FormulaMove* move = cursor.take(address);
        const auto to = shift.map(line(axis, address));
        if (!to) return;
        const CellAddress target = moving(axis, address, *to);
        const CellFormula* formula = cell.formula();
        if (!formula) {
          out.append(target.row, target.column, cell);
          return;
        }
        std::optional<CellRange> arrayRange = formula->arrayRange;
        if (arrayRange) arrayRange = shift.map(*arrayRange);
        if (move) {
          out.append(target.row, target.column, moved(cell, address, *move, arrayRange));
        } else if (arrayRange == formula->arrayRange && (!formula->isShared() || target == address)) {
          out.append(target.row, target.column, cell);
        } else {
          // A group's cell that moves without keeping the group's form.
          out.append(target.row, target.column, withFormula(cell, address, nullptr, arrayRange));
        }
      });
  // New lines take the cell styles of the line before them, unless that
  // would store more styled empty cells than a sheet can carry.
  if (shift.kind() == LineShift::Kind::insert && shift.start() >= 1) {
    const int end = std::min<std::int64_t>(std::int64_t{shift.start()} + shift.count(), limit(axis));
    const int before = shift.start() - 1;
    const CellRange source =
        axis == SheetAxis::rows ? CellRange::rows({before, before}) : CellRange::columns({before, before});
    std::vector<std::pair<CellAddress, int>> styled;
    sheet.cells.forEachIn(source, [&](CellAddress address, const Cell& cell) {
      if (cell.styleIndex != 0) styled.emplace_back(address, cell.styleIndex);
    });
    if (static_cast<std::int64_t>(styled.size()) * (end - shift.start()) <= maxStyledCellsFromInsertion) {
      for (const auto& [address, style] : styled) {
        for (int inserted = shift.start(); inserted < end; ++inserted) {
          cells.set(moving(axis, address, inserted), Cell(CellValue::empty(), std::nullopt, style));
        }
      }
    }
  }
  return cells;
}

// A grid kept beside the cells (rich-text sources, kept cell markup), moved
// as the cells are.
template <class T>
SparseGrid<T> shiftedBeside(const SparseGrid<T>& grid, const LineShift& shift) {
  return grid.remap(
      [&](const typename SparseGrid<T>::LeafSpan& leaf) { return reusable<T>(leaf, shift, nullptr); },
      [&](std::int64_t row, std::int64_t column, const T& item, typename SparseGrid<T>::Builder& out) {
        const CellAddress address(static_cast<int>(row), static_cast<int>(column));
        if (auto moved = shift.map(line(shift.axis(), address))) {
          const CellAddress target = moving(shift.axis(), address, *moved);
          out.append(target.row, target.column, item);
        }
      });
}

// Every row keeps its own format wherever it goes (a run that the insertion
// cuts is split, never stretched over the new rows); the new rows take the
// height and style of the row before them.
RowFormats shiftedRows(const RowFormats& formats, const LineShift& shift) {
  std::vector<RowRun> runs;
  for (const RowRun& run : formats.runs()) {
    const bool cut =
        shift.kind() == LineShift::Kind::insert && run.first < shift.start() && shift.start() <= run.last;
    if (cut) {
      runs.push_back({run.first, shift.start() - 1, run.format});
      if (auto moved = shift.map(LineSpan{shift.start(), run.last}))
        runs.push_back({moved->lower, moved->upper, run.format});
    } else if (auto moved = shift.map(LineSpan{run.first, run.last})) {
      runs.push_back({moved->lower, moved->upper, run.format});
    }
  }
  if (shift.kind() == LineShift::Kind::insert && shift.start() >= 1) {
    const RowFormat* before = formats.find(shift.start() - 1);
    const RowFormat* after = formats.find(shift.start());
    // Rows inserted inside a group join it, as deep as both neighbours are.
    const std::uint8_t level = before && after ? std::min(before->outlineLevel, after->outlineLevel) : 0;
    if (before && (before->height || before->styleIndex || level > 0)) {
      const int end =
          std::min<std::int64_t>(std::int64_t{shift.start()} + shift.count(), limit(SheetAxis::rows));
      if (shift.start() < end)
        runs.push_back({shift.start(), end - 1, RowFormat{before->height, false, before->styleIndex, level}});
    }
  }
  return RowFormats::fromRuns(runs);
}

std::vector<ColumnFormat> shiftedColumns(const std::vector<ColumnFormat>& columns, const LineShift& shift) {
  std::vector<ColumnFormat> result;
  for (const ColumnFormat& run : columns) {
    if (auto moved = shift.map(LineSpan{run.first, run.last})) {
      ColumnFormat kept = run;
      kept.first = moved->lower;
      kept.last = moved->upper;
      result.push_back(kept);
    }
  }
  const int start = shift.start();
  if (shift.kind() == LineShift::Kind::insert && start >= 1 && start < limit(SheetAxis::columns)) {
    const auto contains = [](int column) {
      return [column](const ColumnFormat& run) { return run.first <= column && column <= run.last; };
    };
    const bool covered = std::any_of(result.begin(), result.end(), contains(start));
    const auto before = std::find_if(columns.begin(), columns.end(), contains(start - 1));
    if (!covered && before != columns.end()) {
      const auto after = std::find_if(columns.begin(), columns.end(), contains(start));
      const std::uint8_t level =
          after != columns.end() ? std::min(before->outlineLevel, after->outlineLevel) : 0;
      const int end = std::min<std::int64_t>(std::int64_t{start} + shift.count(), limit(SheetAxis::columns));
      result.push_back(ColumnFormat{start, end - 1, before->width, false, before->styleIndex, level});
    }
  }
  return Sheet::normalizedColumns(std::move(result));
}

std::vector<CellRange> shiftedMerges(const std::vector<CellRange>& merges, const LineShift& shift) {
  std::vector<CellRange> result;
  for (const CellRange& merge : merges) {
    const auto moved = shift.map(merge);
    if (moved && moved->cellCount() >= 2) result.push_back(*moved);
  }
  return result;
}

std::optional<FrozenPanes> shiftedFrozen(FrozenPanes frozen, const LineShift& shift) {
  int& n = shift.axis() == SheetAxis::rows ? frozen.rows : frozen.columns;
  if (n >= 1) {
    const auto moved = shift.map(LineSpan{0, n - 1});
    n = moved ? moved->upper + 1 : 0;
  } else {
    n = 0;
  }
  if (frozen.rows < 1 && frozen.columns < 1) return std::nullopt;
  return frozen;
}

// Gives the cells their new formula texts. Many changes are written by
// rebuilding the grid in one ordered pass, a few in place.
void rewriteCells(SparseGrid<Cell>& cells, const std::vector<FormulaMove>& rewrites) {
  const auto rewritten = [](const Cell& cell, CellAddress at, const FormulaMove& move) {
    return moved(cell, at, move, cell.formula()->arrayRange);
  };
  if (static_cast<std::int64_t>(rewrites.size()) * 8 < cells.count()) {
    for (const FormulaMove& move : rewrites) {
      cells.modify(move.address,
                   [&](std::optional<Cell>& cell) { *cell = rewritten(*cell, move.address, move); });
    }
    return;
  }
  RewriteCursor cursor(rewrites);
  cells = cells.remap(
      [&](const SparseGrid<Cell>::LeafSpan& leaf) {
        return cursor.anyWithin(leaf.firstRow, leaf.firstColumn, leaf.lastRow, leaf.lastColumn)
                   ? std::nullopt
                   : std::optional<std::int64_t>(0);
      },
      [&](std::int64_t row, std::int64_t column, const Cell& cell, SparseGrid<Cell>::Builder& out) {
        const CellAddress at(static_cast<int>(row), static_cast<int>(column));
        const FormulaMove* move = cursor.take(at);
        out.append(row, column, move ? rewritten(cell, at, *move) : cell);
      });
}

Sheet shiftedSheet(const Sheet& sheet, const LineShift& shift, const std::vector<FormulaMove>& rewrites) {
  Sheet result = sheet;
  result.cells = shiftedCells(sheet, shift, rewrites);
  if (!sheet.richTextSources.isEmpty()) result.richTextSources = shiftedBeside(sheet.richTextSources, shift);
  if (!sheet.keptCells.isEmpty()) result.keptCells = shiftedBeside(sheet.keptCells, shift);
  if (shift.axis() == SheetAxis::rows) {
    if (!sheet.rowFormats.isEmpty()) result.rowFormats = shiftedRows(sheet.rowFormats, shift);
  } else if (!sheet.columns->empty()) {
    std::vector<ColumnFormat> columns = shiftedColumns(*sheet.columns, shift);
    if (columns != *sheet.columns) result.columns = std::move(columns);
  }
  if (!sheet.merges->empty()) {
    std::vector<CellRange> merges = shiftedMerges(*sheet.merges, shift);
    if (merges != *sheet.merges) result.merges = std::move(merges);
  }
  if (sheet.frozen) result.frozen = shiftedFrozen(*sheet.frozen, shift);
  return result;
}

}  // namespace

StructureEditReport Workbook::shiftLines(const LineShift& shift, std::size_t sheetIndex) {
  const Sheet& edited = sheet(sheetIndex);
  checkNothingPushedOff(edited, shift);
  checkFormulaRanges(edited, shift);
  Rewrites rewrites = rewriteFormulas(*this, shift, sheetIndex);

  Sheet shifted = shiftedSheet(edited, shift, rewrites.cells[sheetIndex]);
  for (std::size_t i = 0; i < sheetCount(); ++i) {
    if (i == sheetIndex || rewrites.cells[i].empty()) continue;
    rewriteCells(mutableSheet(i).cells, rewrites.cells[i]);
  }
  mutableSheet(sheetIndex) = std::move(shifted);
  for (std::size_t i = 0; i < rewrites.names.size(); ++i) {
    if (rewrites.names[i]) definedNames.mutate()[i].formula = std::move(*rewrites.names[i]);
  }
  const Sheet& moved = sheet(sheetIndex);
  journal.entries.push_back({Journal::Entry::Kind::lines, moved.id, moved.name, std::nullopt,
                             Journal::Entry::Lines{shift.axis(), shift.kind() == LineShift::Kind::insert,
                                                   shift.start(), shift.count()}});
  return std::move(rewrites.report);
}

StructureEditReport Workbook::insert(std::int64_t count, SheetAxis axis, std::int64_t start,
                                     std::size_t sheet) {
  return shiftLines(LineShift::insert(count, start, axis), sheet);
}

StructureEditReport Workbook::deleteLines(LineSpan lines, SheetAxis axis, std::size_t sheet) {
  return shiftLines(LineShift::remove(lines, axis), sheet);
}

std::string StructureEditError::description() const {
  switch (kind_) {
    case Kind::unreadableFormula:
      return "unreadableFormula(" + name_ + ", " + cell_.a1() + ")";
    case Kind::unreadableName:
      return "unreadableName(" + name_ + ")";
    case Kind::splitsArrayFormula:
      return "splitsArrayFormula(" + range_.a1() + ")";
    case Kind::splitsDataTable:
      return "splitsDataTable(" + range_.a1() + ")";
    case Kind::wouldPushContentOffSheet:
      return "wouldPushContentOffSheet";
  }
  return "unknown";
}

void PrintTo(const StructureEditError& error, std::ostream* out) {
  *out << error.description();
}

void PrintTo(const StructureEditReport& report, std::ostream* out) {
  *out << "{updated " << report.updatedFormulas << ", broken";
  for (const FormulaLocation& location : report.brokenFormulas) {
    *out << " " << location.sheet << "!" << location.address.a1();
  }
  *out << "}";
}

}  // namespace tavlo
