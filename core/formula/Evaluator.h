#pragma once
// Computes the value of one formula tree in the setting of one formula cell.
// References become areas that are not read until a value is needed; an area
// used where one value is needed is reduced to the cell in line with the
// formula (implicit intersection). Failures are CellError values that flow on
// like any other value; nothing here throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/formula/FormulaNode.h"
#include "core/model/Cell.h"
#include "core/model/CellAddress.h"
#include "core/model/DateSystem.h"
#include "core/model/SparseGrid.h"

namespace tavlo {

class AreaMemos;
class ElementColumns;
struct FunctionSpec;

// A rectangle of cells on the sheet at index `sheet`, corners in order.
struct Area {
  int sheet = 0;
  CellRange range;

  friend bool operator==(const Area&, const Area&) = default;
};

// The value of an empty function argument.
struct Missing {
  friend bool operator==(const Missing&, const Missing&) = default;
};

// An argument of a function that reads arrays (SUMPRODUCT) computed element
// by element from the ranges in it: (Qty>20)*Amount. It is not computed
// until read, one element at a time (Evaluator::element). `rows` and
// `columns` are its shape; `usedRows` and `usedColumns` how far its ranges
// reach into their sheets' stored cells: beyond them every range reads blank.
// `positionRows` is how far down the ranges whose positions ROW reads
// reach, `positionColumns` how far across those COLUMN reads (1 when there
// are none): within them elements may differ wherever the cells are blank.
struct ElementArray {
  const FormulaTree* tree = nullptr;
  std::uint32_t node = 0;
  std::int64_t rows = 1;
  std::int64_t columns = 1;
  std::int64_t usedRows = 1;
  std::int64_t usedColumns = 1;
  std::int64_t positionRows = 1;
  std::int64_t positionColumns = 1;

  friend bool operator==(const ElementArray&, const ElementArray&) = default;
};

// A line of positions of the arrays a function reads together, past every
// used cell of their ranges, where each range reads the same (blank, or the
// cell of a row or column repeated along the line): `count` positions from
// (row, column) down the rows (`alongRows`) or across the columns, standing
// for `times` such lines side by side the other way (past both the used
// rows and columns).
struct RestLine {
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t count = 0;
  bool alongRows = true;
  std::int64_t times = 1;
};

// The work one formula spends past its used cells, over all its lines
// together: the positions it reads one by one (`counted`), and the runs it
// tells and the evaluations of a node at one position spent telling them
// (`spent`). With `read` false positions are only counted, so that a
// formula whose lines together would read more than `limit` positions, or
// spend more than `bound` positions' worth of work, is refused before any
// is read, and stops telling runs as soon as it passes the bound.
struct RestReading {
  bool read = true;
  std::int64_t counted = 0;
  std::int64_t spent = 0;
  std::int64_t limit = 0;
  std::int64_t bound = 0;
  // How many lines the formula has past its used cells, and what they
  // keep from one to the next.
  std::int64_t lines = 0;
  std::shared_ptr<void> kept;

  bool exceeded() const { return counted > limit || counted + spent > bound; }
};

// What a line of products added: all of them; an error (the product at the
// earliest position that is one); nothing, as it cannot be told without
// reading every position of every line (positions differing both ways); or
// nothing, as the formula's lines together pass the bound on their work.
enum class RestAdded : std::uint8_t { added, failed, unknown, refused };

// The error of the earliest failing product along a line, and where it is:
// the row and column of that position, on the first of the lines the line
// stands for.
struct RestFailure {
  CellError error = CellError::value();
  std::int64_t row = 0;
  std::int64_t column = 0;
};

// What evaluating a node gives: one value, an unread area, a missing
// argument, or (only for a function that reads arrays) an element array.
class EvalValue {
 public:
  EvalValue() : storage_(Missing{}) {}
  EvalValue(CellValue value) : storage_(std::move(value)) {}  // NOLINT: implicit on purpose
  EvalValue(Area area) : storage_(area) {}                    // NOLINT
  EvalValue(Missing missing) : storage_(missing) {}           // NOLINT
  EvalValue(ElementArray array) : storage_(array) {}          // NOLINT

  bool isValue() const { return storage_.index() == 0; }
  bool isArea() const { return storage_.index() == 1; }
  bool isMissing() const { return storage_.index() == 2; }
  bool isElementArray() const { return storage_.index() == 3; }
  const CellValue& value() const { return std::get<0>(storage_); }
  CellValue& value() { return std::get<0>(storage_); }
  const Area& area() const { return std::get<1>(storage_); }
  const ElementArray& elementArray() const { return std::get<3>(storage_); }

  friend bool operator==(const EvalValue&, const EvalValue&) = default;

 private:
  std::variant<CellValue, Area, Missing, ElementArray> storage_;
};

// Called for each stored, non-empty cell of an area in row-major order;
// returning false stops the walk.
struct CellVisitor {
  void* context;
  bool (*visit)(void* context, CellAddress address, const CellValue& value);
};

// A key for what functions keep for the length of one run, such as the walk
// of growing ranges. Such a memo stays valid for the whole run: every formula
// cell inside an area is computed before any formula that reads it.
struct RunCacheKey {
  const void* tag;  // the address of a static of the function that owns the memo
  Area area;
  std::int64_t detail = 0;

  friend bool operator==(const RunCacheKey&, const RunCacheKey&) = default;
};

// How the evaluator and the functions see the workbook. Recalculation and
// one-off evaluation provide the implementation; tests provide small fakes.
class EvaluationContext {
 public:
  virtual ~EvaluationContext() = default;

  virtual int currentSheet() const = 0;
  virtual CellAddress currentCell() const = 0;
  virtual DateSystem dateSystem() const = 0;
  // Today as a serial of the workbook's date system, fixed for the run.
  virtual std::int64_t todaySerial() const = 0;
  virtual int sheetCount() const = 0;
  // The first sheet in tab order whose name matches ignoring case.
  virtual std::optional<int> sheetIndex(std::string_view name) const = 0;

  // One cell: its value in the current run when it has one, else the stored
  // value; empty when nothing is stored; #REF! for a sheet index out of range.
  virtual const CellValue& value(int sheet, int row, int column) const = 0;
  // The stored cells of the area whose value is not empty, row-major.
  virtual void visitCells(const Area& area, CellVisitor visitor) const = 0;
  // The smallest range holding every stored cell; none for an empty sheet.
  virtual std::optional<CellRange> usedRange(int sheet) const = 0;
  // Most positions past the used cells that one formula may read one by one,
  // over all its lines together, where no closed form sums them: beyond it
  // the formula is refused as an array too large (#NUM!). The array limit
  // by default; a test may lower it to tell which formulas are summed
  // without reading their positions.
  virtual std::int64_t onePositionLimit() const;
  // Told of each evaluation of a node of a formula at one position past the
  // used cells, while that formula's lines are summed: the work they cost,
  // which a test counts.
  virtual void evaluatedPastUsedCells() const {}
  // A slot for a memo of the current run; null when the context keeps none.
  virtual std::shared_ptr<void>* runCache(const RunCacheKey& key) const {
    (void)key;
    return nullptr;
  }
  // The memos made from the values of one area each, which may outlive the
  // run (see AreaMemos); null when the context keeps none.
  virtual AreaMemos* areaMemos() const { return nullptr; }

  // The stored cells of a sheet, when the context reads values straight from
  // its grid (formula results already written into it); null otherwise, and
  // for a sheet index outside the workbook.
  virtual const SparseGrid<Cell>* cellGrid(int sheet) const {
    (void)sheet;
    return nullptr;
  }

  // Row-major walk with any callable returning void or bool (false stops).
  // Over a grid the walk is inlined: no call through a pointer per cell.
  template <class F>
  void forEachCell(const Area& area, F&& visit) const {
    if (const SparseGrid<Cell>* grid = cellGrid(area.sheet)) {
      grid->forEachIn(area.range, [&](CellAddress address, const Cell& cell) -> bool {
        if (cell.value.isEmpty()) return true;
        if constexpr (std::is_same_v<decltype(visit(address, cell.value)), bool>) {
          return visit(address, cell.value);
        } else {
          visit(address, cell.value);
          return true;
        }
      });
      return;
    }
    visitCells(area,
               CellVisitor{&visit, [](void* context, CellAddress address, const CellValue& value) -> bool {
                             auto& f = *static_cast<std::remove_reference_t<F>*>(context);
                             if constexpr (std::is_same_v<decltype(f(address, value)), bool>) {
                               return f(address, value);
                             } else {
                               f(address, value);
                               return true;
                             }
                           }});
  }
};

// How far a formula stands from the cell its (shared) tree was read at:
// relative references move by this much. Columns of filled-down formulas
// share one tree this way.
struct FormulaOffset {
  int rows = 0;
  int columns = 0;
};

class Evaluator {
 public:
  explicit Evaluator(const EvaluationContext& context, FormulaOffset offset = {})
      : context_(&context), offset_(offset) {}

  const EvaluationContext& context() const { return *context_; }

  EvalValue evaluate(const FormulaTree& tree) const { return evaluate(tree, tree.rootIndex()); }
  EvalValue evaluate(const FormulaTree& tree, std::uint32_t node) const;

  // The one value of an area seen from the current cell: a single cell; the
  // cell in the current row of a one-column area; the cell in the current
  // column of a one-row area; otherwise #VALUE!. While an element array is
  // computed, an area of several cells gives its cell at the current element
  // instead (a one-row or one-column area repeated along the other way),
  // wherever the formula stands.
  CellValue intersect(const Area& area) const;
  // An evaluated value reduced to one value: areas intersected, missing
  // empty, an element array #VALUE! (only array readers take one).
  CellValue scalar(const EvalValue& value) const;

  // Looks the function up, checks the argument count (#NAME?, #VALUE!),
  // evaluates every argument (no short-circuit) and runs it. A function
  // that reads arrays receives each argument computed from ranges as an
  // element array, or #VALUE! when the ranges in it have shapes that do
  // not fit together.
  CellValue callFunction(const FormulaTree& tree, const FormulaNode& call) const;

  // One element of an element array: its node computed with every range in
  // it read at position (row, column) of the array.
  CellValue element(const ElementArray& array, std::int64_t row, std::int64_t column) const;
  // The elements of an element array at every position above row `rows` and
  // left of column `columns`, row-major: what element() gives at each, with
  // each range in the array read once and operators and one-value functions
  // applied to whole columns of elements.
  std::vector<CellValue> elements(const ElementArray& array, std::int64_t rows, std::int64_t columns) const;
  // elements(array, rows, columns) kept in the area memos from run to run,
  // where the array's elements depend on nothing but the cells of the
  // ranges it reads element by element (and literals): taken from its first
  // use, an element whose cell changed computed again on the next. Null
  // without memos, or for an array that reads anything else (a single cell,
  // a range read whole, ROW or COLUMN, today's date).
  const std::vector<CellValue>* keptElements(const ElementArray& array, std::int64_t rows,
                                             std::int64_t columns) const;
  // While an element array is computed, the cell of a several-cell area at
  // the current element; none otherwise, or when the area's shape does not
  // fit the array's.
  std::optional<CellAddress> elementCell(const Area& area) const;
  // The products SUMPRODUCT forms of the arguments' elements (an element
  // array's element, an area's cell, any other argument's value) at each
  // position of a line past the used cells, summed: handed to `add` in
  // exact parts, or the error of the earliest product that is one and its
  // position put in `failure`. The total is the one reading every position gives, but the
  // positions, which differ only where ROW or COLUMN reads them, are not
  // read one by one through the evaluator: a series is summed in closed
  // form, a product with a factor 0 at every position and no factor that
  // can be an error there adds 0, and the rest is computed position by
  // position from only the parts of the formulas that differ.
  // Positions read one by one are counted in `reading`, and read only when
  // it says so.
  RestAdded restProducts(std::span<const EvalValue> arguments, const RestLine& line,
                         const std::function<void(const Decimal&)>& add, RestFailure& failure,
                         RestReading& reading) const;

 private:
  struct ElementPosition {
    std::int64_t rows;
    std::int64_t columns;
    std::int64_t row;
    std::int64_t column;
  };

  friend class ElementColumns;
  friend class RestElements;

  // Runs a function on evaluated arguments: its result, a thrown error as
  // the value, and the limits every function's result obeys.
  CellValue run(const FunctionSpec& spec, std::span<const EvalValue> values) const;
  // The same with the element at `position` being computed.
  CellValue runAt(const FunctionSpec& spec, std::span<const EvalValue> values,
                  const ElementPosition& position) const;
  CellValue binaryChain(const FormulaTree& tree, std::uint32_t node) const;
  EvalValue reference(const ReferenceToken& reference) const;
  // An argument of an array reader: evaluated as usual when it is a plain
  // reference or reads no range element by element, else its element array.
  EvalValue arrayArgument(const FormulaTree& tree, std::uint32_t node) const;

  const EvaluationContext* context_;
  FormulaOffset offset_;
  const ElementPosition* element_ = nullptr;  // set while an element is computed
};

}  // namespace tavlo
