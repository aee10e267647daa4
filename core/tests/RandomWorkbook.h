#pragma once
// Random workbooks for comparing what an edit leaves with a full
// recalculation: two sheets of values and formulas over A1:H30, with every
// kind of read the engine has, and the edits a session makes between two
// recalculations.

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FormulaTestContext.h"
#include "core/model/Workbook.h"

namespace tavlo::testing {

inline Workbook makeWorkbook() {
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Sheet1");
  sheets.emplace_back(2, "Sheet2");
  return Workbook(std::move(sheets), StyleTable(), DateSystem::from1900, {}, Workbook::defaultThemeColors());
}

inline void putFormula(Workbook& book, int sheet, CellAddress address, std::string source) {
  Cell cell;
  cell.setFormula(CellFormula(std::move(source)));
  book.mutableSheet(sheet).cells.set(address, std::move(cell));
}

inline void putValue(Workbook& book, int sheet, CellAddress address, CellValue value) {
  book.mutableSheet(sheet).cells.set(address, Cell(std::move(value)));
}

// Formulas over the region A1:H30 of both sheets, with every kind of read
// the engine has: single cells, growing and whole-column ranges, areas read
// at another size or cut to the used range, ranges read element by element,
// lookups with run memos, other sheets, today, refusals and (through random
// placement) cycles.
class RandomBook {
 public:
  // Without `today`, no formula reads the date, so a result never depends on
  // the day the recalculation runs on.
  explicit RandomBook(std::uint64_t seed, bool today = true) : random_(seed), today_(today) {}

  CellAddress cell() { return CellAddress(row(), column()); }
  int row() { return static_cast<int>(random_() % 30); }
  int column() { return static_cast<int>(random_() % 8); }
  int sheet() { return static_cast<int>(random_() % 2); }
  std::string a1() { return cell().a1(); }
  std::string columnName() { return CellAddress::columnName(column()); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  CellValue value() {
    switch (below(6)) {
      case 0:
        return text(below(2) ? "k" : "x");
      case 1:
        return CellValue::boolean(below(2) == 1);
      default:
        return number(static_cast<int>(below(12)));
    }
  }

  std::string formula() {
    std::string c = columnName();
    std::string n = std::to_string(row() + 1);
    switch (below(31)) {
      case 0:
        return a1() + "+" + a1();
      case 1:
        return "SUM($" + c + "$1:" + c + n + ")";
      case 2:
        return "SUM(" + c + ":" + c + ")";
      case 3:
        return "COUNTIF(" + c + "1:" + c + "30,\">3\")";
      case 4:
        return "VLOOKUP(" + a1() + ",A1:C30,2,FALSE)";
      case 5:
        return "XLOOKUP(" + std::to_string(below(12)) + "," + c + ":" + c + ",B:B,\"none\")";
      case 6:
        return "INDEX(A1:C30," + n + ",2)";
      case 7:
        return "MATCH(4," + c + ":" + c + ",0)";
      case 8:
        return "SUMPRODUCT(A:A,B:B)";
      case 9:
        return "XNPV(0.1,D:D,E:E)";
      case 10:
        return "IF(" + a1() + ">2," + a1() + "," + a1() + ")";
      case 11:
        return "Sheet2!" + a1() + "*2";
      case 12:
        return "SUMIF(" + c + "1:" + c + "30,\">2\",B1)";
      case 13:
        return (today_ ? "TODAY()+" : "ROW()+") + a1();
      case 14:
        return "AVERAGE(A1:H30)";
      case 15:
        return "FOO(" + a1() + ")";
      case 16:
        return "COUNTA(" + c + ":" + c + ")&\"|\"&ROWS(A:A)";
      case 17:
        return "A1:A30";
      case 18:
        return "SUMIF(A:A,\"k\",C:C)+COUNTIF(H:H,\"x*\")";
      // Areas large enough for memos kept from run to run.
      case 19:
        return "VLOOKUP(" + a1() + ",$A$1:$C$40,2,FALSE)";
      case 20:
        return "COUNTIF($A$1:$D$30," + a1() + ")";
      case 21:
        return "MATCH(" + a1() + ",B1:B40,0)";
      case 22:
        return "SUMIF($A$1:$D$30,\"k\",$E$1)";
      // SUMPRODUCT over conditions: ranges read element by element, whole
      // columns cut to the used range (with the blank rows beyond counted).
      case 23:
        return "SUMPRODUCT((" + c + "1:" + c + "30>3)*(B1:B30=\"k\"),C1:C30)";
      case 24:
        return "SUMPRODUCT(--(" + c + ":" + c + "=\"\"))+SUMPRODUCT((A:A=\"x\")*1,D:D)";
      case 25:
        return "SUMPRODUCT(ISNUMBER(Sheet2!" + c + "1:" + c + "30)*(ROW(A1:A30)>" + n + "))";
      // Elements kept from run to run: ranges at other offsets, one-value
      // functions over them, another sheet's columns; whole columns with
      // the rows ROW reads in them.
      case 26:
        return "SUMPRODUCT((" + c + "2:" + c + "31>2)*(IFERROR(MONTH(B1:B30),0)=1),$A$1:$A$30-" + c +
               "1:" + c + "30)";
      case 27:
        return "SUMPRODUCT((Sheet2!" + c + "1:" + c + "30=\"k\")*(Sheet2!B1:B30+1))";
      case 28:
        return "SUMPRODUCT((" + c + ":" + c + "=\"x\")*ROW(" + c + ":" + c +
               "))+SUMPRODUCT((A:A=\"\")*ROW(A:A)*0.5)";
      case 29:
        return "SUMPRODUCT(IF(B:B>" + n + ",ROW(B:B),0))+SUMPRODUCT((1:1=\"k\")*COLUMN(1:1))";
      default:
        return "MAX(Sheet1!" + c + ":" + c + ")-MIN(Sheet2!" + a1() + ":" + a1() + ")";
    }
  }

  Workbook workbook() {
    Workbook book = makeWorkbook();
    for (int k = 0; k < 260; ++k) {
      int s = sheet();
      CellAddress where = cell();
      if (below(3) == 0) {
        putFormula(book, s, where, formula());
      } else {
        putValue(book, s, where, value());
      }
    }
    return book;
  }

  // One edit of the kinds a session makes between two recalculations.
  void edit(Workbook& book) {
    int s = sheet();
    switch (below(20)) {
      case 0:
        putFormula(book, s, cell(), formula());
        break;
      case 1:
        book.mutableSheet(s).cells.erase(cell());
        break;
      case 2: {
        // Far from the region: the used range moves, and back.
        CellAddress far(40 + row(), 9 + column());
        if (book.sheet(s).cells.find(far)) {
          book.mutableSheet(s).cells.erase(far);
        } else {
          putValue(book, s, far, number(1));
        }
        break;
      }
      case 3: {
        // Several values at once, as a paste: more than a handful are
        // found through an index of the read rectangles.
        int count = below(2) ? 5 : 40;
        for (int k = 0; k < count; ++k) {
          CellAddress where = cell();
          const Cell* found = book.sheet(s).cells.find(where);
          if (!found || !found->hasFormula()) putValue(book, s, where, value());
        }
        break;
      }
      case 4: {
        // A restyled formula cell keeps its formula and value.
        CellAddress where = cell();
        if (const Cell* found = book.sheet(s).cells.find(where); found && found->hasFormula()) {
          Cell restyled = *found;
          restyled.styleIndex = 0;
          book.mutableSheet(s).cells.set(where, std::move(restyled));
        }
        break;
      }
      default: {
        // Typing a value, mostly over a value (a formula cell becomes one too).
        CellAddress where = cell();
        const Cell* found = book.sheet(s).cells.find(where);
        if (found && found->hasFormula() && below(4) != 0) where = cell();
        putValue(book, s, where, value());
        break;
      }
    }
  }

  // Filled-down groups, as a file's shared formulas: each group's cells hold
  // one formula written at its anchor, with the saved results in the cells.
  void addGroups(Workbook& book, int groups) {
    for (int k = 0; k < groups; ++k) {
      const int s = sheet();
      CellFormula shared(formula());
      shared.anchor = CellAddress(row(), column());
      shared.cachedInCell = true;
      const auto formula = Ref<const CellFormula>::make(std::move(shared));
      const bool down = below(2) == 0;
      const int length = 2 + static_cast<int>(below(8));
      for (int i = 0; i < length; ++i) {
        Cell cell(number(i));
        cell.setSharedFormula(formula);
        const CellAddress anchor = *formula->anchor;
        book.mutableSheet(s).cells.set(
            down ? CellAddress(anchor.row + i, anchor.column) : CellAddress(anchor.row, anchor.column + i),
            std::move(cell));
      }
    }
  }

 private:
  std::mt19937_64 random_;
  bool today_;
};

}  // namespace tavlo::testing
