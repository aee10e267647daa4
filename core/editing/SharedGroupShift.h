#pragma once
// How formula cells follow an insertion or deletion of whole rows or columns
// (Workbook::shiftLines), worked out against the unchanged workbook: each
// cell's new text, and for the cells of filled-down groups whether they go on
// sharing one formula. The cells of a group that keep one relative form after
// the edit stay one group, anchored where its anchor (or the first of them)
// goes, so an insertion above a filled-down column costs no text per cell;
// where the edit gives parts of a group different forms (a reference that
// crosses the inserted lines for some cells only) each part of two or more
// cells is a group of its own, and a cell alone gets a text of its own.

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/editing/LineShift.h"
#include "core/editing/ReferenceShift.h"
#include "core/model/Cell.h"

namespace tavlo {

// What the edit does to one formula cell.
struct FormulaMove {
  explicit FormulaMove(CellAddress address) : address(address) {}

  CellAddress address;              // before the edit
  std::optional<std::string> text;  // a new text of its own
  // What the file held beside it anew: a data table's element whose
  // references (or cell) the shift moved.
  Ref<const KeptFormulaMarkup> kept;
  Ref<const CellFormula> group;     // or the group formula it shares from now on
  bool changed = false;             // the text it shows changes
  bool broken = false;              // one of its references becomes "#REF!"

  // The move of a cell rewritten alone: its text at `address` after the
  // shift of lines on the sheet named `shifted` (`local` when the cell is on
  // it). Throws StructureEditError::unreadableFormula (with `sheet`, the
  // cell's own sheet) when the text cannot be tokenized.
  static FormulaMove alone(CellAddress address, const CellFormula& formula, const LineShift& shift,
                           std::string_view shifted, bool local, const std::string& sheet);
};

// The groups of one sheet under one shift.
class SharedGroupShift {
 public:
  // `sheet` is the name of the sheet whose groups these are, `shifted` that
  // of the sheet whose lines the shift moves; `local` when they are the same.
  SharedGroupShift(const LineShift& shift, std::string_view shifted, bool local, const std::string& sheet);

  // A cell of a group (its formula has an anchor and no array range), met in
  // row-major order; its move is written to moves[slot] by `resolve`. Throws
  // StructureEditError::unreadableFormula at the first cell of a group whose
  // text cannot be tokenized, as rewriting the cell alone would.
  void add(CellAddress address, const Ref<const CellFormula>& formula, std::size_t slot);

  // Writes the move of every cell added.
  void resolve(std::vector<FormulaMove>& moves);

 private:
  // One reference of a group's text as the shift sees it: its positions on
  // the shift's axis as written at the anchor.
  struct Shape {
    std::optional<int> start, end;
    bool range = false;
    bool startRelative = false, endRelative = false;
    bool followsShift = false;  // the shift rewrites it (it names the shifted sheet)
    friend auto operator<=>(const Shape&, const Shape&) = default;
  };
  struct Member {
    CellAddress address;
    std::size_t variant;
    std::size_t slot;
  };
  struct Group {
    CellAddress anchor;
    std::vector<Ref<const CellFormula>> variants;  // its formulas (one per status and saved result)
    std::vector<Member> members;
    std::vector<Shape> shapes;
    ReferenceShift::ShiftRoom room;
  };
  // The cells of a group with one relative form after the shift.
  struct Part {
    std::size_t reference = 0;  // the member the new anchor is
    std::size_t cells = 0;
    // The group's formulas anchored at the reference; empty when its text
    // cannot be shared.
    std::vector<Ref<const CellFormula>> moved;
  };

  Group& groupOf(CellAddress address, const Ref<const CellFormula>& formula);
  static std::size_t variantOf(Group& group, const Ref<const CellFormula>& formula);
  // The line a cell of this sheet stands on after the shift; none when it goes.
  std::optional<int> target(CellAddress address) const;
  // The cell's relative form after the shift: for each shape where it reads
  // (less the cell's own line where it reads relatively), or "gone". Says
  // whether the shift changes the cell's text and writes a "#REF!" there.
  void relativeForm(const Group& group, const Member& member, int to, std::vector<std::int64_t>& form,
                    FormulaMove& move) const;
  void resolve(Group& group, std::vector<FormulaMove>& moves) const;
  // Fills the part's moved formulas with the text at its reference cell,
  // unless that text does not parse.
  void reanchor(const Group& group, Part& part) const;

  const LineShift& shift_;
  std::string_view shifted_;
  bool local_;
  const std::string& sheet_;
  std::vector<Group> groups_;
  std::unordered_map<const CellFormula*, std::size_t> groupByFormula_;
  std::unordered_multimap<CellAddress, std::size_t> groupsByAnchor_;
};

}  // namespace tavlo
